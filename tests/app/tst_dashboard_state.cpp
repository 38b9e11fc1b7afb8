// The Command Center's plain logic: reading replies, the merge into file entries,
// search and filters, filter choices and the small text rules; the event stream from
// bytes to state changes, and the pipeline strip.
#include "screens/dashboard/dashboard_events.h"
#include "screens/dashboard/dashboard_state.h"
#include "services/http_helpers.h"
#include "theme/design_tokens.h"

#include <QRegularExpression>
#include <functional>
#include <QtTest>

using nlohmann::ordered_json;

namespace {

// Parses JSON text into nlohmann's ordered_json, which keeps members in the order they were
// written. Invalid text throws the library's parse error, so each literal passed here must be
// valid JSON.
ordered_json J(const char* text) { return ordered_json::parse(text); }

// Builds a state the way a real listing reply would. The array is wrapped as {"files": ...},
// dumped to bytes and fed to applyHistory. For example, [{"name":"a"}] arrives as
// {"files":[{"name":"a"}]}. Any exception applyHistory throws reaches the calling test.
DashboardState withHistory(const char* filesJson) {
    DashboardState s;
    ordered_json listing = ordered_json::object();
    listing["files"] = J(filesJson);
    s.applyHistory(QByteArray::fromStdString(listing.dump()));
    return s;
}

// Bytes of an event stream, cut into network reads of `step` bytes, through the line
// cutter and the event assembler into the dashboard's live fields.
struct StreamRun {
    // Each event is recorded as name and data joined by "|". An event with no event line therefore
    // shows as "|data", as in the "no event line" row.
    QStringList events; // "name|data" of every event delivered
    // Holds one effect per delivered event, in the order the events were delivered.
    QList<DashboardEvents::Effect> effects;
    // Copied from the line cutter after the last read, so it is true when the bytes held a
    // sequence the cutter refused.
    bool streamError = false;
};
// Delivers the bytes in chunks of at most step bytes. Each chunk is cut into lines, and each line
// goes to the assembler. The assembler returns an event only on a line that ends one. Each event
// is recorded and applied to the state's watcher fields, inbox folder and log. The tests below
// read those fields back on s after this returns.
StreamRun runStream(DashboardState& s, const QByteArray& bytes, int step) {
    StreamRun run;
    LineSplitter lines;
    SseEventAssembler assembler;
    // The loop stops as soon as the cutter reports an error, so bytes after a refused sequence are
    // never fed. With 10 bytes and a step of 3, the reads start at 0, 3, 6 and 9. mid gives the
    // last read a single byte.
    for (int at = 0; at < bytes.size() && !lines.hasError(); at += step) {
        for (const QString& line : lines.feed(bytes.mid(at, step))) {
            if (auto e = assembler.addLine(line)) {
                run.events << e->name + "|" + e->data;
                run.effects << DashboardEvents::apply(e->name, e->data,
                                                      {s._watcherActive, s._watcherStatus, s._watcherCurrentFile,
                                                       s._incomingDir, s._systemLogs})
                                   .effect;
            }
        }
    }
    // Read once, after the loop, so a run that ended early on an error reports it here.
    run.streamError = lines.hasError();
    return run;
}

// Lists the entry names in order, so a comparison checks both which entries were kept and their
// sequence.
QStringList names(const QList<FileEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.name;
    return out;
}

// The fields a record holds, those that are present only.
QString describe(const DocumentRecord& r) {
    // The table fixes the print order whatever order the JSON gave. For that reason the "other
    // values as JSON text" row expects path before timestamp.
    QStringList parts;
    const QList<QPair<const char*, const std::optional<QString>*>> texts{{"id", &r.id},
                                                                         {"idText", &r.idText},
                                                                         {"name", &r.name},
                                                                         {"original_name", &r.originalName},
                                                                         {"status", &r.status},
                                                                         {"routed_path", &r.routedPath},
                                                                         {"absolute_path", &r.absolutePath},
                                                                         {"path", &r.path},
                                                                         {"timestamp", &r.timestamp},
                                                                         {"subfolder", &r.subfolder}};
    // Prints a field only when its optional is set. A set but empty string would still print as
    // "key=", which keeps it distinct from an absent field.
    for (const auto& [key, value] : texts)
        if (*value) parts << QString::fromLatin1(key) + "=" + **value;
    // Absent metadata prints nothing, while present but empty metadata prints "metadata{}", so the
    // rows can tell the two apart. Each metadata field prints as key=text, or key=null when its
    // value is JSON null.
    if (r.metadata) {
        QStringList fields;
        for (const MetaField& f : r.metadata->fields()) fields << f.key + "=" + (f.isNull ? "null" : f.text);
        parts << "metadata{" + fields.join(", ") + "}";
    }
    return parts.join(' ');
}

} // namespace

// Unit tests for the dashboard state's data logic and for the event stream. None of them needs a
// window or a running server.
class TestDashboardState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks how applyMetrics reads a metrics reply, including the counts it fills in by default
    // and how it refuses a reply of the wrong shape.
    void metricsDefaults() {
        DashboardState s;
        s.applyMetrics(J(R"({"total_docs_processed": 7, "doc_type_counts": {"Lease": 3, "Invoice": 4}})"));
        QCOMPARE(s._totalDiscovered, 7); // defaults to the processed count
        QCOMPARE(s._completionPercentage, 100.0);
        // The pairs follow the reply's member order, Lease before Invoice, rather than sorted
        // order.
        QCOMPARE(s._docTypeCounts, (QList<QPair<QString, int>>{{"Lease", 3}, {"Invoice", 4}}));

        // A reply of the wrong shape is a failure and changes nothing.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.applyMetrics(J(R"({"total_docs_processed": "many"})")));
        // A top-level array is refused in the same way as an object with a wrongly typed member.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.applyMetrics(J("[1, 2]")));
        // Neither refused call touched the count of 7 set by the first, valid reply.
        QCOMPARE(s._totalDocsProcessed, 7);
        // A files list whose element is a number makes the whole listing fail.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.applyHistory(R"({"files": [1]})"));
    }

    // Each row is a single history record plus one FileEntry field to read after the merge.
    // Together the rows cover the fallbacks the merge applies when a field is missing.
    void historyEntry_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name falls back to original_name") << R"({"original_name": "a.pdf"})"
                                                          << "name"
                                                          << "a.pdf";
        QTest::newRow("name falls back to Unknown File") << R"({})"
                                                         << "name"
                                                         << "Unknown File";
        QTest::newRow("original_name falls back to name") << R"({"name": "b.pdf"})"
                                                          << "original_name"
                                                          << "b.pdf";
        QTest::newRow("status defaults to completed") << R"({})"
                                                      << "status"
                                                      << "completed";
        // When both absolute_path and path are given, absolute_path is the one used.
        QTest::newRow("routed_path from absolute_path") << R"({"absolute_path": "/a/b.pdf", "path": "p"})"
                                                        << "routed_path"
                                                        << "/a/b.pdf";
        QTest::newRow("routed_path from path") << R"({"path": "x/y.pdf"})"
                                               << "routed_path"
                                               << "x/y.pdf";
        QTest::newRow("routed_path empty") << R"({})"
                                           << "routed_path"
                                           << "";
        QTest::newRow("absolute_path from routed_path") << R"({"routed_path": "r/s.pdf"})"
                                                        << "absolute_path"
                                                        << "r/s.pdf";
        QTest::newRow("timestamp N/A") << R"({"timestamp": null})"
                                       << "timestamp"
                                       << "N/A";
        // The JSON escapes give the path C:\x\y\file.pdf. The subfolder is the two folders before
        // the file name, joined with "/", so the drive is dropped here.
        QTest::newRow("subfolder from a Windows routed path") << R"({"routed_path": "C:\\x\\y\\file.pdf"})"
                                                              << "subfolder"
                                                              << "x/y";
        // A subfolder sent in the record is used as it is, even though one could be derived from
        // routed_path.
        QTest::newRow("subfolder as sent") << R"({"routed_path": "a/b/c.pdf", "subfolder": "Mine"})"
                                           << "subfolder"
                                           << "Mine";
        QTest::newRow("source") << R"({})"
                                << "source"
                                << "history";
        // A numeric id is shown as its text. The next test shows that such an id does not count as
        // a document id.
        QTest::newRow("numeric id shown as text") << R"({"id": 42})"
                                                  << "id"
                                                  << "42";
    }
    void historyEntry() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const DashboardState s = withHistory(("[" + record.toStdString() + "]").c_str());
        const FileEntry e = s._getConsolidatedFiles().value(0);
        const QMap<QString, QString> values{{"name", e.name},
                                            {"original_name", e.originalName.value_or("<none>")},
                                            {"status", e.status},
                                            {"routed_path", e.routedPath},
                                            {"absolute_path", e.absolutePath.value_or("<none>")},
                                            {"timestamp", e.timestamp},
                                            {"subfolder", e.subfolder},
                                            {"source", e.source},
                                            {"id", e.id}};
        QCOMPARE(values.value(key), expected);
    }

    // Checks that only a text id becomes documentId. A numeric id or a missing id leaves it empty.
    void documentIdOnlyForTextIds() {
        const DashboardState s = withHistory(R"([{"id": "doc-1"}, {"id": 42}, {"name": "no id"}])");
        const QList<FileEntry> first = s._getConsolidatedFiles();
        QCOMPARE(first[0].documentId, std::optional<QString>("doc-1"));
        QCOMPARE(first[1].documentId, std::nullopt);
        QCOMPARE(first[2].documentId, std::nullopt);
        // A record without id gets a placeholder, made anew on every merge.
        const QRegularExpression placeholder(QStringLiteral("^\\[#[0-9a-f]{5}\\]$"));
        QVERIFY2(placeholder.match(first[2].id).hasMatch(), qPrintable(first[2].id));
        bool differs = false;
        // Merges up to five more times. A single placeholder that differs from the first one is
        // enough to pass.
        for (int i = 0; i < 5 && !differs; ++i) differs = s._getConsolidatedFiles()[2].id != first[2].id;
        QVERIFY(differs);
    }

    // Every form a record's fields can take in the listing's bytes.
    void recordFields_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");
        // A text id sets both id and idText. Compare the next row, where a numeric id sets only
        // idText.
        QTest::newRow("text id") << QByteArray(R"({"id": "doc-1", "name": "a.pdf"})")
                                 << "id=doc-1 idText=doc-1 name=a.pdf";
        QTest::newRow("number id") << QByteArray(R"({"id": 42})") << "idText=42";
        // A real number is printed from its value, so 2.50 in the bytes reads as "2.5".
        QTest::newRow("real id") << QByteArray(R"({"id": 2.50})") << "idText=2.5";
        // A structured id is kept as compact JSON text, with the spaces from the source dropped.
        QTest::newRow("object id") << QByteArray(R"({"id": {"n": [1, "x"]}})") << R"(idText={"n":[1,"x"]})";
        // JSON null counts as absent for every field, metadata included.
        QTest::newRow("null fields are none")
            << QByteArray(R"({"id": null, "name": null, "status": null, "metadata": null})") << "";
        // Values that are not strings are kept as their JSON text. For example, 1e2 reads as
        // "100.0" and the largest unsigned 64-bit number keeps every digit.
        QTest::newRow("other values as JSON text")
            << QByteArray(
                   R"({"name": true, "status": -3, "timestamp": 1e2, "path": ["a", null], "subfolder": 18446744073709551615})")
            << R"(name=true status=-3 path=["a",null] timestamp=100.0 subfolder=18446744073709551615)";
        // Metadata that is not an object is dropped rather than refusing the record.
        QTest::newRow("metadata that is not an object") << QByteArray(R"({"metadata": "x"})") << "";
        QTest::newRow("metadata that is a list") << QByteArray(R"({"metadata": [{"k": 1}]})") << "";
        QTest::newRow("empty metadata") << QByteArray(R"({"metadata": {}})") << "metadata{}";
        QTest::newRow("metadata values")
            << QByteArray("{\"metadata\": {\"a\": null, \"b\": 1.50, \"c\": {\"d\": [true, null]}, "
                          "\"e\": \"Zo\\u00eb \\\"q\\\"\"}}")
            << R"(metadata{a=null, b=1.5, c={"d":[true,null]}, e=Zoë "q"})";
        // With duplicate keys, k keeps its first place before j but takes the later null, and name
        // takes "b".
        QTest::newRow("keys given twice: last value, first place")
            << QByteArray(R"({"name": "a", "metadata": {"k": 1, "j": 2, "k": null}, "name": "b"})")
            << "name=b metadata{k=null, j=2}";
        // A later null clears the earlier value instead of being skipped.
        QTest::newRow("a key given again as null") << QByteArray(R"({"name": "a", "name": null})") << "";
        QTest::newRow("metadata given again as a number")
            << QByteArray(R"({"metadata": {"k": 1}, "metadata": 3})") << "";
        QTest::newRow("absolute path equal to the routed path")
            << QByteArray(R"({"routed_path": "/a/b.pdf", "absolute_path": "/a/b.pdf"})")
            << "routed_path=/a/b.pdf absolute_path=/a/b.pdf";
        // routed_path ends as the number 5, printed as "5", while absolute_path keeps "/a".
        QTest::newRow("routed path replaced before the absolute path")
            << QByteArray(R"({"routed_path": "/a", "routed_path": 5, "absolute_path": "/a"})")
            << "routed_path=5 absolute_path=/a";
        // Known field names nested inside unknown members are never read as record fields.
        QTest::newRow("unknown members skipped whole")
            << QByteArray(R"({"extra": {"name": "no", "metadata": {"k": 1}}, "more": [{"id": "x"}], "name": "yes"})")
            << "name=yes";
        QTest::newRow("escapes and characters beyond ASCII")
            << QByteArray("{\"name\": \"a\\\"b\\\\c\\u00e9\\ud83d\\ude00 Straße.pdf\"}") << "name=a\"b\\cé😀 Straße.pdf";
    }
    // Reads each row in two ways: through applyHistory's byte reader, and through
    // DocumentRecord::fromJson on a parsed value. Both must describe the record the same way.
    void recordFields() {
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        DashboardState s;
        s.applyHistory("{\"files\": [" + record + "]}");
        QCOMPARE(s._historyFiles.size(), 1);
        QCOMPARE(describe(s._historyFiles[0]), expected);
        // A record handed over decoded (by the assistant, the details) reads alike.
        QCOMPARE(describe(DocumentRecord::fromJson(ordered_json::parse(record.toStdString()))), expected);
    }

    void listingShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected"); // names read; none when the body is refused
        const QStringList refused{"<refused>"};
        QTest::newRow("no files") << QByteArray("{}") << QStringList{};
        QTest::newRow("files null") << QByteArray(R"({"files": null})") << QStringList{};
        // When "files" appears twice, only the last list is read.
        QTest::newRow("files given twice: the last")
            << QByteArray(R"({"files": [{"name": "a"}], "files": [{"name": "b"}]})") << QStringList{"b"};
        QTest::newRow("other members skipped")
            << QByteArray(
                   R"({"total": 2, "folders": 5, "x": {"files": [{"name": "no"}]}, "files": [{"name": "a"}, {"name": "b"}]})")
            << QStringList{"a", "b"};
        // A leading byte order mark and white space on either side of the body are accepted.
        QTest::newRow("byte order mark and white space")
            << QByteArray("\xEF\xBB\xBF \n{\"files\":[{\"name\":\"a\"}]}\r\n") << QStringList{"a"};
        QTest::newRow("not an object") << QByteArray("[]") << refused;
        QTest::newRow("files not a list") << QByteArray(R"({"files": {}})") << refused;
        QTest::newRow("files a number") << QByteArray(R"({"files": 3})") << refused;
        // A single bad record refuses the whole body, including the valid record before it.
        QTest::newRow("a record that is null") << QByteArray(R"({"files": [{"name": "a"}, null]})") << refused;
        QTest::newRow("a record that is a list") << QByteArray(R"({"files": [[]]})") << refused;
        QTest::newRow("cut short") << QByteArray(R"({"files": [{"name": "a"}])") << refused;
        QTest::newRow("text after the body") << QByteArray(R"({"files": []} x)") << refused;
        // The row name marks these bytes as invalid UTF-8. The body is refused rather than the
        // text being repaired.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"files\": [{\"name\": \"\xC0\xAF\"}]}") << refused;
        QTest::newRow("empty") << QByteArray() << refused;
    }
    // The state starts with one record named "kept", so a refused body can be seen to leave it in
    // place. value_or("-") marks a record that has no name.
    void listingShapes() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        DashboardState s = withHistory(R"([{"name": "kept"}])");
        QStringList read;
        try {
            s.applyHistory(body);
            for (const DocumentRecord& r : s._historyFiles) read << r.name.value_or("-");
        } catch (const std::runtime_error&) {
            read << "<refused>";
            // A refused body changes nothing.
            QCOMPARE(s._historyFiles.size(), 1);
            QCOMPARE(s._historyFiles[0].name, std::optional<QString>("kept"));
        }
        QCOMPARE(read, expected);
    }

    // Folder fields are read loosely: the number 7 becomes "7", and a null or missing path or name
    // becomes "". Unknown members such as size are ignored.
    void folderListing() {
        DashboardState s;
        s.applyFolderListing(R"({"folders": [{"name": "Leases", "path": "Leases", "size": {"a": 1}},
                                             {"name": 7, "path": null}, {}],
                                 "files": [{"name": "x.pdf", "metadata": {"k": "v"}}]})");
        QCOMPARE(s._folders, (QList<FolderRecord>{{"Leases", "Leases"}, {"7", ""}, {"", ""}}));
        QCOMPARE(s._folderFiles.size(), 1);
        QCOMPARE(describe(s._folderFiles[0]), "name=x.pdf metadata{k=v}");
        // A folder that is not an object refuses the whole body.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.applyFolderListing(R"({"folders": [1]})"));
        // A "folders" value that is not a list refuses the body too, even though the files list in
        // it is valid.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.applyFolderListing(R"({"folders": 5, "files": []})"));
        // Both refused bodies left the three folders and one file from the first call.
        QCOMPARE(s._folders.size(), 3);
        QCOMPARE(s._folderFiles.size(), 1);
    }

    // Checks that search ignores case beyond ASCII. The query "école MÜLLER" finds the metadata
    // value "ÉCOLE Müller", and "b.pdf" finds the name "B.PDF".
    void searchIgnoresCaseBeyondAscii() {
        DashboardState s = withHistory(R"([{"name": "a.pdf", "metadata": {"client_name": "ÉCOLE Müller"}},
                                           {"name": "B.PDF"}])");
        s._searchText = "école MÜLLER";
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), QStringList{"a.pdf"});
        s._searchText = "b.pdf";
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), QStringList{"B.PDF"});
    }

    // Inbox entries come from incoming_details. The id is "queue_" plus rel_path, or the name when
    // rel_path is missing. The routed path is the inbox folder, "/", and the name. A missing name
    // becomes "Queue PDF".
    void inboxEntries() {
        DashboardState s;
        s.applyWatcherStatus(J(R"({"incoming_dir": "/in", "incoming_details": [
            {"name": "only.pdf"},
            {"name": "deep.pdf", "rel_path": "a\\b\\deep.pdf"},
            {"rel_path": "c/x.pdf"},
            {}]})"));
        const QList<FileEntry> e = s._getConsolidatedFiles();
        QCOMPARE(e.size(), 4);
        QCOMPARE(e[0].id, QString("queue_only.pdf"));
        QCOMPARE(e[0].routedPath, QString("/in/only.pdf"));
        QCOMPARE(e[0].subfolder, QString("Root Folder"));
        QCOMPARE(e[0].status, QString("in_queue"));
        QCOMPARE(e[0].timestamp, QString("Waiting in Queue"));
        QCOMPARE(e[0].metadata.text("document_type"), std::optional<QString>("Incoming Queue"));
        QCOMPARE(e[0].metadata.text("confidence_score"), std::optional<QString>("0"));
        QCOMPARE(e[0].originalName, std::nullopt);
        // A backslash rel_path is kept whole here. It is not run through the subfolder rule that
        // history records get.
        QCOMPARE(e[1].subfolder, QString("a\\b\\deep.pdf")); // the whole rel_path, file name included
        QCOMPARE(e[2].name, QString("Queue PDF"));
        // With no name, the id still uses rel_path, while the name falls back to "Queue PDF".
        QCOMPARE(e[2].id, QString("queue_c/x.pdf"));
        QCOMPARE(e[3].id, QString("queue_Queue PDF"));
        QCOMPARE(e[3].routedPath, QString("/in/Queue PDF"));
    }

    // History entries come first, in listing order, and inbox entries follow. Entries with the
    // same name are both kept, so a.pdf appears twice.
    void mergeKeepsOrderAndDuplicates() {
        DashboardState s = withHistory(R"([{"name": "b.pdf"}, {"name": "a.pdf"}])");
        s.applyWatcherStatus(J(R"({"incoming_details": [{"name": "a.pdf"}]})"));
        QCOMPARE(names(s._getConsolidatedFiles()), (QStringList{"b.pdf", "a.pdf", "a.pdf"}));
    }

    // Worked cases for the subfolder rule. The path is split on either slash, then the last two
    // folders before the file name are joined with "/". So a/b/c/file.pdf gives b/c, while a
    // single folder gives itself. A bare name gives "Root", and an empty path gives "Archives".
    void extractSubfolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "Archives";
        QTest::newRow("deep") << "a/b/c/file.pdf"
                              << "b/c";
        QTest::newRow("windows") << "C:\\x\\file.pdf"
                                 << "C:/x";
        QTest::newRow("mixed slashes, deep") << "C:\\u\\Archive/Lease\\12 Elm/a.pdf"
                                             << "Lease/12 Elm";
        QTest::newRow("one folder") << "x/file.pdf"
                                    << "x";
        QTest::newRow("bare name") << "file.pdf"
                                   << "Root";
        // "/file.pdf" splits into an empty folder and the name, so the single folder is "".
        QTest::newRow("leading slash") << "/file.pdf"
                                       << "";
        // "a//file.pdf" gives the folders "a" and "", which join to "a/".
        QTest::newRow("doubled slash keeps empty parts") << "a//file.pdf"
                                                         << "a/";
    }
    void extractSubfolder() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(DashboardState::_extractSubfolder(path), expected);
    }

    // The queries run against sample(). Search looks at names, status, routed path, category and
    // metadata values, but never at null values. A number such as 1250.5 is matched by its text.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("metadata value only, any case") << "MAPLE" << QStringList{"lease.pdf"};
        // "COMPLETED" matches the raw status "completed" on both archived records, because search
        // ignores case.
        QTest::newRow("status in capitals") << "COMPLETED" << QStringList{"lease.pdf", "bill.pdf"};
        QTest::newRow("spaces only list everything")
            << "   " << QStringList{"lease.pdf", "bill.pdf", "scan.pdf", "wait.pdf"};
        QTest::newRow("query is trimmed") << "  bill " << QStringList{"bill.pdf"};
        QTest::newRow("routed path") << "archive/leases" << QStringList{"lease.pdf"};
        QTest::newRow("category") << "incoming queue" << QStringList{"wait.pdf"};
        // The metadata value of "note" is JSON null, yet the query "null" matches nothing.
        QTest::newRow("null values never match") << "null" << QStringList{};
        QTest::newRow("number values by their text") << "1250.5" << QStringList{"bill.pdf"};
    }
    // isFilterActive is expected to be true for every row, including a query of spaces only, which
    // still keeps every entry.
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        DashboardState s = sample();
        s._searchText = query;
        QVERIFY(s.isFilterActive());
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), expected);
    }

    // Status choices are labels that map onto raw status values, for example "Pending Review" to
    // pending_review. A label the menu does not offer leaves the list unfiltered. Category
    // matching is exact and case-sensitive.
    void filters_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("category exact") << "type"
                                        << "Lease" << QStringList{"lease.pdf"};
        QTest::newRow("category is case-sensitive") << "type"
                                                    << "lease" << QStringList{};
        QTest::newRow("status completed") << "status"
                                          << "Completed" << QStringList{"lease.pdf", "bill.pdf"};
        QTest::newRow("status pending") << "status"
                                        << "Pending Review" << QStringList{"scan.pdf"};
        QTest::newRow("status in queue") << "status"
                                         << "In Queue" << QStringList{"wait.pdf"};
        QTest::newRow("status not offered keeps all")
            << "status"
            << "Archived" << QStringList{"lease.pdf", "bill.pdf", "scan.pdf", "wait.pdf"};
        // The stored value " 12 Maple Rd " has spaces around it, and the choice still matches it
        // once both are trimmed.
        QTest::newRow("property compared trimmed") << "property"
                                                   << "12 Maple Rd" << QStringList{"lease.pdf"};
        // The property comes from "location" when scan.pdf has no property_address.
        QTest::newRow("property from location") << "property"
                                                << "Depot" << QStringList{"scan.pdf"};
        // The client comes from vendor_name when there is no client_name.
        QTest::newRow("client by fallback key") << "client"
                                                << "Acme Power" << QStringList{"bill.pdf"};
        QTest::newRow("high confidence") << "confidence"
                                         << "High (>=85%)" << QStringList{"lease.pdf"};
        QTest::newRow("good confidence") << "confidence"
                                         << "Good (75-84%)" << QStringList{"bill.pdf"};
        // 74.5 is not a whole number and counts as 0, and the inbox entry carries "0", so both
        // fall into the review band.
        QTest::newRow("review: decimals and queue count as 0")
            << "confidence"
            << "Review Needed (<75%)" << QStringList{"scan.pdf", "wait.pdf"};
    }
    // Each row sets exactly one selector, leaving the others at their defaults, so every row tests
    // one filter on its own.
    void filters() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        DashboardState s = sample();
        if (field == "type") s._selectedDocType = value;
        if (field == "status") s._selectedStatus = value;
        if (field == "property") s._selectedProperty = value;
        if (field == "client") s._selectedClient = value;
        if (field == "confidence") s._selectedConfidence = value;
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), expected);
    }

    // Each confidence band at its edges; a choice the menu does not offer keeps everything.
    void confidenceBandEdges_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("high") << "High (>=85%)" << QStringList{"85.pdf"};
        QTest::newRow("good") << "Good (75-84%)" << QStringList{"75.pdf", "84.pdf"};
        QTest::newRow("review") << "Review Needed (<75%)" << QStringList{"74.pdf"};
        QTest::newRow("not offered") << "Medium" << QStringList{"74.pdf", "75.pdf", "84.pdf", "85.pdf"};
    }
    // 75 is given as the string "75", and it falls in the same band as a numeric 75 would.
    void confidenceBandEdges() {
        QFETCH(QString, choice);
        QFETCH(QStringList, kept);
        DashboardState s = withHistory(R"([{"name": "74.pdf", "metadata": {"confidence_score": 74}},
            {"name": "75.pdf", "metadata": {"confidence_score": "75"}},
            {"name": "84.pdf", "metadata": {"confidence_score": 84}},
            {"name": "85.pdf", "metadata": {"confidence_score": 85}}])");
        s._selectedConfidence = choice;
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), kept);
    }

    // Builds the property and client choice lists from these records. Each list drops empty values
    // and merges values that are equal once trimmed. "All" is sorted in among the values.
    void choices() {
        DashboardState s = withHistory(R"([
            {"metadata": {"property_address": "b street", "client_name": " Zed "}},
            {"metadata": {"property_address": "Corrupted_File", "client_name": "Corrupted_File"}},
            {"metadata": {"property_address": "9 Elm", "client_name": ""}},
            {"metadata": {"property_address": " 9 Elm ", "address": "ignored"}},
            {"metadata": {"property_address": null, "address": "Alder", "vendor_name": "acme"}},
            {"metadata": {"property_address": "Extraction_Failed"}}])");
        // Sorted by character code: digits before "All", lower case after it.
        QCOMPARE(s._getUniqueProperties(s._getConsolidatedFiles()), (QStringList{"9 Elm", "Alder", "All", "b street"}));
        // Unlike the property list, the client list keeps "Corrupted_File". The empty client_name
        // is dropped, and vendor_name supplies "acme".
        QCOMPARE(s._getUniqueClients(s._getConsolidatedFiles()), (QStringList{"All", "Corrupted_File", "Zed", "acme"}));
        // A choice picked from the list finds its entries although the value had spaces.
        s._selectedClient = "Zed";
        // The one entry found is the record whose client is " Zed ".
        QCOMPARE(s._getFilteredFiles(s._getConsolidatedFiles()).size(), 1);
    }

    // One value spelled with underscores or spaces, in any case: search finds every
    // spelling, and the filter offers it once and matches them all.
    void spellingsOfOneValue_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("spaces") << "64 Beacon Hill";
        QTest::newRow("underscores") << "64_beacon_hill_blvd";
        QTest::newRow("repeated spaces") << "64  BEACON hill";
    }
    // Three addresses differ only in underscores, repeated spaces and case. The fourth, 65, is a
    // different value. Every query spelling finds the three, the choice list shows them once, and
    // that choice matches all three.
    void spellingsOfOneValue() {
        QFETCH(QString, query);
        DashboardState s = withHistory(R"([{"name": "u.pdf", "metadata": {"property_address": "64_Beacon_Hill_Blvd"}},
                                           {"name": "s.pdf", "metadata": {"property_address": "64 Beacon Hill Blvd"}},
                                           {"name": "d.pdf", "metadata": {"property_address": "64 beacon  hill blvd"}},
                                           {"name": "o.pdf", "metadata": {"property_address": "65 Beacon Hill Blvd"}}])");
        const QStringList same{"u.pdf", "s.pdf", "d.pdf"};
        s._searchText = query;
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), same);
        s._searchText.clear();
        QCOMPARE(s._getUniqueProperties(s._getConsolidatedFiles()),
                 (QStringList{"64 Beacon Hill Blvd", "65 Beacon Hill Blvd", "All"}));
        s._selectedProperty = "64 Beacon Hill Blvd";
        QCOMPARE(names(s._getFilteredFiles(s._getConsolidatedFiles())), same);
    }

    // The screen keeps the merge and the choices while their records stand: a keystroke
    // only filters, and any change to what they come from makes them again.
    void mergedFilesFollowTheRecords_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("remade");
        QTest::newRow("search, filters, view") << "filters" << false;
        QTest::newRow("new listing") << "listing" << true;
        QTest::newRow("record edited in place") << "edit" << true;
        QTest::newRow("inbox") << "inbox" << true;
        QTest::newRow("inbox folder") << "folder" << true;
        QTest::newRow("schema fields") << "schema" << true;
    }
    // refresh returns true when it remade the merge and the choice lists, and false when it kept
    // them. The first call builds them, and the second, with nothing changed, keeps them.
    void mergedFilesFollowTheRecords() {
        QFETCH(QString, change);
        QFETCH(bool, remade);
        DashboardState s = withHistory(R"([{"id": "a", "name": "a.pdf",
            "metadata": {"property_address": "1 Elm", "client_name": "Ann", "court": "High"}}])");
        s.applyWatcherStatus(J(R"({"incoming_details": [{"name": "w.pdf", "rel_path": "w.pdf"}]})"));
        MergedFiles merged;
        QVERIFY(merged.refresh(s));
        QVERIFY(!merged.refresh(s));
        if (change == "filters") {
            s._searchText = "elm";
            s._selectedStatus = "Completed";
            s._viewMode = "list";
        } else if (change == "listing") {
            s.applyHistory(R"({"files": [{"id": "b", "name": "b.pdf", "metadata": {"property_address": "2 Oak"}}]})");
        } else if (change == "edit") {
            // The record is edited in place, without any apply call, and refresh must still notice
            // it.
            s._historyFiles[0].name = "renamed.pdf";
        } else if (change == "inbox") {
            s.applyWatcherStatus(J(R"({"incoming_details": []})"));
        } else if (change == "folder") {
            // The inbox entry's routed path is built from the inbox folder, so a new folder must
            // remake the merge, as the check on the last entry below shows.
            s._incomingDir = "/elsewhere";
        } else if (change == "schema") {
            // The property choices follow the schema's primary key, so changing that key remakes
            // them.
            s._primaryFieldKey = "court";
        }
        QCOMPARE(merged.refresh(s), remade);
        // Whether kept or made again, they are what the state gives now.
        const QList<FileEntry> fresh = s._getConsolidatedFiles();
        QCOMPARE(names(merged.entries()), names(fresh));
        QCOMPARE(merged.entries().last().routedPath, fresh.last().routedPath);
        QCOMPARE(merged.properties(), s._getUniqueProperties(fresh));
        QCOMPARE(merged.clients(), s._getUniqueClients(fresh));
    }

    // Typing on, erasing, text matches arriving, another filter and new records: at every
    // step the memo's rows are those of a scan over all entries.
    void filterMemoKeepsTheFullScansRows() {
        const char* files = R"([
            {"id": "d1", "name": "maple_lease.pdf", "status": "completed", "metadata": {"document_type": "Lease"}},
            {"id": "d2", "name": "maple_bill.pdf", "status": "pending_review", "metadata": {"document_type": "Invoice"}},
            {"id": "d3", "name": "oak_map.pdf", "status": "completed", "metadata": {"document_type": "Lease"}},
            {"id": "d4", "name": "elm.pdf", "status": "completed", "metadata": {"document_type": "Receipt"}},
            {"id": "d5", "name": "mosaic.pdf", "status": "completed", "metadata": {"document_type": "Lease"}}])";
        DashboardState s = withHistory(files);
        QList<FileEntry> entries = s._getConsolidatedFiles();
        FilterMemo memo;
        // Each step applies a change, checks that a filter is active, and compares the memo's rows
        // with _getFilteredRows over all entries. Any stale reuse of earlier rows shows up as a
        // mismatch.
        const auto step = [&](const QString& what, const std::function<void()>& change) {
            change();
            QVERIFY2(s.isFilterActive(), qPrintable(what));
            QCOMPARE(memo.rows(s, entries), s._getFilteredRows(entries));
        };
        // These queries narrow, widen and return to earlier text, so any reuse of the previous
        // result is exercised both ways. The last query, " MAP ", also depends on trimming and
        // case.
        for (const char* q : {"m", "ma", "map", "ma", "m", "mo", "mos", "m", " MAP "})
            step(q, [&] { s._searchText = q; });
        // Page-text matches for "ma" add elm.pdf, whose metadata does not hold it.
        step("matches", [&] {
            s._searchText = "ma";
            s._textMatchQuery = "ma";
            // The page-text matches are keyed by document id, and they count only while
            // _textMatchQuery equals the search text.
            s._textMatches = {{"d4", 2}};
        });
        QVERIFY(names(s._getFilteredFiles(entries)).contains("elm.pdf"));
        for (const char* q : {"map", "ma", "m", "ma"}) step(q, [&] { s._searchText = q; });
        step("status", [&] { s._selectedStatus = "Completed"; });
        step("typed on", [&] { s._searchText = "map"; });
        // This step replaces the whole state and the entries list, so the memo must not reuse rows
        // computed from the old entries.
        step("new records", [&] {
            s = withHistory(R"([{"id": "d9", "name": "map_room.pdf", "status": "completed", "metadata": {}}])");
            s._searchText = "map";
            entries = s._getConsolidatedFiles();
        });
        QCOMPARE(names(s._getFilteredFiles(entries)), QStringList{"map_room.pdf"});
    }

    // The primary field is the first schema field that is not document_type or confidence_score,
    // or date in the second schema. Its label turns underscores into single spaces and capitalises
    // each word, so case__id becomes "Case Id".
    void schemaFields() {
        DashboardState s;
        s.applySchema(J(R"({"fields_to_extract": {"document_type": "", "confidence_score": "", "unit_number": ""}})"));
        QCOMPARE(s._primaryFieldKey, QString("unit_number"));
        QCOMPARE(s._primaryFieldLabel, QString("Unit Number"));
        // With no second field, the secondary key falls back to client_name, and industry falls
        // back to "Property Management".
        QCOMPARE(s._secondaryFieldKey, QString("client_name"));
        QCOMPARE(s._secondaryFieldLabel, QString("Client / Owner"));
        QCOMPARE(s._industry, QString("Property Management"));
        s.applySchema(J(R"({"industry": "Legal", "fields_to_extract": {"date": "", "case__id": "", "court": "",
                             "judge": ""}})"));
        QCOMPARE(s._primaryFieldLabel, QString("Case Id"));
        QCOMPARE(s._secondaryFieldKey, QString("court"));
        QCOMPARE(s._industry, QString("Legal"));

        // The property filter follows the schema's key first.
        DashboardState f = withHistory(R"([{"metadata": {"court": "High", "property_address": "x"}}])");
        f._primaryFieldKey = "court";
        QCOMPARE(f._getUniqueProperties(f._getConsolidatedFiles()), (QStringList{"All", "High"}));
    }

    // The colour bands are 85 and up, 75 to 84, 50 to 74, and below 50. Text that is not a whole
    // number, such as "88.5" or words, gets the muted colour.
    void confidenceColour_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("token");
        QTest::newRow("85") << "85" << int(ColorToken::Success);
        QTest::newRow("84") << "84" << int(ColorToken::Accent);
        QTest::newRow("75") << "75" << int(ColorToken::Accent);
        QTest::newRow("74") << "74" << int(ColorToken::Warning);
        QTest::newRow("50") << "50" << int(ColorToken::Warning);
        QTest::newRow("49") << "49" << int(ColorToken::Error);
        QTest::newRow("decimals") << "88.5" << int(ColorToken::TextMuted);
        QTest::newRow("words") << "n/a" << int(ColorToken::TextMuted);
    }
    void confidenceColour() {
        QFETCH(QString, value);
        QFETCH(int, token);
        QCOMPARE(int(DashboardState::_getConfidenceColor(value)), token);
    }

    // Menu text of up to 25 characters is kept as it is. Longer text is cut to 22 characters plus
    // "...", which is again 25 characters.
    void menuItems() {
        QCOMPARE(DashboardState::menuItemText(QString(25, 'a')), QString(25, 'a'));
        QCOMPARE(DashboardState::menuItemText(QString(26, 'a')), QString(22, 'a') + "...");
    }

    // The line cutting and event rules, each fed whole and one byte per network read.
    void eventStream_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("logs");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("streamError");
        // Rows with no watcher_status event expect the status a fresh state starts with.
        const QString idle = "idle";
        QTest::newRow("log event") << QByteArray("event: log\ndata: {\"type\":\"AI\",\"message\":\"m\"}\n\n")
                                   << QStringList{"log|{\"type\":\"AI\",\"message\":\"m\"}"} << 1 << idle << false;
        // An event with no name is still delivered, with an empty name, but it adds no log.
        QTest::newRow("no event line: ignored")
            << QByteArray("data: {\"message\":\"m\"}\n\n") << QStringList{"|{\"message\":\"m\"}"} << 0 << idle << false;
        // Two data lines are joined with a newline.
        QTest::newRow("two data lines joined") << QByteArray("event: log\ndata: {\"message\":\ndata: \"two\"}\n\n")
                                               << QStringList{"log|{\"message\":\n\"two\"}"} << 1 << idle << false;
        QTest::newRow("event: without a space, CR LF")
            << QByteArray("event:watcher_status\r\ndata:{\"status\":\"scanning\"}\r\n\r\n")
            << QStringList{"watcher_status|{\"status\":\"scanning\"}"} << 0 << "scanning" << false;
        // Lines may end in a bare CR. The comment line and the id and retry fields produce no
        // event.
        QTest::newRow("CR endings, comment, id and retry")
            << QByteArray(": keep-alive\rid: 7\rretry: 10\revent: log\rdata: {}\r\r") << QStringList{"log|{}"} << 1
            << idle << false;
        // A blank line with no data does not deliver the event yet, and the name "log" is kept for
        // the next data.
        QTest::newRow("name without data carries over")
            << QByteArray("event: log\n\ndata: {}\n\n") << QStringList{"log|{}"} << 1 << idle << false;
        // Data that is not a JSON object is still delivered as an event, but it changes no state.
        QTest::newRow("data not a JSON object")
            << QByteArray("event: documents_changed\ndata: refresh\n\nevent: log\ndata: [1]\n\n")
            << QStringList{"documents_changed|refresh", "log|[1]"} << 0 << idle << false;
        // The first event arrives, then the cutter stops, so the third event is never seen,
        // whatever the read size.
        QTest::newRow("malformed UTF-8 ends the stream")
            << QByteArray(
                   "event: log\ndata: {}\n\nevent: log\ndata: {\"message\":\"\xc3\x28\"}\n\nevent: log\ndata: {}\n\n")
            << QStringList{"log|{}"} << 1 << idle << true;
        // With reads of 1 or 3 bytes, the two-byte characters are cut across reads, so the cutter
        // must hold partial bytes until the rest arrives.
        QTest::newRow("UTF-8 split across reads")
            << QByteArray("event: log\ndata: {\"message\":\"d\xc3\xa9j\xc3\xa0 routed\"}\n\n")
            << QStringList{QString::fromUtf8("log|{\"message\":\"d\xc3\xa9j\xc3\xa0 routed\"}")} << 1 << idle << false;
    }
    // Runs each row with the whole input at once, then 1 byte per read, then 3, each on a fresh
    // state. QTEST compares against the named data columns.
    void eventStream() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        for (int step : {int(bytes.size()), 1, 3}) {
            DashboardState s;
            const StreamRun run = runStream(s, bytes, step);
            QCOMPARE(run.events, events);
            QTEST(int(s._systemLogs.size()), "logs");
            QTEST(s._watcherStatus, "status");
            QTEST(run.streamError, "streamError");
        }
    }

    // Checks what DashboardEvents::apply returns and writes for each event kind, including events
    // it must ignore.
    void eventEffects() {
        DashboardState s;
        s._incomingDir = "/inbox";
        auto apply = [&s](const char* name, const char* data) {
            return DashboardEvents::apply(
                name, data, {s._watcherActive, s._watcherStatus, s._watcherCurrentFile, s._incomingDir, s._systemLogs});
        };
        using DashboardEvents::Effect;
        // Only the fields present change; the same values again change nothing.
        auto o = apply("watcher_status", R"({"status": "processing", "current_file": null})");
        // A null current_file does not spoil the event: the status change still reports
        // WatcherChanged.
        QCOMPARE(o.effect, Effect::WatcherChanged);
        QVERIFY(!o.incomingDirChanged);
        QCOMPARE(s._watcherStatus, QString("processing"));
        QCOMPARE(s._incomingDir, QString("/inbox"));
        // These values equal the current ones, so the result is None.
        QCOMPARE(
            apply("watcher_status", R"({"status": "processing", "active": true, "incoming_dir": "/inbox"})").effect,
            Effect::None);
        // The inbox folder changes without a status change, and the flag reports it.
        o = apply("watcher_status", R"({"incoming_dir": "/other"})");
        QVERIFY(o.incomingDirChanged);
        // A field of the wrong type spoils the event: nothing changes.
        QCOMPARE(apply("watcher_status", R"({"status": "idle", "active": "no"})").effect, Effect::None);
        QCOMPARE(s._watcherStatus, QString("processing"));
        // Event names are matched with case, so "Watcher_Status" is ignored.
        QCOMPARE(apply("Watcher_Status", R"({"status": "idle"})").effect, Effect::None);
        // documents_changed reports DocumentsChanged only when its data is a JSON object.
        QCOMPARE(apply("documents_changed", R"({"count": 3, "names": ["a.pdf"]})").effect, Effect::DocumentsChanged);
        QCOMPARE(apply("documents_changed", "refresh").effect, Effect::None);

        // The log keeps its newest 100 once events arrive; a longer loaded log keeps its length.
        for (int i = 0; i < 105; ++i)
            QCOMPARE(apply("log", qPrintable(QString(R"({"message": "m%1"})").arg(i))).effect, Effect::LogAppended);
        // 105 events leave 100 entries, so m0 to m4 were dropped and m5 comes first. A log with no
        // type gets "INFO".
        QCOMPARE(s._systemLogs.size(), 100);
        QCOMPARE(s._systemLogs.first().message, QString("m5"));
        QCOMPARE(s._systemLogs.last().type, QString("INFO"));
        // A log longer than 100 is not cut down to 100 when one more event arrives.
        s._systemLogs = QList<LogEntry>(150);
        apply("log", "{}");
        QCOMPARE(s._systemLogs.size(), 150);
    }

    // Each row is a watcher state, and the expected output is the four-step strip, its three
    // chevrons and its subtitles.
    void pipeline_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("processed");
        QTest::addColumn<QString>("lastLog");
        // Per step "A" active, "D" done, "-" neither; then the three chevrons (1 lit).
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("chevrons");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("idle, nothing waiting") << true << "idle" << 0 << 0 << ""
                                               << "A---"
                                               << "000" << QStringList{"Monitoring", "Idle", "Idle", "Archives"};
        // With files queued and some processed while idle, the Watch step is both active and done,
        // the Route step is done, and the first chevron lights.
        QTest::newRow("idle, 3 queued, some filed") << true << "idle" << 3 << 5 << ""
                                                    << "B--D"
                                                    << "100" << QStringList{"Monitoring", "Idle", "Idle", "Archives"};
        QTest::newRow("scanning") << true << "scanning" << 2 << 0 << ""
                                  << "DA--"
                                  << "100" << QStringList{"Monitoring", "Scanning", "Idle", "Archives"};
        // When processing with an empty log, the third step is active with its inference subtitle.
        QTest::newRow("processing, empty log")
            << true << "processing" << 1 << 0 << ""
            << "DDA-"
            << "110" << QStringList{"Monitoring", "Idle", "Ollama inference", "Archives"};
        // A last log mentioning a route moves the active step to Route, with "Sorting file", and
        // lights all three chevrons.
        QTest::newRow("processing, routed") << true << "processing" << 1 << 3 << "Routed a.pdf to Lease"
                                            << "DDDA"
                                            << "111" << QStringList{"Monitoring", "Idle", "Idle", "Sorting file"};
        // When inactive, the strip is dark and the first subtitle is "Offline", even though the
        // last log says "ROUTED".
        QTest::newRow("paused") << false << "paused" << 4 << 9 << "ROUTED"
                                << "----"
                                << "000" << QStringList{"Offline", "Idle", "Idle", "Archives"};
    }
    // Builds the strip from the row's inputs, encodes each step and chevron as a letter or digit,
    // and compares the three strings and the step titles.
    void pipeline() {
        QFETCH(bool, active);
        QFETCH(QString, status);
        QFETCH(int, queued);
        QFETCH(int, processed);
        QFETCH(QString, lastLog);
        QFETCH(QString, steps);
        QFETCH(QString, chevrons);
        QFETCH(QStringList, subtitles);
        QList<LogEntry> logs;
        // Two log entries are built so that the routing text sits in the last one, which is the
        // entry the pipeline is expected to read.
        if (!lastLog.isEmpty()) logs = {{"t", "INFO", "first"}, {"t", "SUCCESS", lastLog}};
        const auto p = DashboardEvents::pipeline(active, status, queued, processed, logs);
        QString gotSteps;
        QStringList gotSubtitles;
        for (const auto& step : p.steps) {
            // A step that is both active and done encodes as "B", so the two flags are not treated
            // as exclusive.
            gotSteps += step.active && step.done ? 'B' : step.active ? 'A' : step.done ? 'D' : '-';
            gotSubtitles << step.subtitle;
        }
        QString gotChevrons;
        for (bool lit : p.chevronLit) gotChevrons += lit ? '1' : '0';
        QCOMPARE(gotSteps, steps);
        QCOMPARE(gotChevrons, chevrons);
        QCOMPARE(gotSubtitles, subtitles);
        QCOMPARE(p.steps[0].title, QString("1. Watch"));
        QCOMPARE(p.steps[3].title, QString("4. Route"));
    }

private:
    // Four entries: three archived, one waiting in the inbox.
    static DashboardState sample() {
        // The confidence scores take three forms: a number 92, the string "80" and the real 74.5.
        // The property address is padded with spaces, one metadata value is null, and the client
        // and property sit under fallback keys.
        DashboardState s = withHistory(R"([
            {"name": "lease.pdf", "status": "completed", "routed_path": "Archive/Leases/lease.pdf",
             "metadata": {"document_type": "Lease", "confidence_score": 92, "property_address": " 12 Maple Rd ",
                          "client_name": "Jane Roe", "note": null}},
            {"name": "bill.pdf", "status": "completed", "routed_path": "Archive/Bills/bill.pdf",
             "metadata": {"document_type": "Invoice", "confidence_score": "80", "vendor_name": "Acme Power",
                          "total_amount": 1250.5}},
            {"name": "scan.pdf", "status": "pending_review", "routed_path": "Manual_Review/scan.pdf",
             "metadata": {"document_type": "Receipt", "confidence_score": 74.5, "location": "Depot"}}])");
        // wait.pdf enters through the inbox, so it appears last with status in_queue and a score
        // of "0".
        s.applyWatcherStatus(J(R"({"incoming_details": [{"name": "wait.pdf"}]})"));
        return s;
    }
};

// Runs the tests with a core application only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestDashboardState)
#include "tst_dashboard_state.moc"
