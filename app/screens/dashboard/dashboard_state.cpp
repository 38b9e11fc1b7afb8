#include "screens/dashboard/dashboard_state.h"

#include "screens/dashboard/listing_reader.h"
#include "theme/design_tokens.h"
#include "utils/field_text.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Shape checks for the records the dashboard reads. A field that is missing or null
// takes the default; a field of the wrong type makes the whole reply a failure.
[[noreturn]] void wrongShape(const char* what) {
    throw std::runtime_error(std::string("Unexpected reply shape: ") + what);
}

const ordered_json* field(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

long long intField(const ordered_json& object, const char* key, long long fallback) {
    const ordered_json* v = field(object, key);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) return static_cast<long long>(v->get<double>());
    wrongShape(key);
}

double realField(const ordered_json& object, const char* key, double fallback) {
    const ordered_json* v = field(object, key);
    if (!v) return fallback;
    if (v->is_number()) return v->get<double>();
    wrongShape(key);
}

QString textField(const ordered_json& object, const char* key, const QString& fallback) {
    const ordered_json* v = field(object, key);
    if (!v) return fallback;
    if (v->is_string()) return qs(v->get_ref<const std::string&>());
    wrongShape(key);
}

bool boolField(const ordered_json& object, const char* key, bool fallback) {
    const ordered_json* v = field(object, key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    wrongShape(key);
}

const ordered_json& listField(const ordered_json& object, const char* key) {
    static const ordered_json empty = ordered_json::array();
    const ordered_json* v = field(object, key);
    if (!v) return empty;
    if (v->is_array()) return *v;
    wrongShape(key);
}

// A record's text field: a JSON string as is, other values in their text form.
std::optional<QString> optionalText(const ordered_json& object, const char* key) {
    const ordered_json* v = field(object, key);
    if (!v) return std::nullopt;
    return FieldText::jsonText(*v);
}

const QString kDocumentType = QStringLiteral("document_type");
const QString kConfidenceScore = QStringLiteral("confidence_score");

// Whole number in plain decimal (optional sign, surrounding white space); none otherwise.
std::optional<int> parseWholeNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
    if (i == t.size()) return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < QLatin1Char('0') || t[j] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const long long value = t.toLongLong(&ok);
    if (!ok) return t[0] == QLatin1Char('-') ? INT_MIN : INT_MAX; // beyond int: keeps its sign
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Metadata of every inbox entry: shared, never copied.
const Metadata& queueMetadata() {
    static const Metadata metadata = [] {
        Metadata m;
        m.append({kDocumentType, QStringLiteral("Incoming Queue"), false});
        m.append({kConfidenceScore, QStringLiteral("0"), false});
        return m;
    }();
    return metadata;
}

QString placeholderId() {
    return QStringLiteral("[#%1]").arg(QRandomGenerator::global()->bounded(0x100000), 5, 16, QLatin1Char('0'));
}

} // namespace

const MetaField* Metadata::find(const QString& key) const {
    for (const MetaField& f : _fields)
        if (f.key == key) return &f;
    return nullptr;
}

std::optional<QString> Metadata::text(const QString& key) const {
    const MetaField* f = find(key);
    if (!f || f->isNull) return std::nullopt;
    return f->text;
}

std::optional<QString> Metadata::firstText(std::initializer_list<QString> keys) const {
    for (const QString& key : keys)
        if (auto t = text(key)) return t;
    return std::nullopt;
}

DocumentRecord DocumentRecord::fromJson(const ordered_json& value) {
    if (!value.is_object()) wrongShape("document record");
    // One reader for every record, whatever form it came in.
    return ListingReader::readRecord(QByteArray::fromStdString(value.dump()));
}

InboxRecord InboxRecord::fromJson(const ordered_json& value) {
    if (!value.is_object()) wrongShape("inbox record");
    return {optionalText(value, "name"), optionalText(value, "rel_path")};
}

QString FileEntry::makeSearchText(const QString& name, const QString& routedPath, const QString& status,
                                  const Metadata& metadata) {
    qsizetype size = name.size() + routedPath.size() + status.size() + 3;
    for (const MetaField& f : metadata.fields()) size += f.text.size() + 1;
    QString text;
    text.reserve(size);
    auto add = [&text](const QString& part) {
        text += part;
        text += QChar(0);
    };
    add(name);
    add(routedPath);
    add(status);
    // `document_type` is one of the metadata values.
    for (const MetaField& f : metadata.fields())
        if (!f.isNull) add(f.text);
    // Normalised as a whole, in place (each character on its own, as part by part).
    return searchForm(std::move(text));
}

QString FileEntry::searchForm(QString text) {
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    char16_t* end = c + text.size();
    bool ascii = true;
    for (char16_t* p = c; p != end; ++p)
        if (*p >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        text = std::move(text).toLower();
        c = reinterpret_cast<char16_t*>(text.data());
        end = c + text.size();
    }
    // Plain ASCII, the usual case, needs no Unicode tables. One pass in place: lower-case,
    // "_" as a space, a run of spaces kept as one.
    char16_t* out = c;
    bool space = false;
    for (char16_t* p = c; p != end; ++p) {
        char16_t ch = *p;
        if (ch >= u'A' && ch <= u'Z') ch += u'a' - u'A';
        else if (ch == u'_' || ch == u'\t') ch = u' ';
        if (ch == u' ' && space) continue;
        space = ch == u' ';
        *out++ = ch;
    }
    text.truncate(out - c);
    return text;
}

FileEntry FileEntry::fromRecordAsSent(const DocumentRecord& r) {
    FileEntry e;
    e.id = r.idText.value_or(QString());
    e.documentId = r.id;
    e.name = r.name.value_or(QString());
    e.originalName = r.originalName;
    e.status = r.status.value_or(QString());
    e.metadata = r.metadata.value_or(Metadata());
    e.routedPath = r.routedPath.value_or(r.absolutePath.value_or(r.path.value_or(QString())));
    e.absolutePath = r.absolutePath;
    e.timestamp = r.timestamp.value_or(QString());
    e.source = QStringLiteral("history");
    e.subfolder = r.subfolder.value_or(QString());
    e.sourcePages = r.sourcePages;
    return e;
}

QColor tokenColor(ColorToken token) {
    switch (token) {
    case ColorToken::Success: return DesignTokens::success;
    case ColorToken::Accent: return DesignTokens::accent;
    case ColorToken::Warning: return DesignTokens::warning;
    case ColorToken::Error: return DesignTokens::error;
    case ColorToken::TextMuted: break;
    }
    return DesignTokens::textMuted;
}

const QStringList& statusChoices() {
    static const QStringList choices{kAll, QStringLiteral("Completed"), QStringLiteral("Pending Review"),
                                     QStringLiteral("In Queue")};
    return choices;
}

const QStringList& confidenceChoices() {
    static const QStringList choices{kAll, QStringLiteral("High (>=85%)"), QStringLiteral("Good (75-84%)"),
                                     QStringLiteral("Review Needed (<75%)")};
    return choices;
}

// ---- replies ----

void DashboardState::applyMetrics(const ordered_json& m) {
    if (!m.is_object()) wrongShape("metrics");
    const long long processed = intField(m, "total_docs_processed", 0);
    const long long discovered = intField(m, "total_discovered", processed);
    const double completion = realField(m, "completion_percentage", 100.0);
    const long long saved = intField(m, "time_saved_minutes", 0);
    const long long pending = intField(m, "pending_manual_review", 0);
    const long long queued = intField(m, "incoming_queue_count", 0);
    QList<QPair<QString, int>> counts;
    if (const ordered_json* c = field(m, "doc_type_counts")) {
        if (!c->is_object()) wrongShape("doc_type_counts");
        for (auto it = c->begin(); it != c->end(); ++it) {
            if (!it.value().is_number()) wrongShape("doc_type_counts");
            counts.append({qs(it.key()), static_cast<int>(it.value().get<double>())});
        }
    }
    _totalDocsProcessed = static_cast<int>(processed);
    _totalDiscovered = static_cast<int>(discovered);
    _completionPercentage = completion;
    _timeSavedMinutes = static_cast<int>(saved);
    _pendingManualReview = static_cast<int>(pending);
    _incomingQueueCount = static_cast<int>(queued);
    _docTypeCounts = std::move(counts);
}

void DashboardState::applyHistory(QByteArrayView listing) {
    _historyFiles = ListingReader::readHistory(listing).files;
}

void DashboardState::applyWatcherStatus(const ordered_json& s) {
    if (!s.is_object()) wrongShape("watcher status");
    const bool active = boolField(s, "active", true);
    QString status = textField(s, "status", QStringLiteral("idle"));
    QString currentFile = textField(s, "current_file", QString());
    QString incomingDir = textField(s, "incoming_dir", QStringLiteral("./Incoming"));
    const int filesCount = static_cast<int>(listField(s, "incoming_files").size());
    QList<InboxRecord> details;
    for (const ordered_json& d : listField(s, "incoming_details")) details.append(InboxRecord::fromJson(d));
    const int subfolders = static_cast<int>(intField(s, "subfolders_watched", 0));
    _watcherActive = active;
    _watcherStatus = std::move(status);
    _watcherCurrentFile = std::move(currentFile);
    _incomingDir = std::move(incomingDir);
    _incomingFilesCount = filesCount;
    _incomingDetails = std::move(details);
    _subfoldersWatched = subfolders;
}

void DashboardState::applySchema(const ordered_json& schema) {
    if (!schema.is_object()) wrongShape("schema");
    QStringList keys;
    if (const ordered_json* f = field(schema, "fields_to_extract")) {
        if (!f->is_object()) wrongShape("fields_to_extract");
        static const QStringList fixed{kDocumentType, kConfidenceScore, QStringLiteral("date"),
                                       QStringLiteral("total_amount"), QStringLiteral("ocr_used")};
        for (auto it = f->begin(); it != f->end(); ++it) {
            const QString key = qs(it.key());
            if (!fixed.contains(key)) keys.append(key);
        }
    }
    const ordered_json* industry = field(schema, "industry");
    _industry = industry ? FieldText::jsonText(*industry) : QStringLiteral("Property Management");
    if (keys.size() >= 1) {
        _primaryFieldKey = keys[0];
        _primaryFieldLabel = FieldText::formatFieldName(keys[0], FieldText::EmptyPieces::Drop);
    }
    if (keys.size() >= 2) {
        _secondaryFieldKey = keys[1];
        _secondaryFieldLabel = FieldText::formatFieldName(keys[1], FieldText::EmptyPieces::Drop);
    }
}

void DashboardState::applyFolderListing(QByteArrayView listing) {
    ArchiveListing read = ListingReader::readFolder(listing);
    _folders = std::move(read.folders);
    _folderFiles = std::move(read.files);
}

// ---- merge ----

QList<FileEntry> DashboardState::_getConsolidatedFiles() const {
    QList<FileEntry> entries;
    entries.reserve(_historyFiles.size() + _incomingDetails.size());
    const QString unknown = QStringLiteral("Unknown File");
    const QString completed = QStringLiteral("completed");
    const QString history = QStringLiteral("history");
    const QString notAvailable = QStringLiteral("N/A");
    for (const DocumentRecord& r : _historyFiles) {
        FileEntry e;
        if (r.idText) {
            e.id = *r.idText;
            e.documentId = r.id;
        } else {
            e.id = placeholderId();
        }
        e.name = r.name ? *r.name : r.originalName ? *r.originalName : unknown;
        e.originalName = r.originalName ? *r.originalName : r.name ? *r.name : unknown;
        e.status = r.status ? *r.status : completed;
        if (r.metadata) e.metadata = *r.metadata;
        e.routedPath = r.routedPath ? *r.routedPath : r.absolutePath ? *r.absolutePath : r.path ? *r.path : QString();
        e.absolutePath = r.absolutePath ? *r.absolutePath : e.routedPath;
        e.timestamp = r.timestamp ? *r.timestamp : notAvailable;
        e.source = history;
        e.subfolder = r.subfolder ? *r.subfolder : _extractSubfolder(e.routedPath);
        e.sourcePages = r.sourcePages;
        e.searchText = r.searchText;
        entries.append(std::move(e));
    }
    const QString queue = QStringLiteral("queue");
    const QString inQueue = QStringLiteral("in_queue");
    const QString waiting = QStringLiteral("Waiting in Queue");
    const QString rootFolder = QStringLiteral("Root Folder");
    for (const InboxRecord& r : _incomingDetails) {
        FileEntry e;
        e.name = r.name ? *r.name : QStringLiteral("Queue PDF");
        const QString rel = r.relPath ? *r.relPath : e.name;
        e.id = QStringLiteral("queue_") + rel;
        e.status = inQueue;
        e.metadata = queueMetadata();
        e.routedPath = _incomingDir + QLatin1Char('/') + rel;
        e.timestamp = waiting;
        e.source = queue;
        e.subfolder = rel.contains(QLatin1Char('/')) || rel.contains(QLatin1Char('\\')) ? rel : rootFolder;
        e.searchText = FileEntry::makeSearchText(e.name, e.routedPath, e.status, e.metadata);
        entries.append(std::move(e));
    }
    return entries;
}

// ---- search and filters ----

std::optional<QString> DashboardState::propertyValue(const Metadata& m) const {
    return m.firstText({_primaryFieldKey, QStringLiteral("property_address"), QStringLiteral("address"),
                        QStringLiteral("property_name"), QStringLiteral("location")});
}

std::optional<QString> DashboardState::clientValue(const Metadata& m) const {
    return m.firstText({_secondaryFieldKey, QStringLiteral("client_name"), QStringLiteral("vendor_name"),
                        QStringLiteral("tenant_name"), QStringLiteral("owner_name"), QStringLiteral("billed_to"),
                        QStringLiteral("provider_name")});
}

int DashboardState::confidenceOf(const Metadata& m) {
    const auto text = m.text(kConfidenceScore);
    if (!text) return 0;
    return parseWholeNumber(*text).value_or(0);
}

bool DashboardState::textMatchesApply() const {
    return !_textMatchQuery.isEmpty() && _textMatchQuery == _searchText.trimmed();
}

QHash<QString, int> DashboardState::textOnlyMatches(const QList<FileEntry>& entries, const QList<int>& rows) const {
    QHash<QString, int> out;
    if (!textMatchesApply() || _textMatches.isEmpty()) return out;
    const QString query = FileEntry::searchForm(_searchText.trimmed()).trimmed();
    for (int i : rows) {
        const FileEntry& e = entries[i];
        const auto page = _textMatches.constFind(e.id);
        if (page == _textMatches.constEnd()) continue;
        const QString& text = e.searchText.isEmpty()
                                  ? FileEntry::makeSearchText(e.name, e.routedPath, e.status, e.metadata)
                                  : e.searchText;
        if (!text.contains(query)) out.insert(e.id, *page);
    }
    return out;
}

bool DashboardState::isFilterActive() const {
    return !_searchText.isEmpty() || _selectedDocType != kAll || _selectedStatus != kAll ||
           _selectedProperty != kAll || _selectedClient != kAll || _selectedConfidence != kAll;
}

void DashboardState::resetFilters() {
    _searchText.clear();
    _selectedDocType = _selectedStatus = _selectedProperty = _selectedClient = _selectedConfidence = kAll;
}

QList<FileEntry> DashboardState::_getFilteredFiles(const QList<FileEntry>& entries) const {
    QList<FileEntry> result;
    const QList<int> rows = _getFilteredRows(entries);
    result.reserve(rows.size());
    for (int i : rows) result.append(entries[i]);
    return result;
}

QList<int> DashboardState::_getFilteredRows(const QList<FileEntry>& entries, const QList<int>* within) const {
    const QString query = FileEntry::searchForm(_searchText.trimmed()).trimmed();
    enum class Status { All, Completed, Pending, Queued } status = Status::All;
    if (_selectedStatus == QLatin1String("Completed")) status = Status::Completed;
    else if (_selectedStatus == QLatin1String("Pending Review")) status = Status::Pending;
    else if (_selectedStatus == QLatin1String("In Queue")) status = Status::Queued;
    enum class Band { All, High, Good, Review } band = Band::All;
    if (_selectedConfidence == confidenceChoices()[1]) band = Band::High;
    else if (_selectedConfidence == confidenceChoices()[2]) band = Band::Good;
    else if (_selectedConfidence == confidenceChoices()[3]) band = Band::Review;
    const bool anyDocType = _selectedDocType == kAll;
    const bool anyProperty = _selectedProperty == kAll;
    const bool anyClient = _selectedClient == kAll;
    // A choice stands for every spelling of its value (spaces or underscores, letter case).
    const QString propertyKey = FileEntry::searchForm(_selectedProperty.trimmed());
    const QString clientKey = FileEntry::searchForm(_selectedClient.trimmed());

    const bool byText = !query.isEmpty() && textMatchesApply() && !_textMatches.isEmpty();

    QList<int> result;
    const qsizetype count = within ? within->size() : entries.size();
    for (qsizetype at = 0; at < count; ++at) {
        const int i = within ? (*within)[at] : int(at);
        const FileEntry& e = entries[i];
        const Metadata& m = e.metadata;
        if (!query.isEmpty()) {
            const QString& text =
                e.searchText.isEmpty() ? FileEntry::makeSearchText(e.name, e.routedPath, e.status, m) : e.searchText;
            if (!text.contains(query) && !(byText && _textMatches.contains(e.id))) continue;
        }
        if (!anyDocType && m.text(kDocumentType).value_or(QString()) != _selectedDocType) continue;
        if (status != Status::All) {
            const QString s = e.status.toLower();
            const char* wanted = status == Status::Completed ? "completed"
                                 : status == Status::Pending ? "pending_review"
                                                             : "in_queue";
            if (s != QLatin1String(wanted)) continue;
        }
        if (!anyProperty) {
            const auto v = propertyValue(m);
            if (!v || FileEntry::searchForm(v->trimmed()) != propertyKey) continue;
        }
        if (!anyClient) {
            const auto v = clientValue(m);
            if (!v || FileEntry::searchForm(v->trimmed()) != clientKey) continue;
        }
        if (band != Band::All) {
            const int c = confidenceOf(m);
            if (band == Band::High && c < 85) continue;
            if (band == Band::Good && (c < 75 || c > 84)) continue;
            if (band == Band::Review && c >= 75) continue;
        }
        result.append(i);
    }
    return result;
}

namespace {
// "All" plus each value once, sorted by character code. Values are offered trimmed, and
// spellings of one value (spaces or underscores, letter case) once, as the one written
// with spaces when there is one: the filter matches all of them.
QStringList choicesFrom(const QList<FileEntry>& entries,
                        const std::function<std::optional<QString>(const Metadata&)>& valueOf, bool skipFailures) {
    QHash<QString, QString> byKey;
    for (const FileEntry& e : entries) {
        const auto v = valueOf(e.metadata);
        if (!v) continue;
        const QString t = v->trimmed();
        if (t.isEmpty()) continue;
        if (skipFailures && (t == QLatin1String("Corrupted_File") || t == QLatin1String("Extraction_Failed"))) continue;
        QString& shown = byKey[FileEntry::searchForm(t)];
        const bool underscored = t.contains(QLatin1Char('_'));
        const bool shownUnderscored = shown.contains(QLatin1Char('_'));
        if (shown.isEmpty() || (shownUnderscored && !underscored) || (shownUnderscored == underscored && t < shown))
            shown = t;
    }
    QStringList list{kAll};
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it.value() != kAll) list.append(it.value());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

QStringList DashboardState::_getUniqueProperties(const QList<FileEntry>& entries) const {
    return choicesFrom(entries, [this](const Metadata& m) { return propertyValue(m); }, true);
}

QStringList DashboardState::_getUniqueClients(const QList<FileEntry>& entries) const {
    return choicesFrom(entries, [this](const Metadata& m) { return clientValue(m); }, false);
}

// ---- merged files ----

namespace {
template <typename T>
bool sameList(const QList<T>& a, const QList<T>& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}
} // namespace

bool MergedFiles::refresh(const DashboardState& s) {
    if (_made && sameList(_history, s._historyFiles) && sameList(_inbox, s._incomingDetails) &&
        _incomingDir == s._incomingDir && _primaryKey == s._primaryFieldKey && _secondaryKey == s._secondaryFieldKey)
        return false;
    _made = true;
    _history = s._historyFiles;
    _inbox = s._incomingDetails;
    _incomingDir = s._incomingDir;
    _primaryKey = s._primaryFieldKey;
    _secondaryKey = s._secondaryFieldKey;
    _entries = s._getConsolidatedFiles();
    _properties = s._getUniqueProperties(_entries);
    _clients = s._getUniqueClients(_entries);
    return true;
}

// ---- filter memo ----

QList<int> FilterMemo::rows(const DashboardState& s, const QList<FileEntry>& entries) {
    const QStringList choices{s._selectedDocType, s._selectedStatus,    s._selectedProperty,
                              s._selectedClient,  s._selectedConfidence, s._textMatchQuery};
    if (!_entries.isSharedWith(entries) || !_textMatches.isSharedWith(s._textMatches) || _choices != choices ||
        _byQuery.size() >= 64) {
        _entries = entries;
        _textMatches = s._textMatches;
        _choices = choices;
        _byQuery.clear();
    }
    const QString query = FileEntry::searchForm(s._searchText.trimmed()).trimmed();
    if (const auto it = _byQuery.constFind(query); it != _byQuery.constEnd()) return *it;
    // The rows text matches add need not be among a shorter query's rows: such a key
    // looks at every entry.
    const bool byText = !query.isEmpty() && s.textMatchesApply() && !s._textMatches.isEmpty();
    const QList<int>* within = nullptr;
    if (!byText)
        for (auto it = _byQuery.cbegin(); it != _byQuery.cend(); ++it)
            if (query.contains(it.key()) && (!within || it.value().size() < within->size())) within = &it.value();
    QList<int> rows = s._getFilteredRows(entries, within);
    _byQuery.insert(query, rows);
    return rows;
}

// ---- small text rules ----

QString DashboardState::_extractSubfolder(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("Archives");
    // The two parts before the last, split at either slash (empty parts count), found
    // from the end without splitting the whole path: this runs for every entry.
    qsizetype seps[3] = {-1, -1, -1}; // the last three separators, last first
    int found = 0;
    for (qsizetype i = path.size() - 1; i >= 0 && found < 3; --i)
        if (path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\')) seps[found++] = i;
    if (found == 0) return QStringLiteral("Root");
    if (found == 1) return path.left(seps[0]);
    const QStringView all(path);
    const QStringView parent = all.mid(seps[2] + 1, seps[1] - seps[2] - 1);
    const QStringView folder = all.mid(seps[1] + 1, seps[0] - seps[1] - 1);
    QString out;
    out.reserve(parent.size() + 1 + folder.size());
    return out.append(parent).append(QLatin1Char('/')).append(folder);
}

ColorToken DashboardState::_getConfidenceColor(const QString& value) {
    const auto c = parseWholeNumber(value);
    if (!c) return ColorToken::TextMuted;
    if (*c >= 85) return ColorToken::Success;
    if (*c >= 75) return ColorToken::Accent;
    if (*c >= 50) return ColorToken::Warning;
    return ColorToken::Error;
}

QString DashboardState::menuItemText(const QString& choice) {
    if (choice.size() > 25) return choice.left(22) + QStringLiteral("...");
    return choice;
}

DashboardState::StatusKind DashboardState::statusKind(const QString& status) {
    if (status == QLatin1String("in_queue")) return StatusKind::InQueue;
    if (status.isEmpty() || status == QLatin1String("completed")) return StatusKind::Completed;
    return StatusKind::Pending;
}
