#pragma once

// The Command Center's state and the plain logic over it: reading the backend's
// records, merging archive documents and inbox PDFs into file entries, search and the
// five filters, the filter choices and the small text rules. No widgets and no network
// here, so tests (and the benchmark) call all of it directly.
//
// Records are read once, when a reply arrives, into value types whose texts are
// implicitly shared: a merge copies references, not strings, which keeps a rebuild of
// 10,000 entries within a frame.

#include "screens/dashboard/log_entry.h"

#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

// One metadata field in the backend's order. Values are kept in their text form (a JSON
// string as is, anything else as JSON text); null stays null ("N/A" in the details).
struct MetaField {
    QString key;
    QString text;
    bool isNull = false;
    bool operator==(const MetaField&) const = default;
};

class Metadata {
public:
    Metadata() = default;
    explicit Metadata(QList<MetaField> fields) : _fields(std::move(fields)) {}

    const QList<MetaField>& fields() const { return _fields; }
    bool isEmpty() const { return _fields.isEmpty(); }
    // The field named `key` (also when its value is null), or nullptr.
    const MetaField* find(const QString& key) const;
    // The text of `key` when present and not null.
    std::optional<QString> text(const QString& key) const;
    // The text of the first of `keys` that is present and not null.
    std::optional<QString> firstText(std::initializer_list<QString> keys) const;
    void append(MetaField field) { _fields.append(std::move(field)); }
    bool operator==(const Metadata&) const = default;

private:
    QList<MetaField> _fields;
};

// One archived document as the backend sends it; absent (or null) fields are none.
// Field key -> the page its value was read on (from 1; 0: not in the document).
using SourcePages = QList<QPair<QString, int>>;

struct DocumentRecord {
    std::optional<QString> id;     // only a JSON string; see idText
    std::optional<QString> idText; // the text form of any non-null id (a number, say)
    std::optional<QString> name;
    std::optional<QString> originalName;
    std::optional<QString> status;
    std::optional<Metadata> metadata;
    std::optional<QString> routedPath;
    std::optional<QString> absolutePath;
    std::optional<QString> path;
    std::optional<QString> timestamp;
    std::optional<QString> subfolder;
    // The page (from 1) each field's value was read on, 0 when the document does not hold
    // it, from `field_sources`; empty when the record does not say.
    SourcePages sourcePages;
    // What search looks through, lower-cased once when the reply is read (see
    // FileEntry::searchText).
    QString searchText;

    // A record given as a decoded JSON object (the listings are read from their bytes,
    // see listing_reader.h).
    static DocumentRecord fromJson(const nlohmann::ordered_json& value);
};

// One PDF waiting in the monitored inbox (an element of `incoming_details`).
struct InboxRecord {
    std::optional<QString> name;
    std::optional<QString> relPath;
    static InboxRecord fromJson(const nlohmann::ordered_json& value);
};

// One folder of the archive browser.
struct FolderRecord {
    QString name;
    QString path;
    bool operator==(const FolderRecord&) const = default;
};

// A dashboard file entry: the merged record the list, the cards, the details dialog
// and the docked assistant read. `source` is "history" or "queue".
struct FileEntry {
    QString id;
    // The backend's own document id, only when it sent a text `id`. Placeholder ids
    // ("[#1a2b3]"), queue ids and ids of another type name no document: the document
    // actions are offered only when this is set.
    std::optional<QString> documentId;
    QString name;
    std::optional<QString> originalName; // not present for queue entries
    QString status;
    Metadata metadata;
    QString routedPath;
    std::optional<QString> absolutePath; // not present for queue entries
    QString timestamp;
    QString source;
    QString subfolder;
    SourcePages sourcePages; // see DocumentRecord
    // The lower-cased texts search looks through: `name`, `routed_path`, `status` and
    // every metadata value that is not null, each ended by U+0000 (which a typed query
    // cannot hold, so no match spans two texts). Made when the record is read, so a
    // keystroke lower-cases nothing; empty means "not made yet" and the filter makes it.
    QString searchText;
    static QString makeSearchText(const QString& name, const QString& routedPath, const QString& status,
                                  const Metadata& metadata);
    // The form search compares: lower-cased, "_" read as a space, runs of spaces as one, so
    // "64 Beacon Hill" finds 64_Beacon_Hill_Blvd. Also the key under which filter choices
    // that differ only so count as one value.
    static QString searchForm(QString text);

    bool isQueued() const { return status == QLatin1String("in_queue"); }
    bool operator==(const FileEntry&) const = default;

    // A folder browser record shown as the backend sent it (no merge fallbacks; the
    // views apply their own defaults for missing texts).
    static FileEntry fromRecordAsSent(const DocumentRecord& record);
};
Q_DECLARE_METATYPE(FileEntry)

enum class ColorToken { Success, Accent, Warning, Error, TextMuted };
QColor tokenColor(ColorToken token);

// Filter choices of the toolbar.
inline const QString kAll = QStringLiteral("All");
const QStringList& statusChoices();
const QStringList& confidenceChoices();

class DashboardState {
public:
    // Metadata keys every document has.
    static inline const QString kDocumentType = QStringLiteral("document_type");
    static inline const QString kConfidenceScore = QStringLiteral("confidence_score");

    // Metrics (GET /api/metrics).
    int _totalDocsProcessed = 0;
    int _totalDiscovered = 0;
    double _completionPercentage = 100.0;
    int _timeSavedMinutes = 0;
    int _pendingManualReview = 0;
    int _incomingQueueCount = 0;
    QList<QPair<QString, int>> _docTypeCounts; // in the backend's order

    QList<DocumentRecord> _historyFiles;
    bool _isLoading = true;
    std::optional<QString> _errorMessage;

    // Watcher (GET /api/watcher/status; also the event stream).
    bool _watcherActive = true;
    QString _watcherStatus = QStringLiteral("idle");
    QString _watcherCurrentFile;
    QString _incomingDir = QStringLiteral("./Incoming");
    int _incomingFilesCount = 0; // only the length of `incoming_files` is used
    QList<InboxRecord> _incomingDetails;
    int _subfoldersWatched = 0;
    bool _isWatcherBusy = false;
    bool _isScanning = false;
    bool _isUndoing = false;

    // System log, oldest first (filled by the event stream and GET /api/logs).
    QList<LogEntry> _systemLogs;
    bool _logsExpanded = false;

    // Search and filters.
    QString _searchText;
    // Documents whose page text holds the words of `_textMatchQuery` (id -> first such
    // page), from the backend's full-text index; they count for search only while that is
    // still the query typed.
    QHash<QString, int> _textMatches;
    QString _textMatchQuery;
    bool textMatchesApply() const;
    // Of `rows`, the entries found by their page text alone (not by what search reads in
    // their metadata): id -> page, for the views to mark.
    QHash<QString, int> textOnlyMatches(const QList<FileEntry>& entries, const QList<int>& rows) const;
    QString _selectedDocType = kAll;
    QString _selectedStatus = kAll;
    QString _selectedProperty = kAll;
    QString _selectedClient = kAll;
    QString _selectedConfidence = kAll;
    QString _viewMode = QStringLiteral("grid");

    // Folder browser.
    QString _currentPath;
    QList<FolderRecord> _folders;
    QList<DocumentRecord> _folderFiles;
    bool _isFolderLoading = false;

    bool _showAssistant = true;
    bool _isFetching = false;

    // Active schema.
    QString _industry = QStringLiteral("Property Management");
    QString _primaryFieldKey = QStringLiteral("property_address");
    QString _primaryFieldLabel = QStringLiteral("Property Address");
    QString _secondaryFieldKey = QStringLiteral("client_name");
    QString _secondaryFieldLabel = QStringLiteral("Client / Owner");

    // Replies. Each takes a body (decoded, or the listings' bytes) and replaces the fields
    // it owns whole; a body of the wrong shape (or listing bytes that are not JSON) throws
    // std::runtime_error and changes nothing.
    void applyMetrics(const nlohmann::ordered_json& metrics);
    void applyHistory(QByteArrayView listing);
    void applyWatcherStatus(const nlohmann::ordered_json& status);
    void applySchema(const nlohmann::ordered_json& schema);
    void applyFolderListing(QByteArrayView listing);

    // Derived on every rebuild, each in one pass over the entries.
    QList<FileEntry> _getConsolidatedFiles() const;
    QList<FileEntry> _getFilteredFiles(const QList<FileEntry>& entries) const;
    // The same filter as indexes into `entries` (what the screen keeps: no entry copied),
    // looking only at the rows `within` when given (indexes in order).
    QList<int> _getFilteredRows(const QList<FileEntry>& entries, const QList<int>* within = nullptr) const;
    QStringList _getUniqueProperties(const QList<FileEntry>& entries) const;
    QStringList _getUniqueClients(const QList<FileEntry>& entries) const;
    bool isFilterActive() const;
    void resetFilters();

    // The values the filters compare and the choices offer (first non-null in key order).
    std::optional<QString> propertyValue(const Metadata& metadata) const;
    std::optional<QString> clientValue(const Metadata& metadata) const;

    static QString _extractSubfolder(const QString& path);
    static ColorToken _getConfidenceColor(const QString& value);
    // Whole-number confidence of an entry for the confidence filter (0 when missing or
    // not a plain whole number).
    static int confidenceOf(const Metadata& metadata);
    // A menu item's text: longer than 25 characters is cut to 22 and "...".
    static QString menuItemText(const QString& choice);
    // Label, colour and icon of a status in the list and on cards.
    enum class StatusKind { InQueue, Completed, Pending };
    static StatusKind statusKind(const QString& status);
};

// The merged entries and the filter choices of a state, made again only when what they
// come from has changed, so a keystroke or a filter choice only filters. The record
// lists are compared by identity: the cache holds implicitly shared copies of them, so
// any change to the state's lists (new replies, an edit in place) detaches them and
// shows as a different list.
class MergedFiles {
public:
    // Makes entries and choices again when an input changed; true when it did.
    bool refresh(const DashboardState& state);
    const QList<FileEntry>& entries() const { return _entries; }
    const QStringList& properties() const { return _properties; }
    const QStringList& clients() const { return _clients; }

private:
    bool _made = false;
    QList<DocumentRecord> _history;
    QList<InboxRecord> _inbox;
    QString _incomingDir;
    QString _primaryKey;
    QString _secondaryKey;
    QList<FileEntry> _entries;
    QStringList _properties;
    QStringList _clients;
};

// The filter's rows for the queries typed lately, under one set of entries and other
// filters: a key typed on looks only at the rows of a query it contains (every entry that
// holds the longer query holds the shorter one), a key erased finds its rows again. Any
// other change starts it anew. Entries and text matches are compared by identity.
class FilterMemo {
public:
    QList<int> rows(const DashboardState& state, const QList<FileEntry>& entries);

private:
    QList<FileEntry> _entries;
    QStringList _choices; // the other filters and the text-match query
    QHash<QString, int> _textMatches;
    QHash<QString, QList<int>> _byQuery;
};
