/*
 * Reads the backend's replies into DashboardState and holds the value-type helpers the dashboard
 * shares. The field readers below give the fallback for a missing or null key and throw
 * std::runtime_error through wrongShape for a value of the wrong type. Each apply method reads
 * every value into locals first and assigns the state's fields only at the end, so a reply that
 * throws leaves the state as it was. Listings are read from their bytes by ListingReader, and
 * FileEntry::makeSearchText with searchForm builds the normalised text that search compares
 * against.
 */
#include "screens/dashboard/dashboard_state.h"

#include "screens/dashboard/listing_reader.h"
#include "theme/design_tokens.h"
#include "utils/field_text.h"

#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// Converts exactly `s.size()` bytes, so the result does not depend on a terminating NUL.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Shape checks for the records the dashboard reads. A field that is missing or null
// takes the default; a field of the wrong type makes the whole reply a failure.
[[noreturn]] void wrongShape(const char* what) {
    throw std::runtime_error(std::string("Unexpected reply shape: ") + what);
}

// Missing and null are treated alike here, which is why a null field takes the caller's default
// instead of failing the shape check.
const ordered_json* field(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// `key` of `object` as `read` gives it; `read` gives none for a value of the wrong type.
template <typename T, typename Read>
T readField(const ordered_json& object, const char* key, T fallback, Read read) {
    // `read` returns nullopt only for a value of the wrong type; wrongShape never returns, so
    // nothing has to follow it.
    const ordered_json* v = field(object, key);
    if (!v) return fallback;
    if (std::optional<T> value = read(*v)) return *value;
    wrongShape(key);
}

long long intField(const ordered_json& object, const char* key, long long fallback) {
    return readField(object, key, fallback, [](const ordered_json& v) -> std::optional<long long> {
        if (v.is_number_integer()) return v.get<long long>();
        // A float is truncated toward zero, so 12.9 is read as 12.
        if (v.is_number_float()) return static_cast<long long>(v.get<double>());
        return std::nullopt;
    });
}

double realField(const ordered_json& object, const char* key, double fallback) {
    return readField(object, key, fallback, [](const ordered_json& v) {
        return v.is_number() ? std::optional(v.get<double>()) : std::nullopt;
    });
}

QString textField(const ordered_json& object, const char* key, const QString& fallback) {
    return readField(object, key, fallback, [](const ordered_json& v) {
        return v.is_string() ? std::optional(qs(v.get_ref<const std::string&>())) : std::nullopt;
    });
}

bool boolField(const ordered_json& object, const char* key, bool fallback) {
    return readField(object, key, fallback, [](const ordered_json& v) {
        return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt;
    });
}

const ordered_json& listField(const ordered_json& object, const char* key) {
    // A static empty array lets callers take `size()` or loop over the result with no null check,
    // and it outlives the returned reference.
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

} // namespace

const MetaField* Metadata::find(const QString& key) const {
    // This is a linear search, and when a key appears twice the first field wins.
    for (const MetaField& f : _fields)
        if (f.key == key) return &f;
    return nullptr;
}

std::optional<QString> Metadata::text(const QString& key) const {
    const MetaField* f = find(key);
    // A null field counts as absent here, while `find` still returns it.
    if (!f || f->isNull) return std::nullopt;
    return f->text;
}

std::optional<QString> Metadata::firstText(std::initializer_list<QString> keys) const {
    for (const QString& key : keys)
        if (auto t = text(key)) return t;
    return std::nullopt;
}

DocumentRecord DocumentRecord::fromJson(const ordered_json& value) {
    // Only an object is accepted; it is dumped back to text so that ListingReader parses it the
    // same way it parses the listings.
    if (!value.is_object()) wrongShape("document record");
    // One reader for every record, whatever form it came in.
    return ListingReader::readRecord(QByteArray::fromStdString(value.dump()));
}

InboxRecord InboxRecord::fromJson(const ordered_json& value) {
    if (!value.is_object()) wrongShape("inbox record");
    // Each field stays none when it is missing or null.
    return {optionalText(value, "name"), optionalText(value, "rel_path")};
}

QString FileEntry::makeSearchText(const QString& name, const QString& routedPath, const QString& status,
                                  const Metadata& metadata) {
    // The three added units are the separators after name, path and status, and each metadata
    // field adds one. Example: name "ab", path "c" and status "d" with no metadata give 2+1+1+3 =
    // 7. Null fields are counted here although they are skipped below, which only over-reserves.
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
    // `data()` detaches the string, so the writes below never reach a copy that shares the buffer.
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    char16_t* end = c + text.size();
    bool ascii = true;
    for (char16_t* p = c; p != end; ++p)
        if (*p >= 0x80) {
            ascii = false;
            break;
        }
    // When any character is outside ASCII, the whole text is lower-cased with Qt's Unicode rules.
    // The pointers must be taken again afterwards because `toLower` may return a new buffer.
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
        // After the Unicode pass this only changes what is left in ASCII. The U+0000 separators
        // pass through untouched, so the boundaries between texts survive.
        if (ch >= u'A' && ch <= u'Z') ch += u'a' - u'A';
        else if (ch == u'_' || ch == u'\t') ch = u' ';
        // A space directly after a space is dropped, and any other character clears the flag.
        // Example: "64_Beacon__Hill" gives "64 beacon hill", and "a _ b" gives "a b".
        if (ch == u' ' && space) continue;
        space = ch == u' ';
        *out++ = ch;
    }
    // `out` never passes `p`, so the result is never longer than the input.
    text.truncate(out - c);
    return text;
}

FileEntry FileEntry::fromRecordAsSent(const DocumentRecord& r) {
    FileEntry e;
    // `id` takes the text form of any id, while `documentId` is set only for a string id.
    // `searchText` is left empty.
    e.id = r.idText.value_or(QString());
    e.documentId = r.id;
    e.name = r.name.value_or(QString());
    e.originalName = r.originalName;
    e.status = r.status.value_or(QString());
    e.metadata = r.metadata.value_or(Metadata());
    // The routed path falls back to the absolute path, then to `path`, then to an empty string.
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
    // TextMuted and any value outside the enum both give the muted colour.
    return DesignTokens::textMuted;
}

const QStringList& statusChoices() {
    // The list is built on the first call; kAll comes first, so it is the toolbar's first choice.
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
    // When `total_discovered` is missing, it defaults to the processed count.
    const long long discovered = intField(m, "total_discovered", processed);
    const double completion = realField(m, "completion_percentage", 100.0);
    const long long saved = intField(m, "time_saved_minutes", 0);
    const long long pending = intField(m, "pending_manual_review", 0);
    const long long queued = intField(m, "incoming_queue_count", 0);
    QList<QPair<QString, int>> counts;
    if (const ordered_json* c = field(m, "doc_type_counts")) {
        if (!c->is_object()) wrongShape("doc_type_counts");
        // Keys keep the backend's order because ordered_json preserves it; a float count is
        // truncated to int.
        for (auto it = c->begin(); it != c->end(); ++it) {
            if (!it.value().is_number()) wrongShape("doc_type_counts");
            counts.append({qs(it.key()), static_cast<int>(it.value().get<double>())});
        }
    }
    // These assignments come only after every read has passed its shape check.
    _totalDocsProcessed = static_cast<int>(processed);
    _totalDiscovered = static_cast<int>(discovered);
    _completionPercentage = completion;
    _timeSavedMinutes = static_cast<int>(saved);
    _pendingManualReview = static_cast<int>(pending);
    _incomingQueueCount = static_cast<int>(queued);
    _docTypeCounts = std::move(counts);
}

// The listing is parsed fully before the assignment, so a listing that throws leaves
// `_historyFiles` unchanged.
void DashboardState::applyHistory(QByteArrayView listing) { _historyFiles = ListingReader::readHistory(listing).files; }

void DashboardState::applyWatcherStatus(const ordered_json& s) {
    if (!s.is_object()) wrongShape("watcher status");
    const bool active = boolField(s, "active", true);
    QString status = textField(s, "status", QStringLiteral("idle"));
    QString currentFile = textField(s, "current_file", QString());
    QString incomingDir = textField(s, "incoming_dir", QStringLiteral("./Incoming"));
    // Only the length of `incoming_files` is kept, so its elements are never checked.
    const int filesCount = static_cast<int>(listField(s, "incoming_files").size());
    QList<InboxRecord> details;
    // Each element must be an object, or InboxRecord::fromJson fails the whole reply.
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
        // These keys are excluded from the schema's own keys, so they can never become the primary
        // or secondary field.
        static const QStringList fixed{kDocumentType, kConfidenceScore, QStringLiteral("date"),
                                       QStringLiteral("total_amount"), QStringLiteral("ocr_used")};
        for (auto it = f->begin(); it != f->end(); ++it) {
            const QString key = qs(it.key());
            if (!fixed.contains(key)) keys.append(key);
        }
    }
    const ordered_json* industry = field(schema, "industry");
    // A non-string industry is kept in its text form.
    _industry = industry ? FieldText::jsonText(*industry) : QStringLiteral("Property Management");
    // With fewer than two extra keys, the key and label that are not replaced keep their previous
    // values. For example, a schema with one extra key changes only the primary field.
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
    // Folders and files come from one listing and are replaced together.
    ArchiveListing read = ListingReader::readFolder(listing);
    _folders = std::move(read.folders);
    _folderFiles = std::move(read.files);
}
