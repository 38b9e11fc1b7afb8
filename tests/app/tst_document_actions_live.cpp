// Document actions and the CSV export against the real backend program on a private port
// and data folder: delete with and without the file, re-process, re-process of a file
// moved away meanwhile, and an exported CSV with awkward cells read back by Python's
// csv module.
#include "fake_backend.h" // freeLoopbackPort
#include "network_wait.h"
#include "pdf_fixtures.h"
#include "task_wait.h"

#include "screens/dashboard/dashboard_exports.h"
#include "screens/dashboard/document_actions.h"
#include "services/api_client.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {
// The JSON object of a 200; any other answer ends the test function with its failure text.
ordered_json objectOf(const ApiReply& reply) {
    // A missing object throws with the reply's failure text as its message, so the test log shows
    // the backend's reason and not a bare lookup error.
    const std::optional<ordered_json> object = reply.object();
    if (!object) throw std::runtime_error(reply.failure().toStdString());
    return *object;
}
} // namespace

// All test functions share one real backend process and one data folder, both set up once in
// initTestCase. Each function uses a different one of the four filed PDFs, so a delete or move in
// one test cannot change another's document. exportedCsvReadsBack files a fifth document of its
// own.
class TestDocumentActionsLive final : public QObject {
    Q_OBJECT

    QTemporaryDir data;
    // Kept as a member so cleanupTestCase can stop the process that initTestCase started.
    QProcess backend;
    // A new window is built in init and destroyed in cleanup, so each test function starts with an
    // empty screen and no leftover notice.
    std::unique_ptr<QWidget> window;
    // Rebuilt against the new window in every init, so no callback count or dialog state carries
    // from one test function into the next.
    DocumentActions* actions = nullptr;
    // Left at its default; only the CSV export test uses it, by passing it to DashboardExports.
    DashboardState state;
    // Counts calls of the refresh callback given to DocumentActions. A successful action leaves it
    // at 1; a failed one leaves it where it was.
    int refreshes = 0;

    // Read only after the action's request has finished, because the notice is posted when the
    // answer arrives.
    std::optional<Notice> notice() const { return currentNotice(window.get()); }

    // The archive's documents, by name.
    std::map<std::string, ordered_json> documents() {
        // The browse is recursive, so documents filed into subfolders are listed too. A non-200
        // answer throws through objectOf.
        const ordered_json listing =
            objectOf(waitForTask(ApiClient::call("GET", "/api/organized/browse?recursive=true")));
        // Keyed by name: if two entries share a name, the later one in the listing wins. The
        // fixture's names are distinct, so that never happens here.
        std::map<std::string, ordered_json> byName;
        for (const auto& d : listing.at("files")) byName[d.at("name").get<std::string>()] = d;
        return byName;
    }

    // Opens the details of `doc` and presses `detailsButton`, then `confirmButton` in the
    // confirmation if one opens; waits for the one request that follows.
    void act(const ordered_json& doc, const char* detailsButton, const char* confirmButton = nullptr) {
        // The handler captures the button names by reference; it is reset at the end of act,
        // before those arguments go out of scope. Any dialog that is not the details dialog counts
        // as the confirmation.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            d->show();
            if (d->objectName() == "document_details_dialog") d->findChild<QPushButton*>(detailsButton)->click();
            else if (confirmButton) d->findChild<QPushButton*>(confirmButton)->click();
            // Returns whatever result the click left on the dialog, and the calling code acts on
            // that result.
            return d->result();
        });
        // Created before the dialog opens, so the reply of the request that the action starts
        // cannot finish unseen.
        ReplyWaiter replies;
        // The details dialog is opened directly through the private entry point. Everything after
        // that runs inside the handler above.
        actions->_showDetailsDialog(DocumentDetails::fromRecord(doc));
        // Waits for exactly one reply, up to 60 s. For re-process there is no confirmation, so the
        // details button alone starts the request.
        QVERIFY(replies.wait(1, 60000));
        // Skipped when the QVERIFY above fails and returns early; cleanup resets the seam anyway.
        DialogSeam::reset();
    }

private Q_SLOTS:
    void initTestCase() {
        // VELLUMAR_TEST_BIN_DIR comes from the build. Without the backend binary, the whole test
        // case is skipped rather than failed.
        const QString program = QStringLiteral(VELLUMAR_TEST_BIN_DIR "/vellumar_backend");
        if (!QFile::exists(program)) QSKIP("vellumar_backend is not built");
        // Uses a free loopback port and the temporary data folder, so the run never touches a real
        // archive or a running instance.
        const int port = freeLoopbackPort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This environment differs from the test's own only in these two variables.
        env.remove("VELLUMAR_API_TOKEN");
        env.insert("VELLUMAR_PARENT_PID", QString::number(QCoreApplication::applicationPid()));
        backend.setProcessEnvironment(env);
        // Merged channels let the startup line be found whether the backend prints it on stdout or
        // stderr.
        backend.setProcessChannelMode(QProcess::MergedChannels);
        backend.start(program, {"--port", QString::number(port), "--data-dir", data.path()});
        QVERIFY(backend.waitForStarted());
        QByteArray output;
        // Output is accumulated until the startup line appears. Each wait may take up to 20 s, and
        // on timeout the failure message carries everything printed so far.
        while (!output.contains("Application startup complete.")) {
            QVERIFY2(backend.waitForReadyRead(20000), output.constData());
            output += backend.readAll();
        }
        // The base URL must point at the new port before the first ApiClient call below.
        AppConstants::resetForTesting();
        AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(port));

        // Four PDFs into the inbox, filed at once.
        const ordered_json status = objectOf(waitForTask(ApiClient::call("GET", "/api/watcher/status")));
        // The inbox comes from the backend's own watcher status. A relative path is resolved
        // against the data folder on the next line.
        QDir inbox(status.at("incoming_dir").get<std::string>().c_str());
        if (inbox.isRelative()) inbox.setPath(data.filePath(inbox.path()));
        // Creates the inbox and any missing parents; the call succeeds if the folder already
        // exists.
        QVERIFY(inbox.mkpath("."));
        // Each PDF is used by exactly one test function, as its name suggests.
        for (const char* name : {"keep_file.pdf", "drop_file.pdf", "again.pdf", "moved.pdf"})
            QVERIFY(writeTextPdf(inbox.filePath(name).toStdString(),
                                 {std::string("Invoice for ") + name + "\nTotal amount: $120.00\nDate: 2026-11-02"}));
        // A 60 s request timeout and a 60 s wait. The answer is discarded; objectOf only turns a
        // non-200 into a failure.
        objectOf(
            waitForTask(ApiClient::call("POST", "/api/watcher/scan", std::nullopt, std::chrono::seconds(60)), 60000));
        // Polls with a full browse request until exactly four documents are listed, or until 30 s
        // pass.
        QTRY_COMPARE_WITH_TIMEOUT(int(documents().size()), 4, 30000);
    }
    void cleanupTestCase() {
        // Sends terminate first and allows 10 s, then kills. The last wait collects the killed
        // process.
        if (backend.state() != QProcess::NotRunning) {
            backend.terminate();
            if (!backend.waitForFinished(10000)) backend.kill();
            backend.waitForFinished(5000);
        }
        // Clears the test base URL so nothing after this test case reaches the stopped port.
        AppConstants::resetForTesting();
    }
    void init() {
        // Shown and sized so dialogs and notices have a visible parent to appear on.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        refreshes = 0;
        // The lambda captures this, so it counts into this test's refreshes.
        actions = new DocumentActions(window.get(), [this] { ++refreshes; });
    }
    void cleanup() {
        // Resets the seam handlers that a failed act left behind, and the file picker handler of
        // the CSV test, which that test never resets itself.
        DialogSeam::reset();
        window.reset();
    }

    void deleteEntryOnlyKeepsTheFile() {
        const ordered_json doc = documents().at("keep_file.pdf");
        const QString file = QString::fromStdString(doc.at("absolute_path").get<std::string>());
        QVERIFY(QFile::exists(file));
        // Goes details, then delete, then "entry only" in the confirmation.
        act(doc, "details_delete_button", "delete_entry_only_button");
        QCOMPARE(notice()->text, QString("Document entry removed from history."));
        QCOMPARE(refreshes, 1);
        // count is used instead of at, because at would throw for the removed entry.
        QVERIFY(!documents().count("keep_file.pdf"));
        // The archived file itself must still exist on disk.
        QVERIFY(QFile::exists(file));
    }

    void deleteWithFileRemovesIt() {
        const ordered_json doc = documents().at("drop_file.pdf");
        const QString file = QString::fromStdString(doc.at("absolute_path").get<std::string>());
        act(doc, "details_delete_button", "delete_with_file_button");
        QCOMPARE(notice()->text, QString("Document entry and physical file deleted successfully."));
        QVERIFY(!documents().count("drop_file.pdf"));
        // Here the physical file must be gone as well as the entry.
        QVERIFY(!QFile::exists(file));
        // The same entry again (a stale dialog): the backend's reason, nothing reloaded.
        act(doc, "details_delete_button", "delete_entry_only_button");
        // Only the prefix is fixed, since the backend supplies the rest. The failure message shows
        // the whole text.
        QVERIFY2(notice()->text.startsWith("Delete failed: Exception: Document "), qPrintable(notice()->text));
        QCOMPARE(refreshes, 1);
    }

    void reprocess() {
        const ordered_json doc = documents().at("again.pdf");
        act(doc, "details_reprocess_button");
        // The status is read from a fresh listing after the re-process, so the notice must match
        // whatever status the backend gave.
        const QString status = QString::fromStdString(documents().at("again.pdf").at("status").get<std::string>());
        QCOMPARE(notice()->text, "Re-processed file (status: " + status + ")");
        // The progress dialog must be gone once the answer has been handled.
        QVERIFY(!actions->progressDialog());
        QCOMPARE(refreshes, 1);
    }

    void reprocessOfAFileMovedAway() {
        const ordered_json doc = documents().at("moved.pdf");
        const QString file = QString::fromStdString(doc.at("absolute_path").get<std::string>());
        // Moves the file to the root of the data folder, outside the archive, while its entry
        // stays listed.
        QVERIFY(QFile::rename(file, data.filePath("elsewhere.pdf")));
        act(doc, "details_reprocess_button");
        QCOMPARE(notice()->text,
                 QString("Reprocess failed: Exception: The file of moved.pdf is no longer in the archive."));
        QVERIFY(!actions->progressDialog());
        // A failed re-process triggers no refresh.
        QCOMPARE(refreshes, 0);
        // The entry survives the failed re-process.
        QVERIFY(documents().count("moved.pdf"));
    }

    void exportedCsvReadsBack() {
        // A document with awkward values, filed the way the Dropzone files one.
        ApiClient::UploadFile upload;
        // Uploaded through /api/extract, as the Dropzone uploads a dropped file.
        upload.fileName = "cells.pdf";
        upload.contentType = "application/pdf";
        upload.bytes = QByteArray::fromStdString(textPdfBytes({"Receipt\nTotal: $9.99"}));
        const ApiReply staged = waitForTask(ApiClient::sendFile("/api/extract", upload));
        QVERIFY2(staged.ok(), qPrintable(staged.errorText));
        // Each cell tests one CSV hazard: embedded quote, comma and newline; a leading =, +, - or
        // @; and a negative number.
        const ordered_json cells = {{"notes", "say \"hi\", then\nleave"},
                                    {"formula", "=HYPERLINK(\"http://x\",\"y\")"},
                                    {"plus", "+1 555 0100"},
                                    {"minus", "-2+3*cmd"},
                                    {"amount", "-12.50"},
                                    {"at", "@handle"},
                                    {"name_with_comma", "Roe, Jane"}};
        ordered_json metadata = {{"document_type", "receipt"}, {"confidence_score", 95}};
        // ordered_json keeps insertion order, so the awkward cells follow document_type and
        // confidence_score in the route body.
        for (const auto& [k, v] : cells.items()) metadata[k] = v;
        // The name the backend staged the upload under, which route needs to find the upload.
        const std::string filename = staged.json()->at("filename").get<std::string>();
        const ordered_json routed = objectOf(waitForTask(
            ApiClient::call("POST", "/api/route", ordered_json{{"filename", filename}, {"metadata", metadata}},
                            std::chrono::seconds(60))));
        // The filed name is what picks this document's row in the export.
        const std::string name = routed.at("document").at("name").get<std::string>();

        QTemporaryDir out;
        const QString path = out.filePath("export.csv");
        // The picker answers with the path at once, so no real dialog opens.
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest&) { return QStringList{path}; });
        // The export is counted as finished when this button is enabled again.
        auto* button = new QPushButton(window.get());
        auto* exports = new DashboardExports(window.get(), state, button);
        ReplyWaiter replies;
        // One request is expected: the metadata the export writes.
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1, 30000));
        // QTRY_VERIFY polls with its default timeout until the export re-enables the button.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(notice()->text, "Exported metadata CSV to " + path);

        const QString python = QStandardPaths::findExecutable("python3");
        // Skipped only after the C++ side of the export has already been checked.
        if (python.isEmpty()) QSKIP("python3 is not installed");
        QProcess reader;
        // newline='' lets the csv module keep the newline inside the quoted notes cell within one
        // record. The script prints the rows for this name as JSON.
        reader.start(python, {"-c",
                              "import csv, json, sys\n"
                              "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                              "print(json.dumps([r for r in rows if r['name'] == sys.argv[2]]))",
                              path, QString::fromStdString(name)});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const ordered_json rows = ordered_json::parse(reader.readAllStandardOutput().toStdString());
        // Exactly one row may carry the filed name.
        QCOMPARE(int(rows.size()), 1);
        const ordered_json& row = rows[0];
        // Text cells and plain numbers come back exactly; cells a spreadsheet would run as
        // formulas come back as text behind an apostrophe.
        QCOMPARE(row.at("notes"), cells.at("notes"));
        QCOMPARE(row.at("name_with_comma"), cells.at("name_with_comma"));
        QCOMPARE(row.at("amount"), cells.at("amount"));
        // Cells a spreadsheet would treat as formulas come back with an apostrophe in front. For
        // example, "-2+3*cmd" comes back as "'-2+3*cmd", while "-12.50" above comes back
        // unchanged.
        for (const char* key : {"formula", "plus", "minus", "at"})
            QCOMPARE(row.at(key).get<std::string>(), "'" + cells.at(key).get<std::string>());
    }
};

QTEST_MAIN(TestDocumentActionsLive)
#include "tst_document_actions_live.moc"
