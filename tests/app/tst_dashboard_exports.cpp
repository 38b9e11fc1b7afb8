// The Command Center's exports: the progress report byte for byte, the CSV export to a
// file or the clipboard with every failure notice, and saving a file so that a failed
// write leaves the old one intact.
#include "app_test_env.h"
#include "fake_backend.h"
#include "network_wait.h"
#include "task_wait.h"

#include "screens/dashboard/dashboard_exports.h"
#include "screens/dashboard/dashboard_screen.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "utils/file_saver_io.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Cells a spreadsheet must read back exactly: separators, quotes, line breaks, text
// that looks like a formula (already neutralised by the backend), and non-ASCII.
const QByteArray kCsv = "id,name,note\r\n"
                        "1,\"a,b.pdf\",\"say \"\"hi\"\"\"\r\n"
                        "2,\"line1\nline2\",'=SUM(A1:A2)\r\n"
                        "3,Ærø – ½.pdf,'-5+3\r\n";

// Returns the file's bytes, or a marker that matches no expected content when the file cannot be
// opened. A missing file therefore fails the comparison instead of passing as empty data.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// On failure, QVERIFY returns only from this helper, so the calling test keeps running. The file
// is closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each test builds a fresh window holding a CSV button and a DashboardExports bound to a default
// DashboardState. The file picker is routed to pickerAnswer and the clipboard is preset.
class TestDashboardExports final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    FakeBackend* fake = nullptr;
    // This parents the button and the exports object, so resetting it in cleanup destroys both.
    std::unique_ptr<QWidget> window;
    // The state the exports read. init resets it to defaults, so the clipboard report shows
    // initial values.
    DashboardState state;
    QPushButton* csvButton = nullptr;
    DashboardExports* exports = nullptr;
    // Every file-picker request the exports made, recorded by the handler set in init.
    QList<DialogSeam::FileRequest> pickerRequests;
    // The picker handler's answer. Empty means the user cancelled, which sends the CSV to the
    // clipboard.
    QStringList pickerAnswer;

    // The notice currently shown over the window, if any; the tests dereference it directly.
    std::optional<Notice> notice() const { return currentNotice(window.get()); }

private Q_SLOTS:
    void initTestCase() {
        // The report's time is local time: pin the zone so the expected texts hold anywhere.
        qputenv("TZ", "UTC");
        // tzset makes the C library reread TZ, so later local-time conversions in the process use
        // UTC.
        tzset();
    }
    void init() {
        fake = app.start();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        csvButton = new QPushButton(QStringLiteral("Export CSV"), window.get());
        window->show();
        state = DashboardState();
        exports = new DashboardExports(window.get(), state, csvButton);
        pickerRequests.clear();
        pickerAnswer.clear();
        DialogSeam::setFilePickerHandler([this](const DialogSeam::FileRequest& r) {
            pickerRequests << r;
            return pickerAnswer;
        });
        // A known clipboard text lets tests tell whether an export left the clipboard alone.
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void cleanup() {
        window.reset();
        app.stop();
    }

    // ---- progress report ----

    void reportTimestamp_data() {
        // The fraction has six digits when the microseconds are not whole milliseconds, and three
        // otherwise. So 123456 stays .123456, 120000 becomes .120, 7 becomes .000007 and zero
        // becomes .000.
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("with microseconds") << qint64(1765812811123456) << "2025-12-15 15:33:31.123456";
        QTest::newRow("whole milliseconds") << qint64(1765812811120000) << "2025-12-15 15:33:31.120";
        QTest::newRow("only microseconds") << qint64(1765812811000007) << "2025-12-15 15:33:31.000007";
        QTest::newRow("midnight, single digits") << qint64(1767225600000000) << "2026-01-01 00:00:00.000";
    }
    void reportTimestamp() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(DashboardReport::timestampText(system_clock::time_point(microseconds(micros))), text);
    }

    // Completion prints with one decimal, so 73.68 rounds to 73.7. Categories print in the order
    // given, zero counts included, or as a placeholder line when there are none.
    void reportText_data() {
        QTest::addColumn<double>("completion");
        QTest::addColumn<bool>("categories");
        QTest::addColumn<QString>("expected");
        const QString head = "=== Vellumar AI Document Ingestion Report ===\n"
                             "Generated At: 2025-12-15 15:33:31.123456\n"
                             "Monitored Folder: C:\\Users\\sam\\Inbox (3 subfolders watched)\n"
                             "--------------------------------------------------\n"
                             "Total Discovered Files: 57\n";
        const QString middle = "Pending Manual Review: 6\n"
                               "Incoming Queue: 9\n"
                               "Est. Time Saved: 210 minutes\n"
                               "--------------------------------------------------\n"
                               "Document Category Breakdown:\n";
        const QString tail = "==================================================\n";
        QTest::newRow("categories, 100 percent")
            << 100.0 << true
            << head + "Processed & Organized: 42 (100.0%)\n" + middle +
                   " - Lease Agreement: 14 document(s)\n - invoice: 0 document(s)\n" + tail;
        QTest::newRow("no categories, 42 percent")
            << 42.0 << false
            << head + "Processed & Organized: 42 (42.0%)\n" + middle + " - No categorized documents yet.\n" + tail;
        QTest::newRow("one decimal") << 73.68 << false
                                     << head + "Processed & Organized: 42 (73.7%)\n" + middle +
                                            " - No categorized documents yet.\n" + tail;
    }
    void reportText() {
        QFETCH(double, completion);
        QFETCH(bool, categories);
        QFETCH(QString, expected);
        DashboardState s;
        s._incomingDir = "C:\\Users\\sam\\Inbox";
        s._subfoldersWatched = 3;
        s._totalDiscovered = 57;
        s._totalDocsProcessed = 42;
        s._completionPercentage = completion;
        s._pendingManualReview = 6;
        s._incomingQueueCount = 9;
        s._timeSavedMinutes = 210;
        if (categories) s._docTypeCounts = {{"Lease Agreement", 14}, {"invoice", 0}};
        QCOMPARE(DashboardReport::progressReportText(s, "2025-12-15 15:33:31.123456"), expected);
    }

    void reportGoesToTheClipboard() {
        // The initial values before the first load make a report too.
        const auto before = system_clock::now();
        exports->_exportProgressReport();
        const QString text = QApplication::clipboard()->text();
        const QStringList lines = text.split('\n');
        // Thirteen lines, each ending in a line feed, split into 14 pieces, the last one empty.
        QCOMPARE(lines.size(), 14); // 13 lines, each ending in a line feed
        QVERIFY(text.endsWith(QString(50, '=') + "\n"));
        QCOMPARE(lines[2], QString("Monitored Folder: ./Incoming (0 subfolders watched)"));
        // With nothing loaded, the default completion still reads 100.0%.
        QCOMPARE(lines[5], QString("Processed & Organized: 0 (100.0%)"));
        QCOMPARE(lines[11], QString(" - No categorized documents yet."));
        // Generated now, in local time.
        const auto after = system_clock::now();
        const QString stamp = lines[1].mid(QString("Generated At: ").size());
        // Only the first 23 characters, up to the milliseconds, are parsed, since the format has
        // no field for six fractional digits.
        const QDateTime at = QDateTime::fromString(stamp.left(23), "yyyy-MM-dd HH:mm:ss.zzz");
        QVERIFY2(at.isValid(), qPrintable(stamp));
        const auto ms = [](system_clock::time_point t) {
            return duration_cast<milliseconds>(t.time_since_epoch()).count();
        };
        // Falling between two clock reads at millisecond precision shows the stamp is the current
        // time. Because TZ is UTC, it also shows that local time matches the epoch.
        QVERIFY(at.toMSecsSinceEpoch() >= ms(before) && at.toMSecsSinceEpoch() <= ms(after));
        QCOMPARE(notice()->text, QString("Processing progress report copied to clipboard"));
        QCOMPARE(notice()->colour, DesignTokens::success);
        QCOMPARE(notice()->ms, 3000);
        QCOMPARE(int(notice()->icon), int(KitIcons::kCheckCircle));
        // The report is built from local state, with no request to the backend.
        QVERIFY(fake->requests().empty());
    }

    // ---- CSV export ----

    void csvToChosenFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        // The old file is longer than the export, so a write that did not replace it fully would
        // leave trailing x bytes.
        writeFile(path, QByteArray(10000, 'x')); // longer than the export: nothing of it may remain
        pickerAnswer = {path};
        fake->on("GET", "/api/documents/export", {200, kCsv.toStdString(), "text/csv; charset=utf-8"});
        // replies.wait(1) below waits for the single export reply before anything is checked.
        ReplyWaiter replies;
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1));
        QCOMPARE(pickerRequests.size(), 1);
        QCOMPARE(pickerRequests[0].kind, DialogSeam::FileKind::SaveFile);
        QCOMPARE(pickerRequests[0].caption, QString("Export Document Metadata CSV"));
        // The picker's directory field carries the suggested file name.
        QCOMPARE(pickerRequests[0].directory, QString("vellumar_metadata_export.csv"));
        // There is one filter only, for CSV files; no ;; separates further filters.
        QVERIFY(pickerRequests[0].filter.contains("*.csv") && !pickerRequests[0].filter.contains(";;"));
        QCOMPARE(readAll(path), kCsv);
        // Only the chosen file is in the folder, so any temporary file used while saving was
        // removed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.csv"}); // no temporary left
        QCOMPARE(notice()->text, "Exported metadata CSV to " + path);
        QCOMPARE(notice()->colour, DesignTokens::success);
        // The clipboard is untouched when a file is chosen, and the button is enabled again once
        // the export ends.
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        QVERIFY(csvButton->isEnabled());
    }

    // A name typed without an extension is saved with ".csv"; a file that name would
    // replace is only replaced once the user agrees, else the picker opens again.
    void csvFileNameGetsItsExtension_data() {
        QTest::addColumn<QStringList>("typed");    // the picker's answer each time it opens
        QTest::addColumn<QStringList>("existing"); // files there before, each holding "old"
        QTest::addColumn<QList<int>>("answers");   // to "Replace File?", in turn
        QTest::addColumn<QString>("saved");        // the file that gets the export
        // A bare name gains .csv, and a typed .csv name over an existing file is saved without a
        // question. Other extensions are kept. An existing file named report is never the target,
        // since the save goes to report.csv.
        QTest::newRow("no extension") << QStringList{"report"} << QStringList{} << QList<int>{} << "report.csv";
        QTest::newRow("extension typed") << QStringList{"report.csv"} << QStringList{"report.csv"} << QList<int>{}
                                         << "report.csv";
        QTest::newRow("other extension kept")
            << QStringList{"notes.txt"} << QStringList{} << QList<int>{} << "notes.txt";
        QTest::newRow("file without extension left alone")
            << QStringList{"report"} << QStringList{"report"} << QList<int>{} << "report.csv";
        QTest::newRow("existing file, replaced")
            << QStringList{"report"} << QStringList{"report.csv"} << QList<int>{QDialog::Accepted} << "report.csv";
        QTest::newRow("existing file kept, another name chosen")
            << QStringList{"report", "report 2"} << QStringList{"report.csv"} << QList<int>{QDialog::Rejected}
            << "report 2.csv";
    }
    void csvFileNameGetsItsExtension() {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, existing);
        QFETCH(QList<int>, answers);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        for (const QString& name : existing) writeFile(dir.filePath(name), "old");
        QStringList suggested;
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            suggested << r.directory;
            // Each time the picker opens it takes the next typed name. Once they run out, it
            // answers with nothing, as a cancel would.
            return typed.isEmpty() ? QStringList{} : QStringList{dir.filePath(typed.takeFirst())};
        });
        QStringList asked;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            asked << d->findChild<QLabel*>("replace_file_text")->text();
            // Questions with no scripted answer are rejected.
            return answers.isEmpty() ? int(QDialog::Rejected) : answers.takeFirst();
        });
        fake->on("GET", "/api/documents/export", {200, kCsv.toStdString(), "text/csv; charset=utf-8"});
        ReplyWaiter replies;
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1));
        QVERIFY(typed.isEmpty() && answers.isEmpty()); // every picker and question was answered
        QCOMPARE(readAll(dir.filePath(saved)), kCsv);
        // Files the export did not target must keep their old contents.
        for (const QString& name : existing)
            if (name != saved) QCOMPARE(readAll(dir.filePath(name)), QByteArray("old"));
        QCOMPARE(notice()->text, "Exported metadata CSV to " + dir.filePath(saved));
        // The question names the file; a second picker starts from the name the user kept.
        for (const QString& text : asked)
            QVERIFY2(text.startsWith("\"report.csv\" already exists in "), qPrintable(text));
        // The second picker is offered the full path of the name the user declined to replace,
        // with .csv already added.
        if (suggested.size() > 1) QCOMPARE(suggested[1], dir.filePath("report.csv"));
    }

    // The picker answer is empty from init, so the user cancelled and the CSV is copied instead.
    // Its notice lasts longer than the 3000 ms of the report notice.
    void csvCancelledGoesToClipboard() {
        fake->on("GET", "/api/documents/export", {200, kCsv.toStdString(), "text/csv; charset=utf-8"});
        ReplyWaiter replies;
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1));
        QCOMPARE(pickerRequests.size(), 1);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(kCsv));
        QCOMPARE(notice()->text, QString("Metadata CSV copied to clipboard"));
        QCOMPARE(notice()->ms, 4000);
    }

    void csvFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("chooseUnwritable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pickerShown");
        // A refused request never reaches the picker. A body that is not UTF-8 is rejected only
        // after a cancelled picker, when the clipboard would need text. A folder that does not
        // exist makes the write fail.
        QTest::newRow("refused with detail") << 500 << QByteArray(R"({"detail": "export broke"})") << false
                                             << "CSV export failed: export broke" << false;
        QTest::newRow("refused without detail")
            << 503 << QByteArray("busy") << false << "CSV export failed: Request failed (HTTP 503)" << false;
        QTest::newRow("not UTF-8, no file chosen")
            << 200 << QByteArray("id\r\n\xff\xfe\r\n") << false
            << "CSV export failed: The exported CSV is not valid UTF-8 text." << true;
        // Only the prefix is compared; the rest of the message names the path and the system's
        // reason.
        QTest::newRow("folder missing") << 200 << kCsv << true << "CSV export failed: Cannot write " << true;
    }
    void csvFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, chooseUnwritable);
        QFETCH(QString, text);
        QFETCH(bool, pickerShown);
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/export.csv");
        if (chooseUnwritable) pickerAnswer = {path};
        fake->on("GET", "/api/documents/export", {status, body.toStdString(), "application/json"});
        ReplyWaiter replies;
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1));
        QCOMPARE(pickerRequests.size(), pickerShown ? 1 : 0);
        QVERIFY2(notice()->text.startsWith(text), qPrintable(notice()->text));
        QCOMPARE(notice()->colour, DesignTokens::error);
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        // No file may appear under the missing folder.
        QVERIFY(!QFile::exists(path));
        QVERIFY(csvButton->isEnabled());
    }

    void csvExportRunsOnceAtATime() {
        // The 100 ms delay keeps the first export in flight while the second call is made.
        fake->on("GET", "/api/documents/export", FakeBackend::Reply{200, "id\r\n", "text/csv"}.withDelay(100ms));
        ReplyWaiter replies;
        exports->_exportCsvMetadata();
        // The button is disabled while an export runs. The second call made meanwhile is ignored,
        // giving one request and one picker.
        QVERIFY(!csvButton->isEnabled());
        exports->_exportCsvMetadata();
        QVERIFY(replies.wait(1));
        QCOMPARE(fake->requests().size(), size_t(1));
        QCOMPARE(pickerRequests.size(), 1);
        QVERIFY(csvButton->isEnabled());
    }

    void dashboardButtonsExport() {
        DashboardScreen s(nullptr, false);
        s.resize(1200, 800);
        s.show();
        // The state is changed after the screen is built, so the report must read it when the
        // button is clicked; it then contains 5.
        s.state()._totalDiscovered = 5;
        auto* summary = s.findChild<QPushButton*>("export_summary_button");
        auto* csv = s.findChild<QPushButton*>("export_csv_button");
        QVERIFY(summary->isEnabled() && csv->isEnabled());
        summary->click();
        QVERIFY(QApplication::clipboard()->text().contains("Total Discovered Files: 5\n"));
        fake->on("GET", "/api/documents/export", {200, "id\r\n", "text/csv"});
        ReplyWaiter replies;
        csv->click();
        QVERIFY(replies.wait(1));
        // The picker handler from init answers nothing, so the screen's CSV button ends on the
        // clipboard path.
        QCOMPARE(currentNotice(&s)->text, QString("Metadata CSV copied to clipboard"));
    }

    // ---- saving a file ----

    void saveReplacesAndCreates() {
        QTemporaryDir dir;
        const QString existing = dir.filePath("old.csv");
        writeFile(existing, "old contents that are longer than the new ones");
        // waitForTask runs the save to completion; replacing a longer file must leave only the new
        // bytes.
        QVERIFY(waitForTask(saveBytesToFile(existing, "new")));
        QCOMPARE(readAll(existing), QByteArray("new"));
        const QString fresh = dir.filePath("fresh.csv");
        // An empty payload still creates the file, with size zero.
        QVERIFY(waitForTask(saveBytesToFile(fresh, QByteArray())));
        QVERIFY(QFile::exists(fresh));
        QCOMPARE(QFileInfo(fresh).size(), 0);
        // Exactly the two targets remain, with no temporary files.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"fresh.csv", "old.csv"}));
    }

    void failedSaveKeepsTheOldFile() {
#ifdef Q_OS_UNIX
        // A file-size limit makes the write fail part way, as a full disk would (root too).
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        writeFile(path, "old");
        // The current limit is kept so it can be restored after the write.
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process.
        // Ignoring it turns the overrun into a failed write instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // A 4096-byte limit against a 64 KiB payload makes the write fail part way through.
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString message;
        try {
            // The failing save is expected to throw FileSaveError, and its message is captured for
            // the check below.
            waitForTask(saveBytesToFile(path, QByteArray(64 * 1024, 'n')));
        } catch (const FileSaveError& e) {
            message = QString::fromUtf8(e.what());
        }
        // The limit is restored before any check, so a failing QVERIFY cannot leave it in place
        // for the rest of the run.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        // The message names the path in native separators, followed by the system's reason.
        QVERIFY2(message.startsWith("Cannot write " + QDir::toNativeSeparators(path) + ": "), qPrintable(message));
        // The old bytes survive the failed write, and no leftover file sits beside them.
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.csv"});
#else
        // Platforms without POSIX resource limits skip the test.
        QSKIP("needs a file-size limit");
#endif
    }
};

QTEST_MAIN(TestDashboardExports)
#include "tst_dashboard_exports.moc"
