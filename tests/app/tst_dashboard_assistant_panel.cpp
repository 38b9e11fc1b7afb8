// The assistant panel docked in the dashboard: the watcher status line, the prompts, the
// latest-event card with its folder preview, opening files and citations, and its chat.
#include "app_test_env.h"
#include "fake_backend.h"

#include "screens/dashboard/dashboard_assistant_panel.h"
#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/chat_views.h"
#include "widgets/dialog_seam.h"

#include <QDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;
using Panel = DashboardAssistantPanel;

namespace {

// Builds a completed file row whose id and name are both the given name. Other fields keep
// FileEntry's defaults, so tests that compare whole entries set the rest themselves.
FileEntry entry(const QString& name, const QString& subfolder) {
    FileEntry e;
    e.id = name;
    e.name = name;
    e.status = QStringLiteral("completed");
    e.subfolder = subfolder;
    return e;
}

// Builds an organize success line ending in the arrow and a destination path. The panel reads the
// folder and the file name from that path, and the fixed time is checked as the card's timestamp.
LogEntry organized(const QString& path) {
    return {QStringLiteral("10:42:07"), QStringLiteral("SUCCESS"),
            QStringLiteral("Successfully organized scan_17.pdf -> ") + path};
}

// Collects the labels of the folder preview's file rows by object-name prefix, which also catches
// folder_preview_file_current. The row expectations depend on the order findChildren returns them
// in.
QStringList rowNames(QWidget* panel) {
    QStringList names;
    for (auto* row : panel->findChildren<QAbstractButton*>()) {
        if (row->objectName().startsWith(QLatin1String("folder_preview_file"))) names << row->text();
    }
    return names;
}

} // namespace

class TestDashboardAssistantPanel final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // This is the fake server handed out by app.start in init; it is only used between init and
    // cleanup.
    FakeBackend* fake = nullptr;

    // The panel is sized to its own width and shown, so isVisible checks mean something. The
    // unique_ptr destroys it when the test function ends.
    std::unique_ptr<Panel> makePanel() {
        auto p = std::make_unique<Panel>();
        p->resize(Panel::kWidth, 800);
        p->show();
        return p;
    }

private Q_SLOTS:
    void init() { fake = app.start(); }
    void cleanup() { app.stop(); }

    // There is one row per status word: paused is muted, and scanning and processing use the
    // primary ink. Processing without a file falls back to a generic label. Matching is
    // case-sensitive, so Paused lands in the default monitoring case like idle.
    void statusLine_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("paused") << "paused"
                                << ""
                                << "Watcher paused" << DesignTokens::textMuted;
        QTest::newRow("scanning") << "scanning"
                                  << ""
                                  << "Scanning folders" << DesignTokens::primaryInk;
        QTest::newRow("processing") << "processing"
                                    << "lease.pdf"
                                    << "Extracting: lease.pdf" << DesignTokens::primaryInk;
        QTest::newRow("processing, no file") << "processing"
                                             << ""
                                             << "Extracting: PDF document" << DesignTokens::primaryInk;
        QTest::newRow("Paused is not paused") << "Paused"
                                              << ""
                                              << "Monitoring folders" << DesignTokens::success;
        QTest::newRow("idle") << "idle"
                              << ""
                              << "Monitoring folders" << DesignTokens::success;
    }
    void statusLine() {
        QFETCH(QString, status);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        auto p = makePanel();
        // The four inputs are status, current file, latest log entry and industry; the second
        // argument is the file list, empty here.
        p->setInputs({status, file, std::nullopt, QString()}, {});
        QCOMPARE(p->findChild<ThemedText*>("panel_status")->text(), text);
        QCOMPARE(p->findChild<ColorDot*>("panel_status_dot")->color(), colour);
    }

    // Healthcare Accounting gets the accounting prompts even though it also names healthcare, and
    // lower-case health care gets the health prompts. An empty or unrecognised industry gets the
    // general set.
    void prompts_data() {
        QTest::addColumn<QString>("industry");
        QTest::addColumn<QString>("first");
        QTest::newRow("legal") << "Legal"
                               << "Summarize active contracts and NDAs.";
        QTest::newRow("accounting") << "Healthcare Accounting"
                                    << "What is the total billed across all receipts?";
        QTest::newRow("health") << "health care"
                                << "List clinical referrals and lab reports.";
        QTest::newRow("empty") << ""
                               << "Summarize recent invoices and total billed.";
        QTest::newRow("other") << "Real Estate"
                               << "Summarize recent invoices and total billed.";
    }
    void prompts() {
        QFETCH(QString, industry);
        QFETCH(QString, first);
        auto p = makePanel();
        p->setInputs({"idle", "", std::nullopt, industry}, {});
        const auto chips = p->findChildren<ChipButton*>("panel_prompt");
        // Every industry yields exactly four chips; only the first chip's text tells the sets
        // apart.
        QCOMPARE(chips.size(), 4);
        QCOMPARE(chips.first()->text(), first);
    }

    // The path forms cover backslashes, slashes and a path with a single folder, and the file
    // subfolders use other letter cases than the event path.
    void folderPreview_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("matching");    // entries of the folder in `files`
        QTest::addColumn<bool>("fileListed"); // a.pdf is already among them
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("more"); // empty: no extra line
        const QString win = "C:\\Archive\\Organized_Archives\\Invoices\\a.pdf";
        // When a.pdf is not among the files, an entry for it is put first. When it is already
        // listed, the rows keep the files' own order.
        QTest::newRow("new file first") << win << 2 << false << QStringList{"a.pdf", "f0.pdf", "f1.pdf"} << "";
        QTest::newRow("already listed") << win << 2 << true << QStringList{"f0.pdf", "a.pdf", "f1.pdf"} << "";
        // Four matches plus a.pdf make five files. Three rows are shown and the other 5 - 3 = 2
        // are counted on the extra line.
        QTest::newRow("five files") << "/srv/Organized_Archives/Invoices/a.pdf" << 4 << true
                                    << QStringList{"f0.pdf", "a.pdf", "f1.pdf"} << "+ 2 more files in explorer";
        // Two matches plus the added a.pdf fill exactly three rows, so no extra line appears.
        QTest::newRow("exactly three") << "Invoices/a.pdf" << 2 << false << QStringList{"a.pdf", "f0.pdf", "f1.pdf"}
                                       << "";
    }
    void folderPreview() {
        QFETCH(QString, path);
        QFETCH(int, matching);
        QFETCH(bool, fileListed);
        QFETCH(QStringList, rows);
        QFETCH(QString, more);
        // other.pdf sits in another subfolder and must never be listed. The matches alternate
        // INVOICES and invoices, and both must be listed against the event's Invoices.
        QList<FileEntry> files{entry("other.pdf", "Leases")};
        for (int i = 0; i < matching; ++i)
            files.append(entry(QStringLiteral("f%1.pdf").arg(i), i % 2 ? "INVOICES" : "invoices"));
        // Index 2 puts a.pdf between f0 and f1, which is why the listed rows read f0, a.pdf, f1.
        if (fileListed) files.insert(2, entry("a.pdf", "Invoices"));

        auto p = makePanel();
        p->setInputs({"idle", "", organized(path), "Real Estate"}, files);
        QCOMPARE(p->preview().subfolder, std::optional<QString>("Invoices"));
        QCOMPARE(p->preview().fileName, std::optional<QString>("a.pdf"));
        // The same text is expected for every row, including the one whose event path is only
        // Invoices/a.pdf.
        QCOMPARE(p->findChild<ThemedText*>("folder_preview_path")->text(), QString("Organized_Archives/Invoices"));
        QCOMPARE(p->findChild<ThemedText*>("latest_event_time")->text(), QString("10:42:07"));
        QCOMPARE(rowNames(p.get()), rows);
        auto* current = p->findChild<QAbstractButton*>("folder_preview_file_current");
        QVERIFY(current);
        QCOMPARE(current->text(), QString("a.pdf"));
        auto* moreLine = p->findChild<ThemedText*>("folder_preview_more");
        QCOMPARE(moreLine != nullptr, !more.isEmpty());
        if (moreLine) QCOMPARE(moreLine->text(), more);

        // An entry made for the new file is marked Just now and carries a routed path under
        // Organized_Archives, with no metadata or document id. Entries that were already listed
        // are not checked here.
        const FileEntry first = p->preview().matches.first();
        if (!fileListed) {
            QCOMPARE(first.timestamp, QString("Just now"));
            QCOMPARE(first.routedPath, QString("Organized_Archives/Invoices/a.pdf"));
            QCOMPARE(first.subfolder, QString("Invoices"));
            QVERIFY(first.metadata.isEmpty());
            QVERIFY(!first.documentId);
        }

        // A row opens its own entry.
        QList<FileEntry> opened;
        // The callback receives the row's own entry, so clicking the current row must hand over
        // a.pdf.
        p->setOnOpenFile([&opened](const FileEntry& e) { opened.append(e); });
        current->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().name, QString("a.pdf"));
    }

    // A message without the arrow, or with only a file name after it, still counts as organized
    // but gets no preview. Other events are not organized at all.
    void eventWithoutFolder_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("organized");
        QTest::newRow("no arrow") << "Successfully organized lease.pdf" << true;
        QTest::newRow("one segment") << "Successfully organized x -> a.pdf" << true;
        QTest::newRow("other event") << "Watcher started on ./Inbox" << false;
    }
    void eventWithoutFolder() {
        QFETCH(QString, message);
        QFETCH(bool, organized);
        auto p = makePanel();
        // The single file's subfolder is a.pdf, the only name in the one-segment row. Any preview
        // built from that row would therefore find a match, and the test expects none.
        p->setInputs({"idle", "", LogEntry{QString(), "INFO", message}, ""}, {entry("a.pdf", "a.pdf")});
        QVERIFY(p->findChild<QWidget*>("latest_event_card"));
        QCOMPARE(p->findChild<ThemedText*>("latest_event_message")->text(), message);
        QCOMPARE(p->findChild<ThemedText*>("latest_event_time")->text(), QString()); // no timestamp: empty text
        QCOMPARE(p->preview().organized, organized);
        QVERIFY(!p->findChild<QWidget*>("folder_preview"));

        // The log emptied: the card goes.
        p->setInputs({"idle", "", std::nullopt, ""}, {});
        // Polled with QTRY_VERIFY, so the card need not disappear synchronously.
        QTRY_VERIFY(!p->findChild<QWidget*>("latest_event_card"));
    }

    // The second citation has no name and nulls for pages, path and metadata. It exercises the
    // fallbacks: chip text Doc, name Unknown PDF, empty routed path and no metadata.
    void citationsOpenEntries() {
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, R"({"answer":"See the lease.","citations":[
            {"name":"lease.pdf","pages":[2],"path":"/a/Leases/lease.pdf","metadata":{"rent":"1200"}},
            {"pages":null,"path":null,"metadata":null}]})"});
        auto p = makePanel();
        QList<FileEntry> opened;
        p->setOnOpenFile([&opened](const FileEntry& e) { opened.append(e); });
        // This posts to the fake /api/chat. isLoading stays true until the reply is handled, which
        // the QTRY waits for.
        p->_sendMessage("Which lease?");
        QTRY_VERIFY(!p->isLoading());
        const auto chips = p->findChildren<ChipButton*>("citation_chip");
        QCOMPARE(chips.size(), 2);
        // Pages [2] become the suffix (p. 2) after the citation's name.
        QCOMPARE(chips[0]->text(), QString("lease.pdf (p. 2)"));
        QCOMPARE(chips[1]->text(), QString("Doc"));
        chips[0]->click();
        chips[1]->click();
        QCOMPARE(opened.size(), 2);
        // A citation opens as a full history entry. Id, name and original name come from the
        // citation, metadata from its object with the third field false, and the path becomes the
        // routed path. The timestamp is AI Synced and the subfolder Archives, even though the path
        // names Leases.
        FileEntry lease;
        lease.id = lease.name = "lease.pdf";
        lease.originalName = "lease.pdf";
        lease.status = "completed";
        lease.metadata.append({"rent", "1200", false});
        lease.routedPath = "/a/Leases/lease.pdf";
        lease.timestamp = "AI Synced";
        lease.source = "history";
        lease.subfolder = "Archives";
        QVERIFY(opened[0] == lease);
        QCOMPARE(opened[1].name, QString("Unknown PDF"));
        QCOMPARE(opened[1].routedPath, QString(""));
        QVERIFY(opened[1].metadata.isEmpty());
    }

    // With no open callback set, clicking a row shows the citation dialog instead. The dialog seam
    // passes it to the handler, so nothing blocks, and the handler reads the title and the
    // absolute path.
    void withoutOpenActionShowsCitationDialog() {
        auto p = makePanel();
        FileEntry file = entry("a.pdf", "Invoices");
        file.absolutePath = "/archive/Invoices/a.pdf";
        file.metadata.append({"vendor_name", "Acme", false});
        p->setInputs({"idle", "", organized("Invoices/a.pdf"), ""}, {file});
        QString title, path;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            title = d->findChild<ThemedText*>("citation_title")->text();
            path = d->findChild<ChatTextView*>("citation_path")->toPlainText();
            return int(QDialog::Accepted);
        });
        p->findChild<QAbstractButton*>("folder_preview_file_current")->click();
        QCOMPARE(title, QString("a.pdf"));
        QCOMPARE(path, QString("/archive/Invoices/a.pdf"));
    }

    void chatErrorsAndHistory_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("server") << 503 << "Server error (503).";
        // Status 0 stops the fake server, so the request is refused at the connection. Only the
        // prefix is compared, because the rest comes from the network error.
        QTest::newRow("refused") << 0 << "Connection error: ";
        // A 401 maps to the client's own authentication message rather than the server's detail.
        QTest::newRow("token refused") << 401 << ApiClient::authFailedMessage();
    }
    void chatErrorsAndHistory() {
        QFETCH(int, status);
        QFETCH(QString, error);
        // The first exchange succeeds, so there is history to send with the failing second
        // question.
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, R"({"answer":"one"})"});
        auto p = makePanel();
        p->_sendMessage("first");
        QTRY_VERIFY(!p->isLoading());
        // After one answer, the stack has left the welcome view for the conversation list.
        QVERIFY(p->findChild<QStackedWidget*>()->currentWidget() == p->conversationList());
        if (status) fake->on("POST", "/api/chat", FakeBackend::Reply{status, R"({"detail":"busy"})"});
        else fake->stop();
        // The spaces around the text are kept: the request below must carry " second " unchanged.
        p->inputBar()->field()->setText(" second ");
        QTest::keyClick(p->inputBar()->field(), Qt::Key_Return);
        // Right after Return the panel is loading and the field is disabled, before any reply
        // arrives.
        QVERIFY(p->isLoading());
        QVERIFY(!p->inputBar()->field()->isEnabled());
        QTRY_VERIFY(!p->isLoading());
        QVERIFY(p->errorMessage().value_or("").startsWith(error));
        QVERIFY(p->findChild<QWidget*>("panel_error_box")->isVisible());
        // first, one and the failed second question make three messages; no answer is added for
        // the failure.
        QCOMPARE(p->messages().size(), 3); // the question stays
        if (status) {
            const auto sent = ordered_json::parse(fake->requestsTo("POST", "/api/chat").back().body);
            QCOMPARE(sent["query"], ordered_json(" second "));
            // The history sent with the second query holds only the earlier exchange, not the
            // question being asked.
            QCOMPARE(
                sent["history"],
                ordered_json::parse(R"([{"role":"user","content":"first"},{"role":"assistant","content":"one"}])"));
        }
    }

    // The reply is delayed by 200 ms so it arrives after the panel is destroyed. The test then
    // checks that a new panel starts fresh.
    void closeAndDropPendingAnswer() {
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, R"({"answer":"late"})"}.withDelay(200ms));
        auto p = makePanel();
        int closes = 0;
        p->setOnClose([&closes] { ++closes; });
        p->findChild<QAbstractButton*>("close_assistant_panel")->click();
        QCOMPARE(closes, 1);

        // Spying on the shared network manager lets the test wait for the reply to finish after
        // the panel that sent it is gone.
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        p->_sendMessage("question");
        QTRY_COMPARE(fake->requestsTo("POST", "/api/chat").size(), size_t(1));
        p.reset(); // the dashboard removed the panel
        QVERIFY(finished.wait(5000));
        // This runs any events queued by the finished reply before a new panel is built.
        QCoreApplication::processEvents();

        // Reopened: empty, on the welcome view.
        auto again = makePanel();
        // The late answer reached no panel, so the new one starts with no messages, on its welcome
        // view.
        QVERIFY(again->messages().isEmpty());
        QVERIFY(again->findChild<QWidget*>("panel_welcome")->isVisible());
    }
};

QTEST_MAIN(TestDashboardAssistantPanel)
#include "tst_dashboard_assistant_panel.moc"
