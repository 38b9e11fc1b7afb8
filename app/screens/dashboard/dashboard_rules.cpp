// The Command Center's rules over its state: merging archive documents and inbox PDFs
// into file entries, search and the five filters, the filter choices, and the small text
// rules.
#include "screens/dashboard/dashboard_state.h"
#include "utils/field_text.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// Whole number in plain decimal (optional sign, surrounding white space); none otherwise.
std::optional<int> parseWholeNumber(const QString& text) {
    // Trims first, then accepts only an optional sign followed by decimal digits, so " -12 " gives
    // -12 while "+", "1.5", "0x1F" and "1e3" give none. Because the digits are checked first,
    // toLongLong can fail only on a value too large for long long.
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
    // A value that fits long long but not int is clamped to the int range, so "3000000000" gives
    // INT_MAX.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Metadata of every inbox entry: shared, never copied.
const Metadata& queueMetadata() {
    // Built once, on the first call, by a function-local static.
    static const Metadata metadata = [] {
        Metadata m;
        m.append({DashboardState::kDocumentType, QStringLiteral("Incoming Queue"), false});
        m.append({DashboardState::kConfidenceScore, QStringLiteral("0"), false});
        return m;
    }();
    return metadata;
}

// A random value below 0x100000, written as five zero-padded lowercase hex digits: 0x3a gives
// "[#0003a]". A record without an id therefore gets a different id on each merge.
QString placeholderId() {
    return QStringLiteral("[#%1]").arg(QRandomGenerator::global()->bounded(0x100000), 5, 16, QLatin1Char('0'));
}

} // namespace

// ---- merge ----

QList<FileEntry> DashboardState::_getConsolidatedFiles() const {
    // History records come first, in their order, then inbox records. Every missing field of a
    // history record falls back to another field or to a fixed text.
    QList<FileEntry> entries;
    entries.reserve(_historyFiles.size() + _incomingDetails.size());
    const QString unknown = QStringLiteral("Unknown File");
    for (const DocumentRecord& r : _historyFiles) {
        FileEntry e;
        if (r.idText) {
            e.id = *r.idText;
            e.documentId = r.id;
        } else {
            e.id = placeholderId();
        }
        // The name and the original name fall back on each other before "Unknown File", so both
        // are set whenever either one is.
        e.name = r.name ? *r.name : r.originalName ? *r.originalName : unknown;
        e.originalName = r.originalName ? *r.originalName : r.name ? *r.name : unknown;
        e.status = r.status ? *r.status : QStringLiteral("completed");
        if (r.metadata) e.metadata = *r.metadata;
        // The routed path falls back to the absolute path, then to the plain path, else stays
        // empty. The absolute path in turn falls back to the routed path.
        e.routedPath = r.routedPath ? *r.routedPath : r.absolutePath ? *r.absolutePath : r.path ? *r.path : QString();
        e.absolutePath = r.absolutePath ? *r.absolutePath : e.routedPath;
        e.timestamp = r.timestamp ? *r.timestamp : QStringLiteral("N/A");
        e.source = QStringLiteral("history");
        // A record without a subfolder takes it from the routed path; see _extractSubfolder.
        e.subfolder = r.subfolder ? *r.subfolder : _extractSubfolder(e.routedPath);
        e.sourcePages = r.sourcePages;
        e.searchText = r.searchText;
        entries.append(std::move(e));
    }
    for (const InboxRecord& r : _incomingDetails) {
        FileEntry e;
        e.name = r.name ? *r.name : QStringLiteral("Queue PDF");
        const QString rel = r.relPath ? *r.relPath : e.name;
        // The id is built from the relative path, so the same inbox file keeps its id across
        // merges.
        e.id = QStringLiteral("queue_") + rel;
        e.status = QStringLiteral("in_queue");
        e.metadata = queueMetadata();
        e.routedPath = _incomingDir + QLatin1Char('/') + rel;
        e.timestamp = QStringLiteral("Waiting in Queue");
        e.source = QStringLiteral("queue");
        // A relative path containing a separator becomes the subfolder whole, file name included.
        // "a/b.pdf" gives "a/b.pdf", and "b.pdf" gives "Root Folder".
        e.subfolder =
            rel.contains(QLatin1Char('/')) || rel.contains(QLatin1Char('\\')) ? rel : QStringLiteral("Root Folder");
        // Inbox entries get their search text here. History entries keep the record's own, which
        // may be empty; in that case it is made at filter time.
        e.searchText = FileEntry::makeSearchText(e.name, e.routedPath, e.status, e.metadata);
        entries.append(std::move(e));
    }
    return entries;
}

// ---- search and filters ----

std::optional<QString> DashboardState::propertyValue(const Metadata& m) const {
    // Takes the text of the first key that firstText finds: the configured primary key first, then
    // the fixed fallbacks in order.
    return m.firstText({_primaryFieldKey, QStringLiteral("property_address"), QStringLiteral("address"),
                        QStringLiteral("property_name"), QStringLiteral("location")});
}

std::optional<QString> DashboardState::clientValue(const Metadata& m) const {
    return m.firstText({_secondaryFieldKey, QStringLiteral("client_name"), QStringLiteral("vendor_name"),
                        QStringLiteral("tenant_name"), QStringLiteral("owner_name"), QStringLiteral("billed_to"),
                        QStringLiteral("provider_name")});
}

// A missing or non-numeric score counts as 0, which puts the entry in the lowest confidence band.
int DashboardState::confidenceOf(const Metadata& m) {
    const auto text = m.text(DashboardState::kConfidenceScore);
    if (!text) return 0;
    return parseWholeNumber(*text).value_or(0);
}

// Text matches belong to the query they were fetched for. Once the search text, trimmed, differs
// from that query, they are ignored everywhere.
bool DashboardState::textMatchesApply() const {
    return !_textMatchQuery.isEmpty() && _textMatchQuery == _searchText.trimmed();
}

// Maps the id of each given row that only text matches found, meaning its own search text lacks
// the query, to the value stored for that id in _textMatches.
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

// The untrimmed search text is tested here, so a search of only spaces counts as a filter. Its
// query trims to empty, so it keeps every row.
bool DashboardState::isFilterActive() const {
    return !_searchText.isEmpty() || _selectedDocType != kAll || _selectedStatus != kAll || _selectedProperty != kAll ||
           _selectedClient != kAll || _selectedConfidence != kAll;
}

void DashboardState::resetFilters() {
    _searchText.clear();
    _selectedDocType = _selectedStatus = _selectedProperty = _selectedClient = _selectedConfidence = kAll;
}

// Copies the entries of the filtered rows, in row order.
QList<FileEntry> DashboardState::_getFilteredFiles(const QList<FileEntry>& entries) const {
    QList<FileEntry> result;
    const QList<int> rows = _getFilteredRows(entries);
    result.reserve(rows.size());
    for (int i : rows) result.append(entries[i]);
    return result;
}

// Returns indices into `entries`. With `within`, it tests only those indices, in their order, and
// the result keeps that order.
QList<int> DashboardState::_getFilteredRows(const QList<FileEntry>& entries, const QList<int>* within) const {
    const QString query = FileEntry::searchForm(_searchText.trimmed()).trimmed();
    // What each choice of statusChoices() and confidenceChoices() keeps; a choice that is
    // not one of them keeps everything, like "All".
    struct Band {
        int low, high;
    };
    static const char* const statuses[] = {nullptr, "completed", "pending_review", "in_queue"};
    // Bands include both ends: 85 falls in the second choice's band, 84 and 75 in the third's, 74
    // and below in the fourth's.
    static const std::optional<Band> bands[] = {std::nullopt, Band{85, INT_MAX}, Band{75, 84}, Band{INT_MIN, 74}};
    const char* const status = statuses[std::max<qsizetype>(0, statusChoices().indexOf(_selectedStatus))];
    const std::optional<Band>& band = bands[std::max<qsizetype>(0, confidenceChoices().indexOf(_selectedConfidence))];
    const bool anyDocType = _selectedDocType == kAll;
    const bool anyProperty = _selectedProperty == kAll;
    const bool anyClient = _selectedClient == kAll;
    // A choice stands for every spelling of its value (spaces or underscores, letter case).
    const QString propertyKey = FileEntry::searchForm(_selectedProperty.trimmed());
    const QString clientKey = FileEntry::searchForm(_selectedClient.trimmed());

    // When set, an entry whose text lacks the query is still kept if text matches name its id.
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
            // Both sides are in search form, so this is a plain substring test.
            if (!text.contains(query) && !(byText && _textMatches.contains(e.id))) continue;
        }
        // The document type is compared exactly, without search form. An entry without one
        // compares as an empty text.
        if (!anyDocType && m.text(DashboardState::kDocumentType).value_or(QString()) != _selectedDocType) continue;
        // The entry's status is lowered, so "Completed" passes the "completed" choice.
        if (status && e.status.toLower() != QLatin1String(status)) continue;
        if (!anyProperty) {
            const auto v = propertyValue(m);
            // An entry without a property value is dropped whenever a property is chosen; the
            // client test below works the same way.
            if (!v || FileEntry::searchForm(v->trimmed()) != propertyKey) continue;
        }
        if (!anyClient) {
            const auto v = clientValue(m);
            if (!v || FileEntry::searchForm(v->trimmed()) != clientKey) continue;
        }
        if (band) {
            const int c = confidenceOf(m);
            if (c < band->low || c > band->high) continue;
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
    // Maps each value's search form to the spelling offered for it. A spelling without underscores
    // replaces one with them; between two alike, the lower by character code wins. "Main_St", then
    // "main st", then "Main St" leave "Main St", because 'M' sorts before 'm'.
    QHash<QString, QString> byKey;
    for (const FileEntry& e : entries) {
        const auto v = valueOf(e.metadata);
        if (!v) continue;
        const QString t = v->trimmed();
        if (t.isEmpty()) continue;
        // Only the property choices pass true here, so problem markers are dropped from properties
        // but kept among clients.
        if (skipFailures && FieldText::isProblemMarker(t)) continue;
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
    return choicesFrom(
        entries, [this](const Metadata& m) { return propertyValue(m); }, true);
}

QStringList DashboardState::_getUniqueClients(const QList<FileEntry>& entries) const {
    return choicesFrom(
        entries, [this](const Metadata& m) { return clientValue(m); }, false);
}

// ---- merged files ----

namespace {
template <typename T>
bool sameList(const QList<T>& a, const QList<T>& b) {
    // Compares identity, not contents: an equal list with other data counts as changed and causes
    // a new merge.
    return a.size() == b.size() && a.constData() == b.constData();
}
} // namespace

// Returns true only when it merged again. It keeps the lists it merged, so the next call can
// compare their identity.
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
    // The choices are read from _entries, so they must come after the merge.
    _properties = s._getUniqueProperties(_entries);
    _clients = s._getUniqueClients(_entries);
    return true;
}

// ---- filter memo ----

QList<int> FilterMemo::rows(const DashboardState& s, const QList<FileEntry>& entries) {
    const QStringList choices{s._selectedDocType, s._selectedStatus,     s._selectedProperty,
                              s._selectedClient,  s._selectedConfidence, s._textMatchQuery};
    // The cache holds rows per query for one set of entries, text matches and choices. A change to
    // any of these, or reaching 64 queries, empties it.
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
    // Examples: "" gives "Archives", "f.pdf" gives "Root", "a/f.pdf" gives "a", and
    // "x\\a\\b\\f.pdf" gives "a/b", always joined with '/'.
    if (path.isEmpty()) return QStringLiteral("Archives");
    // The two parts before the last, split at either slash (empty parts count), found
    // from the end without splitting the whole path: this runs for every entry.
    qsizetype seps[3] = {-1, -1, -1}; // the last three separators, last first
    int found = 0;
    for (qsizetype i = path.size() - 1; i >= 0 && found < 3; --i)
        if (path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\')) seps[found++] = i;
    if (found == 0) return QStringLiteral("Root");
    // With one separator, everything before it is returned; "/f.pdf" gives an empty text.
    if (found == 1) return path.left(seps[0]);
    const QStringView all(path);
    // With only two separators, seps[2] stays -1 and the parent starts at 0: "a/b/f.pdf" gives
    // "a/b".
    const QStringView parent = all.mid(seps[2] + 1, seps[1] - seps[2] - 1);
    const QStringView folder = all.mid(seps[1] + 1, seps[0] - seps[1] - 1);
    QString out;
    out.reserve(parent.size() + 1 + folder.size());
    return out.append(parent).append(QLatin1Char('/')).append(folder);
}

ColorToken DashboardState::_getConfidenceColor(const QString& value) {
    const auto c = parseWholeNumber(value);
    // Non-numeric text, including an empty one, is muted. Otherwise 85 and up is Success, 75–84
    // Accent, 50–74 Warning, and anything lower Error.
    if (!c) return ColorToken::TextMuted;
    if (*c >= 85) return ColorToken::Success;
    if (*c >= 75) return ColorToken::Accent;
    if (*c >= 50) return ColorToken::Warning;
    return ColorToken::Error;
}

QString DashboardState::menuItemText(const QString& choice) {
    // Texts longer than 25 characters are cut to 22 plus "...", which makes 25.
    if (choice.size() > 25) return choice.left(22) + QStringLiteral("...");
    return choice;
}

// Compared case-sensitively: an empty status counts as completed, and any other text, "Completed"
// included, counts as pending.
DashboardState::StatusKind DashboardState::statusKind(const QString& status) {
    if (status == QLatin1String("in_queue")) return StatusKind::InQueue;
    if (status.isEmpty() || status == QLatin1String("completed")) return StatusKind::Completed;
    return StatusKind::Pending;
}
