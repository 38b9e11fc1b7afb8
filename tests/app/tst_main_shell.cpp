#include "main.h"
#include "screens/dropzone/dropzone_parts.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "services/api_client.h"
#include "services/backend_service.h"
#include "shell/feedback_dialog.h"
#include "shell/main_shell.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include "backend_test_env.h"
#include "app_test_env.h"
#include "fake_backend.h"
#include "file_drag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

namespace {

// The text the shell puts into backendError on a 401 when no error is set yet; the unauthorized
// test compares against it verbatim.
const QString kAuthText =
    QStringLiteral("Authentication failed (HTTP 401) against http://127.0.0.1:8000. Stop any stale uvicorn process "
                   "using a different token and retry.");

// Stands in for the supervisor: counts starts and stops and keeps the last ready callback.
struct ScriptedSupervisor {
    // Answered by the seam's isRunning; a test sets it true before opening a shell so the shell
    // checks the schema at once instead of starting the supervisor.
    bool running = false;
    // Incremented by every startServer call on the seam, so a test can count starts from opening,
    // sync and retry.
    int starts = 0;
    // Incremented by every stopServer call, which closing the host window and destroying the shell
    // both trigger.
    int stops = 0;
    // Empty until startServer is first called; a test calls it later to play the supervisor
    // reporting ready.
    BackendSupervisor::ReadyCallback onReady;

    // The lambdas capture this, so the seam and any shell built from it rely on this object
    // staying alive; the fixture's member does. The log callback passed to startServer is ignored.
    BackendSupervisor seam() {
        BackendSupervisor s;
        s.isRunning = [this] { return running; };
        s.startServer = [this](BackendSupervisor::LogCallback, BackendSupervisor::ReadyCallback ready) {
            ++starts;
            onReady = std::move(ready);
        };
        s.stopServer = [this] { ++stops; };
        return s;
    }
};

// Looks the chip label up by object name; the shell must have created a label with that name.
QString chipText(MainShell* shell) { return shell->findChild<QLabel*>("engine_status_text")->text(); }

// The dot as drawn, not as stored.
QColor chipDot(MainShell* shell) {
    // Renders the dot with grab() and samples its centre pixel, so the check sees the colour
    // actually painted after a theme or state change.
    QWidget* dot = shell->findChild<QWidget*>("engine_status_dot");
    return dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
}

// Looks up footer and sidebar buttons by object name; null when no button has that name.
QAbstractButton* button(MainShell* shell, const char* name) { return shell->findChild<QAbstractButton*>(name); }

// Presses Tab until `target` has focus, as a user reaches it. The focus ring shows only
// for focus that came from the keyboard: setFocus() alone never counts as that.
bool tabTo(QWidget* target, int limit = 60) {
    // Each Tab goes to the widget that has focus, or to the target's window while nothing has
    // focus yet; the limit stops the loop so an unreachable target returns false instead of
    // hanging.
    for (int i = 0; i < limit && QApplication::focusWidget() != target; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : target->window(), Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

} // namespace

class TestMainShell final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set by app.start() in init() before each test; tests register their fake replies on it.
    FakeBackend* _fake = nullptr;
    // Replaced in init() so counts never carry from one test to the next; seams built during a
    // test refer to this member.
    ScriptedSupervisor _supervisor;

    // Construction asks the seam whether the server runs and then either starts it or sends a
    // schema check, as the opening tests show; 1000 x 700 is the fixed starting size.
    std::unique_ptr<MainShell> openShell() {
        auto shell = std::make_unique<MainShell>(_supervisor.seam());
        shell->resize(1000, 700);
        return shell;
    }

    // The shell at `size`, shown on the Triage Queue, which holds one item.
    std::unique_ptr<MainShell> openTriageReview(QSize size) {
        // The fake answers the queue request with one item and the schema request with no fields,
        // enough for the real Triage Queue to show a reviewable list.
        _fake->on(
            "GET", "/api/triage/queue",
            {200,
             R"({"queue":[{"filename":"a.pdf","file_size":10,"metadata":{"document_type":"Lease","confidence_score":40}}]})"});
        _fake->on("GET", "/api/schema", {200, R"({"fields_to_extract":{}})"});
        MainShell::setWorkspaceFactoryForTesting({});
        auto shell = openShell();
        shell->resize(size);
        shell->selectWorkspace(2);
        shell->show();
        return shell;
    }

    // No visible button or text field inside `panel` lies under the floating feedback button.
    static void expectClearOfFeedback(QWidget* shell, QWidget* feedback, QWidget* panel) {
        // Both this rectangle and each control's are mapped into the shell's coordinates, so
        // widgets nested at any depth compare directly.
        const QRect covered(feedback->mapTo(shell, QPoint(0, 0)), feedback->size());
        QList<QWidget*> controls;
        for (auto* b : panel->findChildren<QAbstractButton*>()) controls << b;
        for (auto* e : panel->findChildren<QLineEdit*>()) controls << e;
        int checked = 0;
        for (QWidget* c : controls) {
            // Hidden controls are skipped; the count checked at the end makes sure at least one
            // visible control was compared, so a hidden or empty panel cannot pass.
            if (!c->isVisibleTo(shell)) continue;
            ++checked;
            const QRect at(c->mapTo(shell, QPoint(0, 0)), c->size());
            QVERIFY2(!at.intersects(covered), qPrintable(c->metaObject()->className() + QStringLiteral(" ") +
                                                         c->objectName() + QStringLiteral(" is under it")));
        }
        QVERIFY(checked > 0);
    }

private Q_SLOTS:
    // Sets dark mode on both the tokens and the notifier so every test starts from the same theme
    // whatever the previous test toggled.
    void init() {
        _fake = app.start();
        DesignTokens::applyMode(ThemeMode::Dark);
        themeModeNotifier().set(ThemeMode::Dark);
        _supervisor = ScriptedSupervisor{};
        // Quiet stand-ins: the requests these tests count are the shell's own.
        MainShell::setWorkspaceFactoryForTesting([](QWidget* parent) {
            QList<QWidget*> standIns;
            for (int i = 0; i < 5; ++i) standIns << new QWidget(parent);
            return standIns;
        });
    }
    void cleanup() {
        MainShell::setWorkspaceFactoryForTesting({});
        // Requests the real workspaces left behind end here, not inside the next test.
        // Guarded before the first wait: a reply finished meanwhile is deleted, and a
        // guard made from its dangling pointer afterwards corrupted the heap.
        QList<QPointer<QNetworkReply>> replies;
        for (QNetworkReply* reply : ApiClient::network().findChildren<QNetworkReply*>()) replies << reply;
        for (const QPointer<QNetworkReply>& reply : replies) QTRY_VERIFY(!reply || reply->isFinished());
        // Stops the fake only after every guarded reply has finished.
        app.stop();
    }

    // With the supervisor already running the shell never starts it; the chip shows the starting
    // text synchronously, then the online text once the single schema check returns 200.
    void openingWithRunningBackendChecksOnceAndDoesNotStart() {
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        _supervisor.running = true;
        // The shell's check must carry this token in its request header.
        AppConstants::apiToken = QStringLiteral("tok-123");
        // Read before opening so the single first success can be shown to raise it by exactly one.
        const int revision = AppConstants::backendReadyRevision().value();

        auto shell = openShell();
        QCOMPARE(chipText(shell.get()), QStringLiteral("Starting engine"));
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Local engine online"));
        QCOMPARE(chipDot(shell.get()), DesignTokens::success);
        QCOMPARE(_supervisor.starts, 0);
        // The workspaces load their own data; the shell's check is the one schema request.
        const auto requests = _fake->requestsTo("GET", "/api/schema");
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].header("X-Vellumar-Token"), std::string("tok-123"));
        // The shell started offline: its first success makes every workspace reload.
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision + 1);
    }

    // With running false the shell starts the supervisor once and sends no check until the ready
    // callback fires.
    void openingWithoutBackendStartsAndChecksWhenReady() {
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        auto shell = openShell();
        QCOMPARE(_supervisor.starts, 1);
        QCOMPARE(_fake->requestsTo("GET", "/api/schema").size(), size_t(0)); // no check before ready
        QCOMPARE(chipText(shell.get()), QStringLiteral("Starting engine"));
        QCOMPARE(chipDot(shell.get()), DesignTokens::warning);

        // Plays the supervisor reporting ready; only now does the shell send its one schema check.
        _supervisor.onReady();
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Local engine online"));
        QCOMPARE(int(_fake->requestsTo("GET", "/api/schema").size()), 1);
    }

    void successWhileOnlineDoesNotRaiseRevision() {
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        _supervisor.running = true;
        auto shell = openShell();
        QTRY_VERIFY(shell->isBackendOnline());
        const int revision = AppConstants::backendReadyRevision().value();

        // Sync shows the starting text at once and checks again: two schema requests in all, one
        // at opening and one here, and since the shell was already online the revision stays put.
        button(shell.get(), "sync_status_button")->click();
        QCOMPARE(chipText(shell.get()), QStringLiteral("Starting engine"));
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Local engine online"));
        QCOMPARE(int(_fake->requestsTo("GET", "/api/schema").size()), 2);
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision);
        QCOMPARE(_supervisor.starts, 0);
    }

    // Two rows: with no error set the shell writes kAuthText into backendError, and with an error
    // already set, here a port conflict, the shell leaves it unchanged.
    void unauthorizedShowsAuthMismatch_data() {
        QTest::addColumn<std::optional<QString>>("errorBefore");
        QTest::addColumn<QString>("errorAfter");
        QTest::newRow("no error yet: the auth text is set") << std::optional<QString>{} << kAuthText;
        const QString port = QStringLiteral("Port 8000 is already occupied by another application.");
        QTest::newRow("an error is kept") << std::optional<QString>{port} << port;
    }
    void unauthorizedShowsAuthMismatch() {
        QFETCH(std::optional<QString>, errorBefore);
        QFETCH(QString, errorAfter);
        _fake->on("GET", "/api/schema", FakeBackend::Reply{401, R"({"detail":"Invalid token"})"});
        _supervisor.running = true;
        // Set before opening so the shell meets the row's existing error when its check comes back
        // 401.
        AppConstants::backendError().set(errorBefore);
        const int revision = AppConstants::backendReadyRevision().value();

        auto shell = openShell();
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Auth mismatch (401)"));
        QCOMPARE(chipDot(shell.get()), DesignTokens::error);
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>(errorAfter));
        QVERIFY(shell->authFailed());
        QVERIFY(!shell->isBackendOnline());
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision);
    }

    // Every answer other than 200, including 201, and a port with nothing listening all give the
    // offline chip without an auth flag or an error.
    void otherAnswersShowEngineOffline_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("201 is not success") << 201;
        QTest::newRow("404") << 404;
        QTest::newRow("nothing listening") << 0;
    }
    void otherAnswersShowEngineOffline() {
        QFETCH(int, status);
        // Status 0 stands for no listener: instead of registering a reply the test closes the
        // fake's port.
        if (status) _fake->on("GET", "/api/schema", FakeBackend::Reply{status});
        else app.closeBackend(); // the port is closed now
        _supervisor.running = true;

        auto shell = openShell();
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Engine offline"));
        QCOMPARE(chipDot(shell.get()), DesignTokens::error);
        QVERIFY(!shell->authFailed());
        QVERIFY(!AppConstants::backendError().value());
    }

    // While starting the chip shows the starting text whatever the error says; once not starting,
    // an error mentioning 401 gives the auth text and any other error gives the offline text.
    void supervisorStateDrivesChip_data() {
        QTest::addColumn<bool>("starting");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("chip");
        QTest::newRow("starting") << true << std::optional<QString>{} << "Starting engine";
        QTest::newRow("error mentioning 401")
            << false
            << std::optional<QString>{"A running backend on port 8000 rejected authentication (HTTP 401). Stop "
                                      "the existing uvicorn process or match VELLUMAR_API_TOKEN, then click Retry."}
            << "Auth mismatch (401)";
        QTest::newRow("any other error") << false
                                         << std::optional<QString>{"Timed out waiting for local backend on port 8000."}
                                         << "Engine offline";
        QTest::newRow("an error while still starting waits")
            << true << std::optional<QString>{"Local backend exited (code 1)."} << "Starting engine";
    }
    void supervisorStateDrivesChip() {
        QFETCH(bool, starting);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, chip);
        auto shell = openShell();
        QCOMPARE(_supervisor.starts, 1);
        // The order in which the supervisor reports a failure.
        AppConstants::isBackendStarting().set(true);
        AppConstants::isBackendStarting().set(starting);
        AppConstants::backendError().set(error);
        // Compared without waiting: the chip follows these values as soon as they are set.
        QCOMPARE(chipText(shell.get()), chip);
    }

    // Opening with the server running only checks, so starts goes from 0 to 1 on sync and to 2 on
    // the retry request.
    void syncAndRetryRestartTheSupervisorWhileOffline() {
        _supervisor.running = true;
        _fake->on("GET", "/api/schema", FakeBackend::Reply{503});
        auto shell = openShell();
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Engine offline"));

        button(shell.get(), "sync_status_button")->click();
        QCOMPARE(_supervisor.starts, 1);
        QCOMPARE(chipText(shell.get()), QStringLiteral("Starting engine"));
        AppConstants::requestBackendRetry();
        QCOMPARE(_supervisor.starts, 2);
        // Only a start, no extra check of its own: the supervisor's ready callback checks.
        QCOMPARE(int(_fake->requestsTo("GET", "/api/schema").size()), 1);
    }

    // BackendTestEnv points the real service at the fake's port; the health reply lets
    // BackendService adopt the server already listening there.
    void realSupervisorAdoptsAndShellGoesOnline() {
        // The product wiring: the shell's default supervisor is BackendService's instance.
        BackendTestEnv env(_fake->port());
        _fake->on("GET", "/api/health", FakeBackend::Reply{200, R"({"service":"vellumar","auth_required":false})"});
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        // Default-constructed, so the shell uses BackendService's supervisor rather than a seam.
        auto shell = std::make_unique<MainShell>();
        QTRY_COMPARE(chipText(shell.get()), QStringLiteral("Local engine online"));
        QVERIFY(BackendService::instance().isRunning());
    }

    // The shell must keep one instance per workspace and only switch visibility: QPointer catches
    // a deleted screen, the identity comparison catches a replaced one, and the line edit's text
    // and cursor catch lost state.
    void switchingWorkspacesKeepsEachAsItWas() {
        MainShell::setWorkspaceFactoryForTesting({}); // the real workspaces
        auto shell = openShell();
        shell->show();
        const QStringList classes{"DashboardScreen", "DropzoneScreen", "TriageQueueScreen", "AssistantScreen",
                                  "SchemaBuilderScreen"};
        QList<QPointer<QWidget>> screens;
        QList<QLineEdit*> edits;
        for (int i = 0; i < 5; ++i) {
            QWidget* w = shell->workspace(i);
            QCOMPARE(QString::fromLatin1(w->metaObject()->className()), classes[i]);
            QCOMPARE(button(shell.get(), qPrintable(QStringLiteral("sidebar_item_%1").arg(i)))->text(),
                     MainShell::workspaceLabels()[i]);
            screens << w;
            // State a workspace holds while hidden: text being typed.
            auto* edit = new QLineEdit(w);
            edit->setText(QStringLiteral("draft %1").arg(i));
            edit->setCursorPosition(2);
            edits << edit;
        }
        QVERIFY(screens[0]->isVisible());

        // This order visits every index, jumps between indexes that are not neighbours, and
        // returns to 0 twice.
        for (int index : {4, 2, 0, 3, 1, 0}) {
            button(shell.get(), qPrintable(QStringLiteral("sidebar_item_%1").arg(index)))->click();
            QCOMPARE(shell->selectedIndex(), index);
            for (int i = 0; i < 5; ++i) {
                QVERIFY(screens[i]);
                // Exactly the selected workspace is visible; all others are hidden, not destroyed.
                QCOMPARE(screens[i]->isVisible(), i == index);
                QCOMPARE(shell->workspace(i), screens[i].data());
                QCOMPARE(edits[i]->text(), QStringLiteral("draft %1").arg(i));
                QCOMPARE(edits[i]->cursorPosition(), 2);
            }
        }
    }

    void destroyedWhileCheckInFlight_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200 arrives later") << 200;
        QTest::newRow("401 arrives later") << 401;
    }
    // Destroying the shell while its check is in flight stops the supervisor once; the late reply,
    // 200 or 401, must then raise no revision and set no error.
    void destroyedWhileCheckInFlight() {
        QFETCH(int, status);
        // The 300 ms delay keeps the reply pending while the shell is destroyed.
        _fake->on("GET", "/api/schema", FakeBackend::Reply{status, "{}"}.withDelay(std::chrono::milliseconds(300)));
        _supervisor.running = true;
        const int revision = AppConstants::backendReadyRevision().value();
        // The workspaces' own requests finish too; wait for the shell's check.
        int schemaReplies = 0;
        // Counts finished schema replies on the shared network manager, so the test can wait for
        // the late reply after the shell is gone.
        const auto counting =
            connect(&ApiClient::network(), &QNetworkAccessManager::finished, this, [&schemaReplies](QNetworkReply* r) {
                if (r->url().path() == QLatin1String("/api/schema")) ++schemaReplies;
            });

        auto shell = openShell();
        QTRY_COMPARE(int(_fake->requestsTo("GET", "/api/schema").size()), 1);
        shell.reset();
        QCOMPARE(_supervisor.stops, 1);

        QTRY_COMPARE(schemaReplies, 1);
        // Disconnected before returning so the lambda's reference to the local counter is not used
        // after the test function ends; processEvents lets any queued handling of the reply run
        // before the checks.
        disconnect(counting);
        QCoreApplication::processEvents();
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision);
        QVERIFY(!AppConstants::backendError().value());
    }

    // Closing the host window is the exit hook and stops the backend once; deleting the shell
    // stops it again, so stops reaches 2.
    void exitHookAndDisposeStopTheBackend() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The layout makes window its parent; it is deleted by hand below so disposal is tested
        // apart from closing.
        auto* shell = new MainShell(_supervisor.seam());
        layout->addWidget(shell);
        window.show();
        QCOMPARE(_supervisor.stops, 0);

        window.close();
        QCOMPARE(_supervisor.stops, 1);

        delete shell;
        QCOMPARE(_supervisor.stops, 2);
        // Its listeners went with it.
        const int starts = _supervisor.starts;
        AppConstants::requestBackendRetry();
        AppConstants::backendError().set(QStringLiteral("down"));
        // A retry request or a new error would start the supervisor again if the deleted shell
        // still listened to them.
        QCOMPARE(_supervisor.starts, starts);
    }

    // The floating feedback button sits over the workspace's bottom-right corner: the
    // question boxes and send buttons along that edge stay clear of it (the AI Assistant
    // workspace, and the assistant docked at the Command Center's right edge).
    void feedbackButtonLeavesTheAssistantControlsClear_data() {
        // Workspace 3 shows the assistant screen; workspace 0, the Command Center, shows the
        // docked assistant panel at this width.
        QTest::addColumn<int>("workspace");
        QTest::addColumn<QString>("assistant");
        QTest::newRow("assistant workspace") << 3 << "assistant_screen";
        QTest::newRow("docked assistant") << 0 << "dashboard_assistant_panel";
    }
    void feedbackButtonLeavesTheAssistantControlsClear() {
        QFETCH(int, workspace);
        QFETCH(QString, assistant);
        // Enough of a backend for the Command Center to leave its loading view.
        _fake->on("GET", "/api/metrics", {200, R"({"total_docs_processed": 0, "total_discovered": 0})"});
        _fake->on("GET", "/api/organized/browse", {200, R"({"files": [], "folders": []})"});
        MainShell::setWorkspaceFactoryForTesting({});
        auto shell = openShell();
        shell->resize(1600, 900); // wide enough for the docked assistant beside the page
        shell->selectWorkspace(workspace);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        auto* feedback = button(shell.get(), "feedback_button");
        QWidget* panel = nullptr;
        // Assigns and tests in one expression so each retry looks the panel up again until it
        // exists and is shown.
        QTRY_VERIFY((panel = shell->findChild<QWidget*>(assistant)) && panel->isVisible());
        QVERIFY(feedback);
        expectClearOfFeedback(shell.get(), feedback, panel);
    }

    // A notice spans the workspace, not the sidebar with its footer, stands above the
    // assistant's question field and the feedback button, and sits alike on every screen.
    void noticesKeepClearOfSidebarAndInputs() {
        _fake->on("GET", "/api/metrics", {200, R"({"total_docs_processed": 0, "total_discovered": 0})"});
        _fake->on("GET", "/api/organized/browse", {200, R"({"files": [], "folders": []})"});
        MainShell::setWorkspaceFactoryForTesting({});
        auto shell = openShell();
        shell->resize(1600, 900);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        auto rectOf = [&shell](QWidget* w) { return QRect(w->mapTo(shell.get(), QPoint(0, 0)), w->size()); };
        const QRect sidebar = rectOf(shell->findChild<QWidget*>("sidebar"));
        QRect first;
        for (int workspace = 0; workspace < 5; ++workspace) {
            shell->selectWorkspace(workspace);
            // A short wait lets the newly selected workspace lay out before the notice is placed
            // over it.
            QTest::qWait(20);
            showNotice(shell->currentWorkspace(), QStringLiteral("Saved"), DesignTokens::success);
            QWidget* bar = nullptr;
            // Keeps the last visible notice bar; notices left on other workspaces are hidden and
            // skipped.
            for (QWidget* w : shell->findChildren<QWidget*>("vellumar_notice"))
                if (w->isVisible()) bar = w;
            QVERIFY(bar);
            const QRect at = rectOf(bar);
            QVERIFY2(!at.intersects(sidebar), qPrintable(QString::number(workspace)));
            // Counts the visible question fields and feedback buttons compared, so every screen
            // must have at least one of them clear of the notice.
            int kept = 0;
            for (const char* name : {"chat_input_bar", "feedback_button"})
                for (QWidget* w : shell->findChildren<QWidget*>(name)) {
                    if (!w->isVisible()) continue;
                    ++kept;
                    QVERIFY2(!at.intersects(rectOf(w)), qPrintable(QString::number(workspace) + " " + name));
                }
            QVERIFY(kept > 0);
            // The first workspace's notice is the reference: each later one must share its left
            // edge and width.
            if (first.isNull()) first = at;
            QCOMPARE(at.left(), first.left());
            QCOMPARE(at.width(), first.width());
        }
    }

    // In a narrow Triage Queue the review's footer runs along the bottom edge: its page
    // arrows stay clear of the feedback button.
    void feedbackButtonLeavesTheNarrowTriageClear() {
        // At 900 x 600 the Triage Queue takes the narrow layout, with the review's footer along
        // the bottom edge.
        auto shell = openTriageReview({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        auto* triage = qobject_cast<TriageQueueScreen*>(shell->currentWorkspace());
        QVERIFY(triage);
        QTRY_COMPARE(triage->items().size(), size_t(1));
        // Selects the item directly so the detail view opens without clicking the list.
        triage->_selectItem(triage->items()[0]);
        QWidget* detail = shell->findChild<QWidget*>("triage_detail_view");
        QTRY_VERIFY(detail && detail->isVisible());
        // The right page arrow must be laid out in the footer so the clearance check covers it.
        QVERIFY(shell->findChild<QWidget*>("detail_page_right")->isVisibleTo(shell.get()));
        expectClearOfFeedback(shell.get(), button(shell.get(), "feedback_button"), detail);
    }

    // A tall Dropzone review (an unreadable file that is also a duplicate) scrolled to its
    // end: its Cancel and route buttons stand clear of the feedback button.
    void feedbackButtonLeavesTheDropzoneReviewClear_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("900 x 600") << QSize(900, 600);
        QTest::newRow("1280 x 720") << QSize(1280, 720);
    }
    void feedbackButtonLeavesTheDropzoneReviewClear() {
        QFETCH(QSize, window);
        // The extract reply marks the file corrupted with zero confidence and carries a duplicate
        // warning, so the review shows both sections and grows tall.
        _fake->on("POST", "/api/extract",
                  {200, R"({"metadata":{"document_type":"Corrupted_File","vendor_name":"Corrupted_File",)"
                        R"("total_amount":null,"confidence_score":0},"duplicate_warning":{"original_name":"old.pdf",)"
                        R"("routed_path":"Organized_Archives/Manual_Review/old.pdf"}})"});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only a short PDF header is written: the file only has to exist for the drop, and the
        // review comes from the fake's reply.
        file.write("%PDF-1.4\n% cut short\n");
        file.close();
        MainShell::setWorkspaceFactoryForTesting({});
        auto shell = openShell();
        shell->resize(window);
        shell->selectWorkspace(1);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        auto* scroll = shell->findChild<QScrollArea*>(QStringLiteral("dropzone_scroll"));
        QVERIFY(scroll);
        auto* box = scroll->findChild<DropBox*>(QStringLiteral("dropzone_box"));
        QVERIFY(box);
        // Drops the file onto the drop box as a user drag would.
        dragOnto(box, {QUrl::fromLocalFile(path)});
        QAbstractButton* route = nullptr;
        QTRY_VERIFY((route = scroll->findChild<QAbstractButton*>(QStringLiteral("approve_route_button"))) &&
                    route->isVisible());
        // A short wait lets the review finish laying out before the scroll bar's maximum is read.
        QTest::qWait(50);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Processes the scroll so the buttons' positions reflect the bottom of the review before
        // they are compared.
        QCoreApplication::processEvents();
        expectClearOfFeedback(shell.get(), button(shell.get(), "feedback_button"), scroll->widget());
    }

    // The Triage Queue's wide layout, once shown, never holds the window wide on another
    // workspace: the window still goes down to 900 x 600 there.
    void aWorkspaceShownBeforeNeverHoldsTheWindowWide_data() {
        QTest::addColumn<int>("workspace");
        QTest::newRow("Command Center") << 0;
        QTest::newRow("Dropzone") << 1;
    }
    // Shows the Triage Queue wide at 1280 x 720 with an item selected, switches away, then checks
    // the window can shrink to 900 x 600 and that the queue takes its narrow layout on return.
    void aWorkspaceShownBeforeNeverHoldsTheWindowWide() {
        QFETCH(int, workspace);
        auto shell = openTriageReview({1280, 720});
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        auto* triage = qobject_cast<TriageQueueScreen*>(shell->currentWorkspace());
        QVERIFY(triage);
        QTRY_COMPARE(triage->items().size(), size_t(1));
        triage->_selectItem(triage->items()[0]);
        QTRY_VERIFY(!triage->isNarrow());
        shell->selectWorkspace(workspace);
        // Retried until the minimum width drops, since it may update only after the switch.
        QTRY_VERIFY2(shell->minimumSize().width() <= 900, qPrintable(QString::number(shell->minimumSize().width())));
        shell->resize(900, 600);
        QTRY_COMPARE(shell->width(), 900);
        // Back on the Triage Queue, it takes the narrow layout in the narrower window.
        shell->selectWorkspace(2);
        QTRY_VERIFY(triage->isNarrow());
        QCOMPARE(shell->width(), 900);
    }

    // Sidebar entries and footer buttons answer Return and Enter, and show keyboard focus.
    void keyboardReachesSidebarAndFooter() {
        // Installs the dark app theme, which supplies the focus styling the grab comparisons rely
        // on.
        AppTheme::install(ThemeMode::Dark);
        auto shell = openShell();
        shell->show();
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        auto* entry = button(shell.get(), "sidebar_item_2");
        // Grabbed before focus; a different grab after tabbing shows a visible focus cue.
        const QImage unfocused = entry->grab().toImage();
        QVERIFY(tabTo(entry));
        QVERIFY(entry->grab().toImage() != unfocused);
        QTest::keyClick(entry, Qt::Key_Return);
        QTRY_COMPARE(shell->selectedIndex(), 2);
        auto* next = button(shell.get(), "sidebar_item_4");
        QVERIFY(tabTo(next));
        // Sent with the keypad modifier, as pressed on the numeric keypad.
        QTest::keyClick(next, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(shell->selectedIndex(), 4);

        auto* theme = button(shell.get(), "toggle_theme_button");
        const QImage themeUnfocused = theme->grab().toImage();
        QVERIFY(tabTo(theme));
        QVERIFY(theme->grab().toImage() != themeUnfocused);
        QTest::keyClick(theme, Qt::Key_Return);
        QTRY_COMPARE(themeModeNotifier().value(), ThemeMode::Light);
        // Switches back to dark mode after the Return key switched to light.
        toggleThemeMode();
    }

    void themeButtonSwitchesModeAndShowsTheOther() {
        auto shell = openShell();
        auto* toggle = button(shell.get(), "toggle_theme_button");
        toggle->click();
        QCOMPARE(themeModeNotifier().value(), ThemeMode::Light);
        QCOMPARE(DesignTokens::currentMode, ThemeMode::Light);
        QCOMPARE(chipDot(shell.get()), DesignTokens::warning); // light value now
        toggle->click();
        QCOMPARE(themeModeNotifier().value(), ThemeMode::Dark);
        // After the second toggle the surface token holds the dark value again.
        QCOMPARE(DesignTokens::surface, QColor::fromRgba(0xFF1A1A1D));
    }

    // An accepted dialog must bring the success notice; a cancelled one must show none.
    void feedbackButtonPassesStateAndAnnouncesSuccess_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("notice");
        QTest::newRow("submitted") << int(QDialog::Accepted) << true;
        QTest::newRow("cancelled") << int(QDialog::Rejected) << false;
    }
    void feedbackButtonPassesStateAndAnnouncesSuccess() {
        QFETCH(int, result);
        QFETCH(bool, notice);
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        _supervisor.running = true;
        auto shell = openShell();
        shell->show();
        QTRY_VERIFY(shell->isBackendOnline());
        button(shell.get(), "sidebar_item_2")->click();

        bool sawOnline = false;
        QString sawScreen;
        // The handler stands in for showing the dialog: it records what the feedback dialog was
        // given and returns the row's result, and rejects any other dialog.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            auto* feedback = qobject_cast<FeedbackDialog*>(d);
            if (!feedback) return int(QDialog::Rejected);
            sawOnline = feedback->isBackendOnline();
            sawScreen = feedback->currentScreen();
            return result;
        });
        auto* feedback = button(shell.get(), "feedback_button");
        QCOMPARE(feedback->toolTip(), QStringLiteral("Submit Diagnostic Feedback"));
        feedback->click();
        // Reset right after the click so later dialogs are shown normally.
        DialogSeam::reset();
        QVERIFY(sawOnline);
        // Sidebar item 2 was clicked above, so the dialog receives the Triage Queue's label.
        QCOMPARE(sawScreen, QStringLiteral("Triage Queue"));
        const auto shown = currentNotice(shell.get());
        QCOMPARE(shown.has_value(), notice);
        if (shown) {
            QCOMPARE(shown->text, QStringLiteral("Feedback submitted"));
            QCOMPARE(shown->colour, DesignTokens::success);
        }
    }

    void setupButtonOpensTheWizardModally() {
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200});
        _supervisor.running = true;
        auto shell = openShell();
        QTRY_VERIFY(shell->isBackendOnline());
        QString opened;
        // Records the class of whatever dialog the setup button opens and accepts it.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            opened = QString::fromLatin1(d->metaObject()->className());
            return int(QDialog::Accepted);
        });
        auto* setup = button(shell.get(), "local_setup_button");
        QCOMPARE(setup->toolTip(), QStringLiteral("Local Setup & Ollama Models"));
        setup->click();
        DialogSeam::reset();
        QCOMPARE(opened, QStringLiteral("SetupWizardDialog"));
        // Nothing follows its closing: no check, no start, no notice.
        QCOMPARE(int(_fake->requestsTo("GET", "/api/schema").size()), 1);
        QCOMPARE(_supervisor.starts, 0);
        QVERIFY(!currentNotice(shell.get()));
        QVERIFY(!shell->findChild<QDialog*>());
    }
};

QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
