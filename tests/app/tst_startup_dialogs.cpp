// The setup wizard and the monitored folder dialog against a scripted backend.
#include "app_test_env.h"
#include "fake_backend.h"
#include "network_wait.h"

#include "screens/landing/monitored_folder_setup_dialog.h"
#include "shell/feedback_dialog.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/setup_wizard_dialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {
// Aborts the whole run with qFatal when the named child is missing, so a renamed objectName fails
// loudly and not with a null dereference.
template <typename T>
T* child(QWidget* root, const QString& name) {
    T* w = root->findChild<T*>(name);
    if (!w) qFatal("no child %s", qPrintable(name));
    return w;
}

// Qt button texts escape a literal '&' as "&&". Unescaping them gives the text the user sees.
QString plain(const QString& text) { return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Health reply body. Its version appears on the backend tile as "v2.6.1".
const char* kHealth = R"({"service":"vellumar","status":"ok","version":"2.6.1"})";

// Builds a setup-status body. `extra` is spliced in just before the closing brace, so it must
// begin with a comma. Example: jobStatus(false, "idle") gives
// {"running":false,"phase":"idle",...}.
std::string jobStatus(bool running, const char* phase, const char* extra = "") {
    return std::string(R"({"running":)") + (running ? "true" : "false") + R"(,"phase":")" + phase +
           R"(","ollama_online":true,"ollama_installed":true,"active_model":"llama3.1","available_models":["llama3.1"])" +
           extra + "}";
}
} // namespace

class TestStartupDialogs final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set by app.start in init before each test. Routes registered on it stay in place until
    // cleanup stops the app.
    FakeBackend* fake = nullptr;

    // Every control that starts or rechecks something.
    QList<QPushButton*> actionButtons(QWidget* d) {
        // The six action controls are recheck, install, start and bundle buttons 0 to 2. child
        // aborts the run if any of them is missing.
        QList<QPushButton*> buttons{child<QPushButton>(d, "setup_recheck_button"),
                                    child<QPushButton>(d, "install_ollama_button"),
                                    child<QPushButton>(d, "start_ollama_button")};
        for (int i = 0; i < 3; ++i) buttons << child<QPushButton>(d, QStringLiteral("bundle_install_button_%1").arg(i));
        return buttons;
    }

    // Held in a unique_ptr so that a test can destroy the dialog at a chosen moment, as
    // wizardDestroyedWhileRequestInFlight does with reset.
    std::unique_ptr<SetupWizardDialog> openWizard() {
        auto d = std::make_unique<SetupWizardDialog>();
        d->show();
        return d;
    }

private Q_SLOTS:
    void init() { fake = app.start(); }
    void cleanup() { app.stop(); }

    // --- Setup wizard ---

    void wizardFollowsAJobAndLocksEveryActionMeanwhile() {
        // Routes are registered before the wizard opens, because the wizard queries the backend as
        // soon as it is shown.
        fake->on("GET", "/api/health", {200, kHealth});
        fake->on("GET", "/api/ollama/setup/status", {200, jobStatus(false, "idle")});
        fake->on("POST", "/api/ollama/setup",
                 {200, R"({"phase":"pulling_model","status_text":"Pulling gemma3:4b..."})"});
        auto d = openWizard();
        QTRY_VERIFY(!d->isLoading());
        auto* done = child<QPushButton>(d.get(), "setup_done_button");
        QCOMPARE(done->text(), QString("Done"));
        // Only visible buttons are checked, because install and start are never shown together.
        for (QPushButton* b : actionButtons(d.get())) {
            if (b->isVisibleTo(d.get())) QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        }

        // The job runs for two polls, then completes.
        int polls = 0;
        // Replaces the status route with a counting handler. Polls 1 and 2 report a running pull,
        // and every later poll reports completion.
        fake->on("GET", "/api/ollama/setup/status", [&polls](const FakeBackend::Request&) {
            ++polls;
            if (polls <= 2) {
                return FakeBackend::Reply{
                    200,
                    jobStatus(
                        true, "pulling_model",
                        R"(,"model":"gemma3:4b","progress":0.25,"completed_bytes":1048576,"total_bytes":4194304)")};
            }
            return FakeBackend::Reply{200, jobStatus(false, "completed", R"(,"status_text":"  All models ready.  ")")};
        });
        // Bundle 0 asks for Ollama to be installed and started, plus gemma3:4b, as the POST body
        // below confirms.
        QTest::mouseClick(child<QPushButton>(d.get(), "bundle_install_button_0"), Qt::LeftButton);
        QTRY_VERIFY(d->isRunning());
        QCOMPARE(fake->requestsTo("POST", "/api/ollama/setup").front().body,
                 std::string(R"({"install_ollama":true,"start_ollama":true,"models":["gemma3:4b"]})"));
        QTRY_COMPARE(child<QLabel>(d.get(), "setup_progress_title")->text(), QString("Pulling gemma3:4b"));
        // The progress figure 0.25 becomes "25%". 1048576 bytes read as 1.0 MB and 4194304 bytes
        // as 4.0 MB.
        QCOMPARE(child<QLabel>(d.get(), "setup_progress_value")->text(), QString("25% · 1.0 MB / 4.0 MB"));
        QCOMPARE(done->text(), QString("Continue in Background"));
        for (QPushButton* b : actionButtons(d.get())) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));

        // Completed: unlocked, the final line in the success colour, no error.
        QTRY_VERIFY(!d->isRunning());
        // At least three polls are needed: two that report running and one that reports
        // completion.
        QVERIFY(polls >= 3);
        QCOMPARE(done->text(), QString("Done"));
        auto* status = child<QLabel>(d.get(), "setup_status_line");
        QVERIFY(status->isVisibleTo(d.get()));
        // The status text is shown trimmed of the spaces around it in the reply.
        QCOMPARE(status->text(), QString("All models ready."));
        QCOMPARE(status->palette().color(QPalette::WindowText), DesignTokens::success);
        QVERIFY(!d->error());
        QVERIFY(!d->isPollScheduled());
        for (QPushButton* b : actionButtons(d.get())) {
            if (b->isVisibleTo(d.get())) QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        }
    }

    void wizardSetupAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followsJob");
        QTest::addColumn<QString>("error");
        // A 409 answer makes the wizard follow the job that is already running. A 500 answer shows
        // the `detail` of its body as the error.
        QTest::newRow("409: follows the running job") << 409 << true << "";
        QTest::newRow("refused: its detail") << 500 << false << "No disk space left";
    }
    void wizardSetupAnswers() {
        QFETCH(int, status);
        QFETCH(bool, followsJob);
        QFETCH(QString, error);
        fake->on("GET", "/api/health", {200, kHealth});
        fake->on("GET", "/api/ollama/setup/status", {200, jobStatus(false, "idle")});
        fake->on("POST", "/api/ollama/setup", {status, R"({"detail":"No disk space left"})"});
        auto d = openWizard();
        QTRY_VERIFY(!d->isLoading());
        // Counts the status polls made so far, so that following the job can be seen as the count
        // growing.
        const size_t before = fake->requestsTo("GET", "/api/ollama/setup/status").size();
        // Switched to a running job before the click, so any poll that follows sees work in
        // progress.
        fake->on("GET", "/api/ollama/setup/status", {200, jobStatus(true, "installing_ollama")});
        QTest::mouseClick(child<QPushButton>(d.get(), "bundle_install_button_2"), Qt::LeftButton);
        // Waits until the POST has been handled, whether it ended the busy state or started
        // following a job.
        QTRY_VERIFY(!d->isBusy() || d->isRunning());
        // Bundle 2 asks for both models, in this order.
        QCOMPARE(fake->requestsTo("POST", "/api/ollama/setup").front().body,
                 std::string(R"({"install_ollama":true,"start_ollama":true,"models":["llama3.1","gemma3:4b"]})"));
        if (followsJob) {
            QTRY_VERIFY(d->isRunning());
            QVERIFY(fake->requestsTo("GET", "/api/ollama/setup/status").size() > before);
            QVERIFY(!d->error());
            QVERIFY(d->isPollScheduled());
            // "Continue in Background": the dialog stops asking, the job goes on.
            QTest::mouseClick(child<QPushButton>(d.get(), "setup_done_button"), Qt::LeftButton);
            QVERIFY(!d->isPollScheduled());
        } else {
            QTRY_COMPARE(d->error(), std::optional<QString>(error));
            QVERIFY(!d->isRunning());
            QCOMPARE(child<QLabel>(d.get(), "setup_error_line")->text(), error);
            // The line of the install that failed does not stay beside its error.
            QVERIFY(!d->statusText());
            QVERIFY(!child<QLabel>(d.get(), "setup_status_line")->isVisibleTo(d.get()));
        }
    }

    // Only health and /api/models are routed here, so the wizard must build its state from the
    // models reply.
    void wizardOnAnOlderBackendReadsModels() {
        fake->on("GET", "/api/health", {200, kHealth});
        // No setup status endpoint: 404.
        fake->on(
            "GET", "/api/models",
            {200, R"({"ollama_online":true,"active_model":"llama3.1","available_models":["llama3.1","gemma3:4b"]})"});
        auto d = openWizard();
        QTRY_VERIFY(!d->isLoading());
        QVERIFY(!d->isRunning());
        QCOMPARE(d->phase(), QString("idle"));
        QStringList chips;
        for (auto* chip : d->findChildren<QLabel*>("model_chip")) chips << chip->text();
        QCOMPARE(chips, (QStringList{"llama3.1", "gemma3:4b"}));
        // Installed is taken from online when the answer does not say.
        auto tileSubtitle = [&](const char* tile) {
            return child<QWidget>(d.get(), tile)->findChild<QLabel*>("tile_subtitle")->text();
        };
        QCOMPARE(tileSubtitle("ollama_install_tile"), QString("Installed locally"));
        // Vision shows "None" because the models reply names no vision model.
        QCOMPARE(tileSubtitle("ollama_service_tile"), QString("Online · Chat: llama3.1 · Vision: None"));
        QCOMPARE(tileSubtitle("backend_tile"), QString("Online · v2.6.1"));
    }

    void wizardUnreachableBackend() {
        // The 503 body's detail is appended to the unreachable message.
        fake->on("GET", "/api/health", {503, R"({"detail":"Starting up"})"});
        auto d = openWizard();
        QTRY_COMPARE(d->error(), std::optional<QString>("Local backend unreachable: Starting up"));
        QVERIFY(!d->isLoading());
        QCOMPARE(child<QWidget>(d.get(), "backend_tile")->findChild<QLabel*>("tile_subtitle")->text(),
                 QString("Offline"));
        // Bundles need a healthy backend; Recheck stays available.
        QVERIFY(!child<QPushButton>(d.get(), "bundle_install_button_0")->isEnabled());
        QVERIFY(child<QPushButton>(d.get(), "setup_recheck_button")->isEnabled());
    }

    void wizardStartsOllama() {
        fake->on("GET", "/api/health", {200, kHealth});
        // Installed but offline: the start button is shown and the install button is hidden.
        fake->on("GET", "/api/ollama/setup/status",
                 {200, R"({"running":false,"ollama_online":false,"ollama_installed":true})"});
        fake->on("POST", "/api/ollama/start",
                 {200, R"({"running":false,"ollama_online":true,"ollama_installed":true,"message":"Ollama is up."})"});
        auto d = openWizard();
        QTRY_VERIFY(!d->isLoading());
        auto* start = child<QPushButton>(d.get(), "start_ollama_button");
        QVERIFY(start->isVisibleTo(d.get()));
        QVERIFY(!child<QPushButton>(d.get(), "install_ollama_button")->isVisibleTo(d.get()));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE(d->statusText(), std::optional<QString>("Ollama is up."));
        QVERIFY(!d->isBusy());
        // The start request carries an empty body.
        QCOMPARE(fake->requestsTo("POST", "/api/ollama/start").front().body, std::string());
        QVERIFY(!start->isVisibleTo(d.get())); // online now
    }

    void wizardDestroyedWhileRequestInFlight() {
        // The 200 ms delay keeps the health request in flight while the dialog is destroyed.
        fake->on("GET", "/api/health", FakeBackend::Reply{200, kHealth}.withDelay(200ms));
        auto d = openWizard();
        QTRY_COMPARE(fake->requests().size(), size_t(1));
        // The waiter is made before the dialog goes, so the delayed reply is still awaited. The
        // request count then shows that the dialog started nothing after it died.
        ReplyWaiter replies;
        d.reset();
        QVERIFY(replies.wait(1));
        QCOMPARE(fake->requests().size(), size_t(1)); // nothing followed
    }

    // --- Monitored folder dialog ---

    void folderSaveSendsTrimmedPathAndAccepts() {
        // The 150 ms delay holds the dialog in its saving state long enough for the checks below.
        fake->on("POST", "/api/watcher/directory", FakeBackend::Reply{200, R"({"ok":true})"}.withDelay(150ms));
        MonitoredFolderSetupDialog d("./Incoming", QString("/home/u/Incoming"));
        d.show();
        auto* field = child<QLineEdit>(&d, "monitored_folder_path_field");
        QCOMPARE(field->text(), QString("./Incoming"));
        // Surrounding spaces are typed in. The body sent below must carry the trimmed path.
        field->setText("  /srv/inbox  ");
        auto* confirm = child<QPushButton>(&d, "confirm_monitored_folder_button");
        QCOMPARE(plain(confirm->text()), QString("Save & Launch Command Center"));
        QSignalSpy finished(&d, &QDialog::finished);
        QTest::mouseClick(confirm, Qt::LeftButton);
        // While saving: busy, nothing else to press; Escape does not close.
        QVERIFY(d.isSaving());
        QCOMPARE(plain(confirm->text()), QString("Saving folder..."));
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!child<QPushButton>(&d, "cancel_monitored_folder_button")->isEnabled());
        QVERIFY(!field->isEnabled());
        // Rejecting while saving is ignored: finished is not emitted. The dialog finishes,
        // accepted, only once the save answers.
        d.reject();
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const auto sent = fake->requestsTo("POST", "/api/watcher/directory");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().body, std::string(R"({"incoming_dir":"/srv/inbox"})"));
    }

    void folderBlankOrRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sent");
        // A blank path is refused locally, so no request is sent. A real path reaches the backend,
        // and its 422 detail is shown.
        QTest::newRow("blank: nothing sent") << "   "
                                             << "Please choose or enter a folder path to monitor." << 0;
        QTest::newRow("refused: backend detail") << "/root/forbidden"
                                                 << "Folder is not writable" << 1;
    }
    void folderBlankOrRefused() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(int, sent);
        fake->on("POST", "/api/watcher/directory", {422, R"({"detail":"Folder is not writable"})"});
        // With no resolved path given, the dialog has no resolved location to fall back on.
        MonitoredFolderSetupDialog d("./Incoming", std::nullopt);
        d.show();
        auto* field = child<QLineEdit>(&d, "monitored_folder_path_field");
        field->setText(path);
        QTest::mouseClick(child<QPushButton>(&d, "confirm_monitored_folder_button"), Qt::LeftButton);
        QTRY_COMPARE(d.error(), std::optional<QString>(error));
        QVERIFY(d.isVisible());
        QVERIFY(!d.isSaving());
        QVERIFY(field->isEnabled());
        QCOMPARE(child<QLabel>(&d, "monitored_folder_error")->text(), error);
        QCOMPARE(int(fake->requestsTo("POST", "/api/watcher/directory").size()), sent);
        // Typing clears the error.
        QTest::keyClick(field, Qt::Key_A);
        QVERIFY(!d.error());
    }

    void folderResolvedLineAndDefault() {
        MonitoredFolderSetupDialog d("./Incoming", QString("/home/u/Incoming"));
        d.show();
        auto* line = child<QLabel>(&d, "resolved_location_line");
        auto* field = child<QLineEdit>(&d, "monitored_folder_path_field");
        // The resolved line shows the given resolved path at first, then follows whatever is
        // typed, and is hidden while the field is empty.
        QCOMPARE(line->text(), QString("Resolved location: /home/u/Incoming"));
        field->clear();
        QTest::keyClicks(field, "/data/in");
        QCOMPARE(line->text(), QString("Resolved location: /data/in"));
        field->clear();
        QVERIFY(!line->isVisibleTo(&d));
        // The default button restores both the default path and the resolved path passed in.
        QTest::mouseClick(child<QPushButton>(&d, "use_default_folder_button"), Qt::LeftButton);
        QCOMPARE(field->text(), QString("./Incoming"));
        QCOMPARE(line->text(), QString("Resolved location: /home/u/Incoming"));
    }

    void folderPicker_data() {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("field");
        // An empty list means the picker was cancelled. A blank answer is ignored, and a real
        // answer is trimmed into the field.
        QTest::newRow("cancelled changes nothing") << QStringList{} << "./Incoming";
        QTest::newRow("blank answer changes nothing") << QStringList{"  "} << "./Incoming";
        QTest::newRow("chosen folder fills the field") << QStringList{" /mnt/scans "} << "/mnt/scans";
    }
    void folderPicker() {
        QFETCH(QStringList, picked);
        QFETCH(QString, field);
        QList<DialogSeam::FileKind> kinds;
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            kinds << r.kind;
            return picked;
        });
        MonitoredFolderSetupDialog d("./Incoming", std::nullopt);
        d.show();
        QTest::mouseClick(child<QPushButton>(&d, "browse_folder_button"), Qt::LeftButton);
        // Browsing asks only for a folder picker, exactly once, and never talks to the backend.
        QCOMPARE(kinds, QList<DialogSeam::FileKind>{DialogSeam::FileKind::Folder});
        QCOMPARE(d.path(), field);
        QVERIFY(child<QPushButton>(&d, "browse_folder_button")->isEnabled());
        QVERIFY(fake->requests().empty());
    }

    void browseStartsInTheTypedFolderWhenItExists() {
        QTemporaryDir typed;
        QStringList starts;
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            starts << r.directory;
            return QStringList{};
        });
        MonitoredFolderSetupDialog d("./Incoming", std::nullopt);
        d.show();
        auto* field = child<QLineEdit>(&d, "monitored_folder_path_field");
        auto* browse = child<QPushButton>(&d, "browse_folder_button");
        field->setText(typed.path());
        QTest::mouseClick(browse, Qt::LeftButton);
        field->setText(typed.path() + "/not-there");
        QTest::mouseClick(browse, Qt::LeftButton);
        // An existing typed folder becomes the picker's start directory, as an absolute path. A
        // missing one gives an empty start.
        QCOMPARE(starts, (QStringList{QDir(typed.path()).absolutePath(), QString()}));
    }

    // Opened over an 800 x 600 main window: centred on it, inside it, nothing cut.
    void dialogsOpenCentredInsideTheMainWindow() {
        QWidget host;
        // The host sits at 120, 80 and is 800 x 600, so each dialog's placed geometry is checked
        // against this rect.
        host.setGeometry(120, 80, 800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QList<QDialog*> dialogs{SetupWizardDialog::createForPreview(ordered_json::parse(jobStatus(false, "idle")),
                                                                    ordered_json::parse(kHealth), &host),
                                new MonitoredFolderSetupDialog("./Incoming", QString("/home/u/Incoming"), &host),
                                new FeedbackDialog(true, "Command Center", &host)};
        for (QDialog* d : dialogs) {
            QRect placed;
            // The handler shows the dialog, records where it landed, and returns Rejected, so no
            // modal loop runs.
            DialogSeam::setDialogHandler([&](QDialog* shown) {
                shown->show();
                placed = shown->geometry();
                return int(QDialog::Rejected);
            });
            DialogSeam::execDialog(d);
            QVERIFY2(host.geometry().contains(placed), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                      .arg(d->objectName())
                                                                      .arg(placed.x())
                                                                      .arg(placed.y())
                                                                      .arg(placed.width())
                                                                      .arg(placed.height())));
            // The centres may differ by up to 2 pixels in total, to allow for rounding when dialog
            // sizes are odd.
            QVERIFY2((placed.center() - host.geometry().center()).manhattanLength() <= 2, qPrintable(d->objectName()));
            for (QLabel* label : d->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(d) || !label->wordWrap()) continue;
                // A visible wrapping label shorter than its heightForWidth would clip its text.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(d->objectName() + ": " + label->text()));
            }
            // Each dialog is deleted before the next iteration, and the handler is replaced for
            // each one.
            delete d;
        }
    }

    // A dialog that grows with its content after it is shown (the wizard once its checks
    // answer) is placed again: still centred and inside the main window.
    void dialogGrowingAfterShowStaysInside() {
        QWidget host;
        host.setGeometry(120, 80, 800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QDialog dialog(&host);
        auto* layout = new QVBoxLayout(&dialog);
        auto* content = new QWidget(&dialog);
        content->setFixedSize(400, 120);
        layout->addWidget(content);
        QRect grown;
        DialogSeam::setDialogHandler([&](QDialog* shown) {
            shown->show();
            // The content grows after the dialog is shown, as the wizard's does once its checks
            // answer.
            content->setFixedSize(400, 480); // the answers arrive
            // Waits for the relayout to reach the new height. If it never does, `grown` stays an
            // empty QRect.
            if (QTest::qWaitFor([&] { return shown->height() >= 480; })) grown = shown->geometry();
            return int(QDialog::Rejected);
        });
        DialogSeam::execDialog(&dialog);
        QVERIFY2(
            host.geometry().contains(grown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(grown.x()).arg(grown.y()).arg(grown.width()).arg(grown.height())));
        QVERIFY((grown.center() - host.geometry().center()).manhattanLength() <= 2);
    }

    // The description stays whole when the resolved line and an error show together.
    void folderDialogGrowsWithItsLines() {
        MonitoredFolderSetupDialog d("./Incoming", QString("/home/u/a/rather/long/path/to/the/Incoming/folder"));
        // The dialog is placed before it is shown, the same way the seam places dialogs it opens.
        DialogSeam::placeDialog(&d);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        child<QLineEdit>(&d, "monitored_folder_path_field")->clear();
        // Confirming with an empty field raises the blank-path error.
        QTest::mouseClick(child<QPushButton>(&d, "confirm_monitored_folder_button"), Qt::LeftButton);
        QVERIFY(child<QLabel>(&d, "monitored_folder_error")->isVisible());
        // setText is not a key press, so the error stays while the resolved line appears as well.
        child<QLineEdit>(&d, "monitored_folder_path_field")->setText("./Incoming");
        QCoreApplication::processEvents();
        // Both lines show: setting the text is not typing, so the error stays.
        QVERIFY(child<QLabel>(&d, "monitored_folder_error")->isVisible());
        QVERIFY(child<QLabel>(&d, "resolved_location_line")->isVisible());
        // Every visible wrapping label must be tall enough for its text, even with both extra
        // lines showing.
        for (QLabel* label : d.findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap()) continue;
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
    }
};

QTEST_MAIN(TestStartupDialogs)
#include "tst_startup_dialogs.moc"
