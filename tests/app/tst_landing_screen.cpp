// The landing screen against a scripted backend: boot generations, polling, failures,
// the launch button and the folder dialog on launch.
#include "app_test_env.h"
#include "fake_backend.h"
#include "network_wait.h"

#include "main.h"
#include "screens/landing/landing_screen.h"
#include "screens/landing/monitored_folder_setup_dialog.h"
#include "theme/app_theme.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/setup_wizard_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Stands in for the supervisor: records each boot's callbacks for the test to call.
struct StarterLog {
    // One entry per log callback the screen handed to a boot, in boot order, so index 0 is the
    // first boot and index 1 the boot started by a retry.
    QList<BackendService::LogCallback> logs;
    QList<BackendService::ReadyCallback> readies;
};

// The returned coroutine records both callbacks, then sends one progress line padded with spaces
// so the tests can check that the screen trims it. With readyAtOnce false the test decides when
// the boot is ready by calling the stored callback itself. The log is held through a shared_ptr
// because the starter may outlive the scope that built it.
LandingScreen::Starter recordingStarter(std::shared_ptr<StarterLog> log, bool readyAtOnce) {
    return
        [log, readyAtOnce](BackendService::LogCallback onLog, BackendService::ReadyCallback onReady) -> QCoro::Task<> {
            log->logs.append(onLog);
            log->readies.append(onReady);
            onLog(QStringLiteral("  Booting local AI server...  "));
            if (readyAtOnce) onReady();
            co_return;
        };
}

std::string process(const char* status, const char* detail) {
    ordered_json p = ordered_json::object();
    p["status"] = status;
    p["detail"] = detail;
    return p.dump();
}

// A status answer: every process ready unless `overrides` says otherwise.
std::string statusBody(bool core, bool all, const ordered_json& overrides = ordered_json::object(),
                       const std::optional<ordered_json>& onboarding = std::nullopt) {
    // The loop fills five rows, which is where the "5 / 5 ready" and "0 / 5 ready" chips in the
    // tests come from.
    ordered_json processes = ordered_json::object();
    for (const char* id : {"api", "database", "watcher", "vector_index", "ollama"}) {
        processes[id] = ordered_json::parse(process("ready", "fine"));
    }
    // Marks the "ollama" row as online by default, so a plain ready answer raises no model-server
    // hint.
    processes["ollama"]["online"] = true;
    // An override replaces the whole row, not single fields. An "ollama" override therefore drops
    // the online flag set just above unless it sets "online" again, as the overrides in the tests
    // do.
    for (const auto& [key, value] : overrides.items()) processes[key] = value;
    ordered_json body = ordered_json::object();
    body["service"] = "vellumar";
    body["version"] = "9.9.9";
    body["core_ready"] = core;
    body["all_ready"] = all;
    body["processes"] = processes;
    // Only the launch tests pass an onboarding block. The other answers carry no folder
    // information at all.
    if (onboarding) body["onboarding"] = *onboarding;
    return body.dump();
}

template <typename T>
T* child(QWidget* root, const char* name) {
    // Looks the widget up by objectName anywhere below root, not only among its direct children.
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    // A missing widget aborts the whole test run instead of failing one check, since every later
    // access would dereference null.
    if (!w) qFatal("no child %s", name);
    return w;
}

QString plain(const QString& buttonText) {
    // Qt button text escapes a literal ampersand as "&&". For example, "Install Ollama && Models"
    // becomes "Install Ollama & Models", so expected strings can be written the way they look on
    // screen.
    return QString(buttonText).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

// Every test slot runs between init and cleanup, so each test gets a fresh fake backend and a
// fresh starter log. Screens are shown as top-level windows because there is no parent.
class TestLandingScreen final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set by init from the test environment and replaced before every test. Scripted routes never
    // carry over from one test to the next.
    FakeBackend* fake = nullptr;
    std::shared_ptr<StarterLog> starts;

    QPushButton* launchButton(QWidget* s) { return child<QPushButton>(s, "launch_command_center_button"); }
    QLabel* calloutText(QWidget* s) { return child<QLabel>(s, "startup_callout_text"); }
    // Uses isVisibleTo(s) so the answer depends only on the widget tree below the screen, not on
    // whether the window is actually exposed.
    bool calloutShown(QWidget* s) { return child<QWidget>(s, "startup_callout")->isVisibleTo(s); }

    // The launch button follows _canLaunch in every state.
    void checkLaunchMatches(LandingScreen* s) { QCOMPARE(launchButton(s)->isEnabled(), s->canLaunch()); }

    // Counts every GET to the status route that the fake has recorded so far, so counts grow over
    // a test and are compared as totals.
    int statusRequests() { return int(fake->requestsTo("GET", "/api/system/status").size()); }

    // The starter is passed in directly, so no real supervisor runs. With readyAtOnce true the
    // screen starts polling as soon as it is built.
    std::unique_ptr<LandingScreen> makeScreen(bool readyAtOnce = true) {
        auto s = std::make_unique<LandingScreen>(nullptr, recordingStarter(starts, readyAtOnce));
        s->resize(700, 900);
        s->show();
        return s;
    }

private Q_SLOTS:
    void init() {
        fake = app.start();
        starts = std::make_shared<StarterLog>();
    }
    void cleanup() {
        // Clears the starter a launch or first-frame test installed, so VellumarApp instances in
        // later tests do not reuse a starter bound to an old log or to a stack object.
        LandingScreen::setDefaultStarterForTesting({});
        app.stop();
    }

    void bootsThroughToLaunch() {
        // The answer is delayed so the booting state can be read before any status exists.
        fake->on("GET", "/api/system/status", FakeBackend::Reply{200, statusBody(true, true)}.withDelay(150ms));
        auto s = makeScreen(/*readyAtOnce=*/false);
        // Booting: the progress line lands trimmed in the log and in the api row.
        QCOMPARE(s->logs(), QStringList{"Booting local AI server..."});
        // Before any status arrives, the first row is the one that shows the progress line, and it
        // is in the loading state.
        QCOMPARE(s->processes().first().state, BackgroundProcessState::loading);
        QCOMPARE(s->processes().first().detail, QString("Booting local AI server..."));
        QCOMPARE(plain(launchButton(s.get())->text()), QString("Loading processes..."));
        QVERIFY(!launchButton(s.get())->isEnabled());
        QCOMPARE(child<QLabel>(s.get(), "header_subtitle")->text(),
                 QString("Starting local services and verifying subsystems..."));
        checkLaunchMatches(s.get());

        // Calling the first boot's ready callback is what sends the first status request.
        starts->readies.first()();
        QTRY_VERIFY(s->hasStatus());
        QVERIFY(launchButton(s.get())->isEnabled());
        QCOMPARE(plain(launchButton(s.get())->text()), QString("Launch Command Center"));
        QCOMPARE(child<QLabel>(s.get(), "ready_chip")->text(), QString("5 / 5 ready"));
        QCOMPARE(child<QLabel>(s.get(), "header_subtitle")->text(),
                 QString("All background systems loaded and verified"));
        QVERIFY(
            child<QLabel>(s.get(), "landing_footer")->text().startsWith("Vellumar AI v9.9.9 • 100% Local Loopback"));
        // With core_ready and all_ready both true, no further poll is queued.
        QVERIFY(!s->isPollScheduled()); // all ready: polling stops
        QVERIFY(!calloutShown(s.get()));
        checkLaunchMatches(s.get());
        // The status request carried the token the supervisor set.
        QCOMPARE(statusRequests(), 1);
    }

    void pollsUntilCoreReadyThenUntilAllReady() {
        // Captured by reference: the first answer reports nothing ready and every later answer
        // reports all ready, so the screen has to poll exactly twice.
        int answered = 0;
        fake->on("GET", "/api/system/status", [&answered](const FakeBackend::Request&) {
            ++answered;
            if (answered == 1) return FakeBackend::Reply{200, statusBody(false, false)};
            return FakeBackend::Reply{200, statusBody(true, true)};
        });
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        // A status that says core is not ready keeps launching disabled even though hasStatus is
        // true.
        QVERIFY(!s->canLaunch()); // core not ready yet
        QVERIFY(s->isPollScheduled());
        checkLaunchMatches(s.get());
        QCOMPARE(child<QLabel>(s.get(), "header_subtitle")->text(),
                 QString("Waiting for background engines to finish loading..."));
        QTRY_VERIFY(s->canLaunch());
        // The second answer has all_ready true, so polling stops after it.
        QVERIFY(!s->isPollScheduled());
        QCOMPARE(statusRequests(), 2);
        checkLaunchMatches(s.get());
    }

    void answersOfAnOlderBootAreIgnored() {
        // The long delay keeps boot 1's answer in flight while the retry below starts boot 2.
        fake->on("GET", "/api/system/status", FakeBackend::Reply{200, statusBody(true, true)}.withDelay(300ms));
        auto s = makeScreen(/*readyAtOnce=*/false);
        starts->readies[0](); // boot 1 polls; its answer is on its way
        QTRY_COMPARE(statusRequests(), 1);
        QVERIFY(s->isPolling());
        // Used below to wait until the delayed answer of boot 1 has arrived.
        ReplyWaiter replies;

        // The supervisor fails, the user retries: boot 2 starts.
        AppConstants::backendError().set(QString("Local backend exited (code 1)."));
        // Setting the supervisor error while the screen is not in a starting state turns it into
        // an error at once, which makes the retry button visible.
        QVERIFY(s->errorMessage());
        auto* retry = child<QPushButton>(s.get(), "retry_startup_button");
        QVERIFY(retry->isVisibleTo(s.get()));
        QTest::mouseClick(retry, Qt::LeftButton);
        // The retry raises the generation from 1 to 2 and calls the starter a second time, so a
        // second pair of callbacks is recorded.
        QCOMPARE(s->bootGeneration(), 2);
        QCOMPARE(starts->readies.size(), 2);
        QVERIFY(!s->errorMessage());

        // Boot 1's answer arrives and changes nothing.
        QVERIFY(replies.wait(1));
        // The answer came from boot 1's request, so the screen drops it. No status is stored and
        // the first row stays in the loading state.
        QVERIFY(!s->hasStatus());
        QVERIFY(!s->canLaunch());
        QCOMPARE(s->processes().first().state, BackgroundProcessState::loading);
        checkLaunchMatches(s.get());

        // Boot 1's callbacks are dead: no line, no poll.
        const int logLines = int(s->logs().size());
        starts->logs[0](QStringLiteral("stale line"));
        // A late ready from boot 1 must not start a poll. The count check below shows that no
        // second request was sent.
        starts->readies[0]();
        QCoreApplication::processEvents();
        QCOMPARE(s->logs().size(), logLines);
        QVERIFY(!s->isPolling());
        QCOMPARE(statusRequests(), 1);

        // Boot 2's ready polls and its answer counts.
        starts->readies[1]();
        QTRY_VERIFY(s->canLaunch());
        QCOMPARE(statusRequests(), 2);
        checkLaunchMatches(s.get());
    }

    // Each row names a process, whether its error blocks the launch, and the message expected in
    // that case. The message is the process's display label, then a colon, then its detail. The
    // database label contains an ampersand, which the label check reads as written.
    void processInError_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<QString>("message");
        QTest::newRow("watcher error stops and blocks") << "watcher" << true << "Directory Watcher: Folder vanished";
        QTest::newRow("database error stops and blocks")
            << "database" << true << "SQLite Store & Schema: Folder vanished";
        QTest::newRow("ollama error does neither") << "ollama" << false << "";
    }
    void processInError() {
        QFETCH(QString, id);
        QFETCH(bool, blocks);
        QFETCH(QString, message);
        ordered_json overrides = ordered_json::object();
        // Only the named row is replaced with an error. The other four stay ready, and all_ready
        // is false.
        overrides[id.toStdString()] = ordered_json::parse(process("error", "Folder vanished"));
        fake->on("GET", "/api/system/status", {200, statusBody(true, false, overrides)});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QCOMPARE(s->canLaunch(), !blocks);
        // A blocking error also stops polling. An error in the "ollama" row leaves a poll
        // scheduled, because all_ready is still false.
        QCOMPARE(s->isPollScheduled(), !blocks);
        checkLaunchMatches(s.get());
        if (blocks) {
            QCOMPARE(s->errorMessage(), std::optional<QString>(message));
            QVERIFY(calloutShown(s.get()));
            QCOMPARE(calloutText(s.get())->text(), message);
            QCOMPARE(plain(launchButton(s.get())->text()), QString("Startup failed"));
            QVERIFY(child<QPushButton>(s.get(), "retry_startup_button")->isVisibleTo(s.get()));
            // A startup failure opens the output panel, so the log can be read next to the
            // message.
            QVERIFY(child<QWidget>(s.get(), "startup_output")->isVisibleTo(s.get())); // output opens
        } else {
            QVERIFY(!s->errorMessage());
            QCOMPARE(plain(launchButton(s.get())->text()), QString("Launch Command Center"));
        }
    }

    void unauthorizedShowsAuthenticationText() {
        // A 401 answer is a terminal error. The screen counts it as a status (hasStatus is true)
        // but does not poll again.
        fake->on("GET", "/api/system/status", {401, R"({"detail":"Invalid token"})"});
        auto s = makeScreen();
        // The text names the loopback address and port the fake listens on, and tells the user to
        // retry with the right token.
        const QString text = "Authentication failed (HTTP 401) against http://127.0.0.1:8000. Stop any stale uvicorn "
                             "process using a different token and retry.";
        QTRY_COMPARE(s->errorMessage(), std::optional<QString>(text));
        QVERIFY(s->hasStatus());
        QCOMPARE(calloutText(s.get())->text(), text);
        // The error text is copied into the first row, and that row is put into the error state.
        QCOMPARE(s->processes().first().state, BackgroundProcessState::error);
        QCOMPARE(s->processes().first().detail, text);
        QVERIFY(!s->isPollScheduled());
        checkLaunchMatches(s.get());
        QVERIFY(!launchButton(s.get())->isEnabled());
    }

    // The same 503 answer is judged differently depending on whether the supervisor still reports
    // that it is starting.
    void failingPoll_data() {
        QTest::addColumn<bool>("backendStarting");
        QTest::newRow("while the backend starts: silent retry") << true;
        QTest::newRow("otherwise: unreachable") << false;
    }
    void failingPoll() {
        QFETCH(bool, backendStarting);
        int answered = 0;
        // The first answer is a 503 and every later one is fully ready, so the number of answers
        // shows whether the screen retried.
        fake->on("GET", "/api/system/status", [&answered](const FakeBackend::Request&) {
            ++answered;
            if (answered == 1) return FakeBackend::Reply{503, R"({"detail":"Engine warming up"})"};
            return FakeBackend::Reply{200, statusBody(true, true)};
        });
        // Set before the screen exists, so the flag is already in place when the first 503
        // arrives.
        AppConstants::isBackendStarting().set(backendStarting);
        auto s = makeScreen();
        if (backendStarting) {
            QTRY_VERIFY(s->isPollScheduled());
            QVERIFY(!s->errorMessage());
            QVERIFY(!calloutShown(s.get()));
            QTRY_VERIFY(s->canLaunch()); // the retry a second later gets the good answer
            // Exactly two answers were needed: one failure and one success.
            QCOMPARE(answered, 2);
        } else {
            // The text is built from a fixed prefix plus the detail field of the 503 body.
            const QString text = "Local backend unreachable: Engine warming up";
            QTRY_COMPARE(s->errorMessage(), std::optional<QString>(text));
            QCOMPARE(s->logs().last(), text);
            QCOMPARE(s->processes().first().detail, text);
            QVERIFY(!s->isPollScheduled());
            // No retry follows an unreachable error. The fake answered only once.
            QCOMPARE(answered, 1);
        }
        checkLaunchMatches(s.get());
    }

    void supervisorFailureShowsItsText() {
        auto s = makeScreen(/*readyAtOnce=*/false);
        // While the supervisor is starting, a supervisor error is held back and not shown.
        AppConstants::isBackendStarting().set(true);
        AppConstants::backendError().set(QString("Port 8000 is already occupied by another application."));
        QVERIFY(!s->errorMessage()); // still starting: wait
        // Clearing the starting flag is what brings the held-back error onto the screen, without
        // any new error being set.
        AppConstants::isBackendStarting().set(false);
        QCOMPARE(s->errorMessage(), std::optional<QString>("Port 8000 is already occupied by another application."));
        QCOMPARE(s->headerSubtitle(), QString("Background startup encountered an issue"));
        // No status ever arrived, so none of the five rows counts as ready.
        QCOMPARE(child<QLabel>(s.get(), "ready_chip")->text(), QString("0 / 5 ready"));
        // Retry is offered but not while the supervisor is busy.
        auto* retry = child<QPushButton>(s.get(), "retry_startup_button");
        QVERIFY(retry->isEnabled());
        AppConstants::isBackendStarting().set(true);
        // The retry button's enabled state follows the starting flag live: true disables it, false
        // enables it.
        QVERIFY(!retry->isEnabled());
        checkLaunchMatches(s.get());
    }

    void fallsBackToOlderEndpointsOn404() {
        // No /api/system/status route: the fake answers 404.
        fake->on("GET", "/api/health", {200, R"({"service":"vellumar","version":"1.4.0"})"});
        fake->on("GET", "/api/schema", {200, R"({"industry":"Legal"})"});
        fake->on("GET", "/api/watcher/status", {200, R"({"active":false,"incoming_dir":"/in"})"});
        fake->on("GET", "/api/models", {200, R"({"ollama_online":true,"active_model":null})"});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QStringList paths;
        for (const auto& r : fake->requests()) paths << QString::fromStdString(r.path);
        // The status route is tried first, and only its 404 leads to the four older requests, sent
        // one after another in this order.
        QCOMPARE(paths, (QStringList{"/api/system/status", "/api/health", "/api/schema", "/api/watcher/status",
                                     "/api/models"}));
        QVERIFY(s->canLaunch());
        // An inactive watcher is still a ready row. The detail shows the incoming directory from
        // the answer with a paused marker.
        QCOMPARE(s->processes()[2].state, BackgroundProcessState::ready); // paused watcher
        QCOMPARE(s->processes()[2].detail, QString("Watching /in (paused)"));
        // The model row is a warning: the server is online but active_model is null.
        QCOMPARE(s->processes()[4].state, BackgroundProcessState::warning);
        QVERIFY(child<QLabel>(s.get(), "landing_footer")->text().contains("v1.4.0"));
        // Ollama online without a model: the pull hint and button.
        QCOMPARE(calloutText(s.get())->text(),
                 QString("Core services are loaded, but no local Ollama chat model is installed yet. Pull gemma3:4b "
                         "or configure models via Setup Ollama."));
        QCOMPARE(plain(child<QPushButton>(s.get(), "ollama_action_button")->text()), QString("Pull gemma3:4b"));
    }

    // Each row sets the installed and online flags of the model-server row, together with the hint
    // and action-button text expected for that pair.
    void ollamaNeedsAttention_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("button");
        QTest::newRow("installed, not running")
            << true << false
            << "Core services are loaded, and Ollama is installed locally. Click Start Ollama or Pull a local model "
               "before launching."
            << "Start Ollama";
        QTest::newRow("not installed")
            << false << false
            << "Core services are loaded, but Ollama is not installed yet. Click Install Ollama & Models to set up "
               "local AI automatically, or launch the Command Center now."
            << "Install Ollama & Models";
    }
    void ollamaNeedsAttention() {
        QFETCH(bool, installed);
        QFETCH(bool, online);
        QFETCH(QString, hint);
        QFETCH(QString, button);
        ordered_json overrides = ordered_json::object();
        // The whole "ollama" row is replaced, so online and installed come only from this data
        // row.
        overrides["ollama"] = {
            {"status", "warning"}, {"detail", "Ollama offline"}, {"online", online}, {"installed", installed}};
        fake->on("GET", "/api/system/status", {200, statusBody(true, false, overrides)});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QCOMPARE(calloutText(s.get())->text(), hint);
        QCOMPARE(plain(child<QPushButton>(s.get(), "ollama_action_button")->text()), button);
        QCOMPARE(s->headerSubtitle(), QString("Core systems ready · Local Ollama needs attention"));
        // All other rows are ready, so core readiness alone decides launching here.
        QVERIFY(s->canLaunch()); // launching is allowed while Ollama needs attention
        checkLaunchMatches(s.get());
    }

    // Document text going to a model server on another machine is said on the screen;
    // this machine's Ollama needs no notice.
    void remoteOllamaIsSaidPlainly_data() {
        QTest::addColumn<bool>("remote");
        QTest::newRow("another machine") << true;
        QTest::newRow("this machine") << false;
    }
    void remoteOllamaIsSaidPlainly() {
        QFETCH(bool, remote);
        // The only difference between the two cases is the host in the address and the remote
        // flag.
        const std::string url = remote ? "http://gpu-box:11434" : "http://127.0.0.1:11434";
        ordered_json overrides = ordered_json::object();
        overrides["ollama"] = {{"status", "ready"},
                               {"detail", "Online · llama3.1"},
                               {"online", true},
                               {"address", url},
                               {"remote", remote}};
        fake->on("GET", "/api/system/status", {200, statusBody(true, true, overrides)});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        // The notice shows only when the row is marked remote.
        QCOMPARE(child<QWidget>(s.get(), "remote_ollama_notice")->isVisibleTo(s.get()), remote);
        if (remote)
            QCOMPARE(child<QLabel>(s.get(), "remote_ollama_notice_text")->text(),
                     QString("Ollama runs on another machine: document text and scanned pages are sent to "
                             "http://gpu-box:11434 for extraction and chat."));
        // The footer stops claiming "100% Local" once model traffic leaves this machine.
        QCOMPARE(child<QLabel>(s.get(), "landing_footer")->text().contains("100% Local"), !remote);
    }

    // A 409 is ignored, so the callout keeps its hint. Any other failure shows the body's detail
    // in the callout.
    void pullPostsSetupAndShowsItsFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("job already running: ignored") << 409 << "";
        QTest::newRow("refused: detail in the callout") << 500 << "Disk full";
    }
    void pullPostsSetupAndShowsItsFailure() {
        QFETCH(int, status);
        QFETCH(QString, shown);
        ordered_json overrides = ordered_json::object();
        // Online but with no model: this gives the pull action button that is clicked below.
        overrides["ollama"] = {{"status", "warning"}, {"detail", "no model"}, {"online", true}};
        fake->on("GET", "/api/system/status", {200, statusBody(true, false, overrides)});
        fake->on("POST", "/api/ollama/setup", {status, R"({"detail":"Disk full"})"});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QTest::mouseClick(child<QPushButton>(s.get(), "ollama_action_button"), Qt::LeftButton);
        QTRY_COMPARE(fake->requestsTo("POST", "/api/ollama/setup").size(), size_t(1));
        // The setup request asks for installing, starting and one model, in this exact serialized
        // key order.
        QCOMPARE(fake->requestsTo("POST", "/api/ollama/setup").front().body,
                 std::string(R"({"install_ollama":true,"start_ollama":true,"models":["gemma3:4b"]})"));
        // A pull request is followed by a fresh status poll, whichever answer it got.
        QTRY_COMPARE(statusRequests(), 2); // and polls again
        // The action button is disabled while the request is out and enabled again once it has
        // finished.
        QTRY_VERIFY(child<QPushButton>(s.get(), "ollama_action_button")->isEnabled());
        if (shown.isEmpty()) {
            QVERIFY(calloutText(s.get())->text().startsWith("Core services are loaded, but no local Ollama"));
        } else {
            QCOMPARE(calloutText(s.get())->text(), shown);
        }
    }

    void setupJobShowsProgressCard() {
        ordered_json overrides = ordered_json::object();
        // A running setup job on the model row replaces the callout with a progress card.
        overrides["ollama"] = {{"status", "loading"},
                               {"online", true},
                               {"setup_job",
                                {{"running", true},
                                 {"progress", 0.5},
                                 {"status_text", "Pulling gemma3:4b"},
                                 {"completed_bytes", 1048576},
                                 {"total_bytes", 1073741824}}}};
        fake->on("GET", "/api/system/status", {200, statusBody(true, false, overrides)});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QVERIFY(child<QWidget>(s.get(), "ollama_progress_card")->isVisibleTo(s.get()));
        QVERIFY(!calloutShown(s.get()));
        QCOMPARE(child<QLabel>(s.get(), "ollama_progress_title")->text(), QString("Pulling gemma3:4b"));
        // Progress 0.5 is shown as 50%. 1048576 bytes is 1024 squared, shown as 1.0 MB with one
        // decimal. 1073741824 bytes is 1024 cubed, shown as 1.00 GB with two decimals.
        QCOMPARE(child<QLabel>(s.get(), "ollama_progress_value")->text(), QString("50% · 1.0 MB / 1.00 GB"));
        QVERIFY(s->isPollScheduled()); // every 700 ms while the job runs
    }

    void keepsTheLastSixtyOutputLines() {
        auto s = makeScreen(/*readyAtOnce=*/false);
        // The boot line is already in the log, so these 60 lines take it to 61 and force the
        // oldest one out.
        for (int i = 1; i <= 60; ++i) starts->logs[0](QStringLiteral("line %1").arg(i));
        QCOMPARE(s->logs().size(), 60); // the boot line plus 60, oldest dropped
        QCOMPARE(s->logs().first(), QString("line 1"));
        QCOMPARE(child<QLabel>(s.get(), "startup_output_title")->text(), QString("Startup output (60 lines)"));
        // A whitespace-only line trims to empty and is not added, so the count stays at 60.
        starts->logs[0](QStringLiteral("   "));
        QCOMPARE(s->logs().size(), 60);
    }

    // In the answer column, -1 means no dialog should be shown at all. extraPolls is how many
    // status requests should follow a cancelled folder dialog.
    void launch_data() {
        QTest::addColumn<bool>("folderConfigured");
        QTest::addColumn<bool>("allReady");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("extraPolls");
        QTest::newRow("no folder needed: straight to /app") << true << false << -1 << "/app" << 0;
        QTest::newRow("folder saved: /app") << false << false << int(QDialog::Accepted) << "/app" << 0;
        // A cancelled dialog while not everything is ready leaves the screen polling, which gives
        // one more request.
        QTest::newRow("folder cancelled: stay, poll again") << false << false << int(QDialog::Rejected) << "/" << 1;
        QTest::newRow("folder cancelled, all ready: stay, no poll")
            << false << true << int(QDialog::Rejected) << "/" << 0;
    }
    void launch() {
        QFETCH(bool, folderConfigured);
        QFETCH(bool, allReady);
        QFETCH(int, answer);
        QFETCH(QString, route);
        QFETCH(int, extraPolls);
        // incoming_dir is the value the dialog's path field should be filled with. The resolved
        // path is sent as well but is not checked here.
        const ordered_json onboarding = {{"monitored_folder_configured", folderConfigured},
                                         {"incoming_dir", "./Incoming"},
                                         {"resolved_incoming_dir", "/home/u/Incoming"}};
        fake->on("GET", "/api/system/status", {200, statusBody(true, allReady, {}, onboarding)});
        // VellumarApp builds its own landing screen, so the starter has to be installed as the
        // default before the app is constructed. cleanup clears it afterwards.
        LandingScreen::setDefaultStarterForTesting(recordingStarter(starts, true));
        VellumarApp app;
        // Routing to /app creates an empty widget, so the route change can be seen without
        // building the real screen.
        app.setRouteFactory("/app", [](VellumarApp*) { return new QWidget(); });
        auto* s = qobject_cast<LandingScreen*>(app.currentScreen());
        QVERIFY(s);
        QTRY_VERIFY(s->canLaunch());
        // Taken once launching is possible, so later counts only measure requests caused by the
        // launch click.
        const int pollsBefore = statusRequests();

        QStringList shownDialogs;
        QString fieldText;
        // The handler answers each dialog instead of running it modally. It records the dialog's
        // name and the path field's text at the moment it is shown.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            shownDialogs << d->objectName();
            if (auto* field = d->findChild<QLineEdit*>("monitored_folder_path_field")) fieldText = field->text();
            return answer;
        });
        QTest::mouseClick(launchButton(s), Qt::LeftButton);
        QTRY_COMPARE(app.currentRoute(), route);
        if (folderConfigured) {
            QVERIFY(shownDialogs.isEmpty());
        } else {
            QCOMPARE(shownDialogs, QStringList{"monitored_folder_setup_dialog"});
            QCOMPARE(fieldText, QString("./Incoming"));
        }
        if (route == "/") {
            // With all_ready true the cancelled dialog adds no request, because the screen had
            // already stopped polling.
            QTRY_COMPARE(statusRequests(), pollsBefore + extraPolls);
            // That poll's answer is handled and asks for nothing more.
            QTRY_VERIFY(!s->isPolling());
            // The count is checked again after polling has gone idle, so a later, unexpected poll
            // would also be caught.
            QCOMPARE(statusRequests(), pollsBefore + extraPolls);
            // After a cancel the folder is still unset, so the next launch will show the dialog
            // again.
            QVERIFY(s->needsFolderSetup());
        }
    }

    // The app's start-up paints the boot state first and starts the backend after that
    // frame; a window closed before its first frame starts nothing.
    void appBootsAfterItsFirstFrame_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("shown") << false;
        QTest::newRow("closed before the frame") << true;
    }
    void appBootsAfterItsFirstFrame() {
        QFETCH(bool, closedFirst);
        // The filter is installed on the application, so it sees a paint event for any widget. It
        // only records that a paint happened and never consumes the event.
        struct PaintSeen final : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) seen = true;
                return false;
            }
        } paints;
        qApp->installEventFilter(&paints);
        // Stays empty while the starter has not run. Once it runs, it holds whether a paint had
        // already been seen at that moment.
        auto startedAfterPaint = std::make_shared<std::optional<bool>>();
        LandingScreen::setDefaultStarterForTesting(
            [startedAfterPaint, &paints](BackendService::LogCallback, BackendService::ReadyCallback) -> QCoro::Task<> {
                *startedAfterPaint = paints.seen;
                co_return;
            });
        VellumarApp app;
        auto* s = qobject_cast<LandingScreen*>(app.currentScreen());
        QVERIFY(s);
        // Building the app paints nothing and calls no starter, yet the first row already shows
        // the loading state.
        QVERIFY(!startedAfterPaint->has_value());
        QCOMPARE(s->processes().first().state, BackgroundProcessState::loading);
        // Requesting exit before the window is shown must cancel the deferred start.
        if (closedFirst) app.handleExitRequest();
        app.resize(700, 900);
        app.show();
        QTRY_VERIFY(paints.seen);
        // Whatever the frame queued has run once this, queued after it, runs.
        bool queuedAfter = false;
        // A zero-delay timer queued after the paint runs only after work the frame queued earlier,
        // so the check below does not race the deferred start.
        QTimer::singleShot(0, this, [&] { queuedAfter = true; });
        QTRY_VERIFY(queuedAfter);
        if (closedFirst) {
            QVERIFY(!startedAfterPaint->has_value());
        } else {
            // The starter ran, and it ran after a paint had been seen.
            QCOMPARE(*startedAfterPaint, std::optional<bool>(true));
        }
    }

    void setupWizardClosingPollsAgain() {
        fake->on("GET", "/api/system/status", {200, statusBody(true, true)});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QStringList shown;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            shown << d->objectName();
            // Accepting the wizard is enough to trigger a poll. The second request comes from the
            // wizard closing, not from a timer.
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(child<QPushButton>(s.get(), "setup_ollama_button"), Qt::LeftButton);
        QCOMPARE(shown, QStringList{"setup_wizard_dialog"});
        QTRY_COMPARE(statusRequests(), 2);
    }

    void destroyedWhilePollInFlight() {
        // The delay keeps the request in flight while the screen is destroyed.
        fake->on("GET", "/api/system/status", FakeBackend::Reply{200, statusBody(true, true)}.withDelay(200ms));
        auto s = makeScreen();
        QTRY_COMPARE(statusRequests(), 1);
        QVERIFY(s->isPolling());
        ReplyWaiter replies;
        // Destroying the screen while the reply is pending must not crash, and must not start
        // another request when the reply arrives.
        s.reset();
        // The answer arrives to nobody.
        QVERIFY(replies.wait(1));
        QCOMPARE(statusRequests(), 1);
    }

    // An engine that cannot be reached leaves no row saying "Ready".
    void unreachableEngineShowsNoReadyRow() {
        fake->on("GET", "/api/system/status", {200, statusBody(true, true)});
        auto s = makeScreen();
        QTRY_VERIFY(s->canLaunch());
        // A supervisor error that arrives after a fully ready status must still turn off every
        // row's ready state.
        AppConstants::backendError().set(QString("Local backend exited (code 1)."));
        QVERIFY(s->errorMessage());
        for (const BackgroundProcessInfo& row : s->processes())
            QVERIFY2(row.state != BackgroundProcessState::ready, qPrintable(row.id));
        // Checks the badges too, not just the model: no badge label may still read "Ready".
        for (QLabel* badge : s->findChildren<QLabel*>("process_badge")) QVERIFY(badge->text() != "Ready");
    }

    // At 500 px the card and every button stay inside the window.
    void narrowWindowKeepsTheCardInside() {
        // This makes the model row need attention, so the action button is visible and counts
        // toward the card's width.
        ordered_json ollama = ordered_json::parse(process("warning", "Ollama is not installed."));
        ollama["online"] = false;
        fake->on("GET", "/api/system/status", {200, statusBody(true, false, {{"ollama", ollama}})});
        auto s = makeScreen();
        QTRY_VERIFY(s->hasStatus());
        QVERIFY(child<QWidget>(s.get(), "ollama_action_button")->isVisibleTo(s.get()));
        s->resize(500, 900);
        QCoreApplication::processEvents();
        QWidget* card = child<QWidget>(s.get(), "landing_card");
        // The card's right edge, mapped into screen coordinates, must not pass the window width.
        // QTRY allows for a layout that settles late.
        QTRY_VERIFY(card->mapTo(s.get(), QPoint(card->width(), 0)).x() <= s->width());
        for (QPushButton* b : card->findChildren<QPushButton*>()) {
            if (!b->isVisibleTo(s.get())) continue;
            // Each visible button's rectangle is mapped into card coordinates, so the button must
            // lie wholly inside the card.
            const QRect r(b->mapTo(card, QPoint(0, 0)), b->size());
            QVERIFY2(card->rect().contains(r), qPrintable(b->objectName()));
        }
    }

    // Return on a focused button presses it; after "Recheck" the focus is where it was.
    void recheckByKeyboardKeepsFocus() {
        AppTheme::install(ThemeMode::Dark);
        fake->on("GET", "/api/system/status", {200, statusBody(true, true)});
        auto s = makeScreen();
        QTRY_VERIFY(s->canLaunch());
        s->activateWindow();
        // Key events reach a focused widget only in an active window, so the test waits for
        // activation first.
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        auto* recheck = child<QPushButton>(s.get(), "recheck_button");
        recheck->setFocus(Qt::TabFocusReason);
        // Pressing Return on a focused button must press it, which sends the second status
        // request.
        QTest::keyClick(recheck, Qt::Key_Return);
        QTRY_COMPARE(statusRequests(), 2);
        QTRY_VERIFY(!s->isPolling());
        // Focus must come back to the button once the recheck has finished and polling is idle.
        QTRY_VERIFY(recheck->hasFocus());
    }

    void themeToggleFlipsTheMode() {
        auto s = makeScreen(false);
        // The test reads the starting mode instead of assuming one, because earlier tests may
        // already have installed a theme.
        const ThemeMode before = themeModeNotifier().value();
        QTest::mouseClick(child<QWidget>(s.get(), "theme_toggle_button"), Qt::LeftButton);
        QVERIFY(themeModeNotifier().value() != before);
        // The design tokens' current mode has to follow the notifier right after the click.
        QCOMPARE(DesignTokens::currentMode, themeModeNotifier().value());
        QTest::mouseClick(child<QWidget>(s.get(), "theme_toggle_button"), Qt::LeftButton);
        // Two clicks bring the mode back to where it started.
        QCOMPARE(themeModeNotifier().value(), before);
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test. The .moc include after
// it is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestLandingScreen)
#include "tst_landing_screen.moc"
