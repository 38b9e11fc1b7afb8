/*
 * Holds the table of named views that main looks up, plus small builders for views that need no
 * backend. Each entry pairs a name, a description, a default window size and a factory that
 * returns a new top-level widget; some entries also give a settle time before the grab. Builders
 * wrap loose widgets in stage for margins and a filled background, feed the log console fixed
 * entries, and build shells around previewSupervisor, which never launches a process. Several
 * builders change process-wide state: the base URL, the theme mode, the backend status values and
 * the landing screen's default starter.
 */
#include "views.h"

#include "assistant_views.h"
#include "dashboard_views.h"
#include "dropzone_views.h"
#include "schema_views.h"
#include "startup_views.h"
#include "triage_views.h"

#include "main.h"
#include "screens/dashboard/system_logs_console.h"
#include "screens/dropzone/laser_scanner.h"
#include "screens/landing/landing_screen.h"
#include "screens/triage_queue/keycap_badge.h"
#include "shell/feedback_dialog.h"
#include "shell/main_shell.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/notices.h"
#include "widgets/skeleton_loader.h"
#include "widgets/vellumar_mark.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Wraps content in a new window with the same margin on every side.
QWidget* stage(QWidget* content, int margin) {
    auto* window = new QWidget();
    // The window paints its palette background, so the grab shows the theme colour rather than
    // nothing behind the content.
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    // The trailing stretch keeps the content at its natural height, pinned to the top, when the
    // window is taller.
    layout->addStretch(1);
    return window;
}

namespace {

// Covers each log type, a lower-case type, entries built by fromJson with no type or no timestamp,
// and a message too long for one line.
QList<LogEntry> sampleLogs() {
    return {
        {"09:41:02", "INFO", "Watcher started on ./Inbox"},
        {"09:41:05", "SCAN", "Found 3 new PDF files"},
        {"09:41:06", "AI", "Extracting metadata from lease_2024_main_st.pdf"},
        {"09:41:09", "SUCCESS", "Routed lease_2024_main_st.pdf to Lease/123 Main St"},
        {"09:41:11", "WARN", "Low confidence (62%) for scan_0042.pdf: sent to manual review"},
        {"09:41:12", "ERROR", "Ollama is not reachable at localhost:11434"},
        {"09:41:13", "error", "lower-case type: drawn in the terminal text colour"},
        LogEntry::fromJson(
            nlohmann::ordered_json::parse(R"({"timestamp": "09:41:14", "message": "entry without a type"})")),
        LogEntry::fromJson(
            nlohmann::ordered_json::parse(R"({"type": "INFO", "message": "entry without a timestamp"})")),
        {"09:41:15", "INFO",
         "A rather long message that does not fit on one line of the console is cut at the end "
         "so every entry stays on exactly one line"},
    };
}

SystemLogsConsole* console(bool expanded, QList<LogEntry> logs) {
    auto* c = new SystemLogsConsole();
    // The active and expanded state are set before the logs are handed over.
    c->setActive(true);
    c->setExpanded(expanded);
    c->setLogs(logs);
    return c;
}

// Seven mark sizes side by side, aligned on their bottom edges so the size steps are easy to
// compare.
QWidget* marks() {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(20);
    for (qreal s : {14.0, 16.0, 20.0, 28.0, 32.0, 64.0, 128.0})
        layout->addWidget(new VellumarMark(s), 0, Qt::AlignBottom);
    layout->addStretch(1);
    return stage(row);
}

QWidget* keycaps() {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    // Keycaps are built from UTF-8 text so the arrow label keeps its non-ASCII characters.
    for (const char* k : {"Ctrl", "Enter", "Alt", "↑/↓", "Esc"})
        layout->addWidget(new KeycapBadge(QString::fromUtf8(k)));
    layout->addStretch(1);
    return stage(row);
}

// Two fixed-width bars, one bar with width -1 and two cards; the table gives this view 600 ms to
// settle so the pulse is mid-way.
QWidget* skeletons() {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addWidget(new SkeletonLoader(16, 240, 8));
    layout->addWidget(new SkeletonLoader(12, 160, 8));
    layout->addWidget(new SkeletonLoader(48, -1, 12)); // as wide as allowed
    layout->addWidget(new SkeletonCard());
    layout->addWidget(new SkeletonCard());
    return stage(column);
}

// One page of themed controls: every button kind enabled and disabled, line edits in idle, focused
// and disabled states, a combo box, a multi-line edit, and a card that lists each text role above
// checkboxes, a radio button and a progress bar.
QWidget* controls() {
    auto* page = new QWidget();
    auto* grid = new QVBoxLayout(page);
    grid->setSpacing(16);

    auto* buttons = new QHBoxLayout();
    // Each call makes a button, styles it with the given kind, sets its enabled state and adds it
    // to the buttons row.
    auto add = [&](const char* text, ButtonKind kind, bool enabled = true) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        AppTheme::setButtonKind(b, kind);
        b->setEnabled(enabled);
        buttons->addWidget(b);
    };
    add("Launch Command Center", ButtonKind::Filled);
    add("Retry", ButtonKind::Outlined);
    add("Cancel", ButtonKind::Text);
    add("Disabled", ButtonKind::Filled, false);
    add("Disabled", ButtonKind::Outlined, false);
    buttons->addStretch(1);
    grid->addLayout(buttons);

    auto* fields = new QHBoxLayout();
    auto* idle = new QLineEdit();
    idle->setPlaceholderText(QStringLiteral("Search documents…"));
    auto* focused = new QLineEdit(QStringLiteral("./Organized_Archives"));
    // The object name lets a style sheet or a lookup single out the field that receives focus
    // below.
    focused->setObjectName(QStringLiteral("focused_field"));
    auto* disabled = new QLineEdit(QStringLiteral("disabled"));
    disabled->setEnabled(false);
    fields->addWidget(idle);
    fields->addWidget(focused);
    fields->addWidget(disabled);
    auto* combo = new QComboBox();
    combo->addItems({QStringLiteral("Real Estate"), QStringLiteral("Legal")});
    fields->addWidget(combo);
    grid->addLayout(fields);
    // Focus only sticks once the window is shown, so the request waits for the event loop that
    // settle runs after show.
    QTimer::singleShot(0, focused, [focused] { focused->setFocus(); });

    auto* text = new QPlainTextEdit(QStringLiteral("Multi-line input"));
    // A fixed height keeps the multi-line edit from taking the space meant for the card below.
    text->setFixedHeight(72);
    grid->addWidget(text);

    auto* card = new QFrame();
    // makeCard styles the frame before its layout and labels are added.
    AppTheme::makeCard(card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    const std::pair<const char*, TextRole> styles[] = {{"Headline — Outfit 24", TextRole::Headline},
                                                       {"Title large — Outfit 18", TextRole::TitleLarge},
                                                       {"Title medium — Outfit 15", TextRole::TitleMedium},
                                                       {"Title small — Outfit 13", TextRole::TitleSmall},
                                                       {"Body large — Inter 14", TextRole::BodyLarge},
                                                       {"Body medium — Inter 13", TextRole::BodyMedium},
                                                       {"Label — Inter 12", TextRole::Label}};
    // One label per text role, each styled by setTextRole.
    for (const auto& [label, role] : styles) {
        auto* l = new QLabel(QString::fromUtf8(label));
        AppTheme::setTextRole(l, role);
        cardLayout->addWidget(l);
    }
    auto* toggles = new QHBoxLayout();
    auto* checked = new QCheckBox(QStringLiteral("Checked"));
    checked->setChecked(true);
    toggles->addWidget(checked);
    toggles->addWidget(new QCheckBox(QStringLiteral("Unchecked")));
    auto* radio = new QRadioButton(QStringLiteral("Radio"));
    radio->setChecked(true);
    toggles->addWidget(radio);
    auto* progress = new QProgressBar();
    // The bar sits at 60 with its text hidden and a 6-pixel height, and stretch factor 1 lets it
    // fill the rest of the row.
    progress->setValue(60);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    toggles->addWidget(progress, 1);
    cardLayout->addLayout(toggles);
    grid->addWidget(card);
    return stage(page);
}

QWidget* notice() {
    auto* w = stage(console(true, sampleLogs()));
    // The notice is shown on the next event loop turn, after the window is, and asked to last
    // 60000 ms so it is still up when the grab comes.
    QTimer::singleShot(0, w, [w] { showNotice(w, QStringLiteral("Schema saved"), DesignTokens::success, 60000); });
    return w;
}

// Halfway through the 200 ms switch to the other mode.
QWidget* themeSwitchHalfway() {
    auto* w = stage(console(true, sampleLogs()));
    // After 20 ms the global mode flips to the opposite one and the animation toward it is paused
    // at 100 ms; the table allows 120 ms, so this runs before the grab. The flipped mode stays in
    // DesignTokens for the rest of the process.
    QTimer::singleShot(20, w, [w] {
        const ThemeMode next = DesignTokens::currentMode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
        DesignTokens::applyMode(next);
        AppTheme::animateTo(w, next);
        // With no running animation nothing is paused, and the grab shows the new mode fully
        // applied.
        if (QVariantAnimation* a = AppTheme::currentAnimation()) {
            a->pause();
            a->setCurrentTime(100);
        }
    });
    return w;
}

// A supervisor that launches nothing: previews never start a backend. `error` is what its
// run reports, none for a run that is still starting.
BackendSupervisor previewSupervisor(std::optional<QString> error = {}) {
    BackendSupervisor s;
    // isRunning always reports false, so the shell never treats the engine as up.
    s.isRunning = [] { return false; };
    // Every start marks the backend as starting. With no error it stays starting; with an error,
    // on the next event loop turn starting is cleared and the error is published, as a failed run
    // would do.
    s.startServer = [error](BackendSupervisor::LogCallback, BackendSupervisor::ReadyCallback) {
        AppConstants::isBackendStarting().set(true);
        if (!error) return;
        QTimer::singleShot(0, [error] {
            AppConstants::isBackendStarting().set(false);
            AppConstants::backendError().set(error);
        });
    };
    // Stopping does nothing because nothing was launched.
    s.stopServer = [] {};
    return s;
}

// The shell against a loopback stand-in that accepts every request, so it reads online.
QWidget* onlineShell() {
    // Answers every request, whatever its method or path, with 200 and the two-byte body "{}",
    // then closes the connection.
    auto* server = new QTcpServer();
    server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server, &QTcpServer::newConnection, server, [server] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                              "Connection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        }
    });
    // The global base URL now points at this server for every client the shell creates.
    AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
    BackendSupervisor s = previewSupervisor();
    // The same supervisor as the previews, but isRunning reports true so the shell treats the
    // engine as running.
    s.isRunning = [] { return true; };
    auto* shell = new MainShell(s);
    // The server is parented once the shell exists, so it is deleted with the shell.
    server->setParent(shell);
    return shell;
}

QWidget* feedback(bool withError) {
    // The constructor gets true and the workspace name "Triage Queue" exactly as written.
    auto* dialog = new FeedbackDialog(true, QStringLiteral("Triage Queue"));
    if (withError) {
        // Telemetry off, then a send with nothing typed.
        dialog->findChild<QCheckBox*>(QStringLiteral("include_telemetry"))->click();
        // findChild looks up both controls by object name; the clicks run straight away, before
        // the dialog is shown.
        dialog->findChild<QPushButton*>(QStringLiteral("submit_feedback_button"))->click();
    } else {
        // The other case fills in the description so the dialog shows a typical report.
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("feedback_description"))
            ->setPlainText(QStringLiteral("The triage queue keeps the old list after approving a lease."));
    }
    return dialog;
}

QWidget* route(const char* name) {
    // The quiet starter is turned on before the app is built, so a landing screen made by the "/"
    // route uses it.
    StartupViews::useQuietStarter(); // a picture boots no backend
    auto* app = new VellumarApp();
    // The "/app" route gets a factory that builds the shell around previewSupervisor.
    app->setRouteFactory(QStringLiteral("/app"),
                         [](VellumarApp*) -> QWidget* { return new MainShell(previewSupervisor()); });
    // name is the route path, "/" or "/app" in the table below.
    app->replaceRoute(QString::fromLatin1(name));
    return app;
}

} // namespace

// The table is built on the first call and kept for the life of the process. main finds entries by
// name, and when two names match the later entry wins. The fifth value, where given, is the number
// of milliseconds main lets the event loop run before the grab.
const std::vector<ScreenshotView>& screenshotViews() {
    static const std::vector<ScreenshotView> views = {
        {"dropzone_idle", "Dropzone, empty drop box", {1100, 760}, DropzoneViews::idle},
        {"dropzone_dragging", "Dropzone, PDF dragged over the box", {1100, 760}, DropzoneViews::dragging, 100},
        {"dropzone_extracting",
         "Dropzone, batch of three, extracting the first",
         {1100, 760},
         DropzoneViews::extracting,
         400},
        {"dropzone_review_pass", "Dropzone review, confidence 92", {1100, 900}, DropzoneViews::reviewPass},
        {"dropzone_review_fail", "Dropzone review, confidence 74, OCR used", {1100, 900}, DropzoneViews::reviewFail},
        {"dropzone_review_duplicate",
         "Dropzone review of a duplicate file",
         {1100, 900},
         DropzoneViews::reviewDuplicate},
        {"vellumar_mark", "brand mark at 14, 16, 20, 28, 32, 64, 128", {720, 180}, marks},
        {"laser_scanner", "extraction placeholder", {720, 290}, [] { return stage(new LaserScanner()); }, 400},
        {"keycap_badges", "keyboard key badges", {420, 80}, keycaps},
        {"skeleton", "skeleton loaders and cards (mid-pulse)", {640, 380}, skeletons, 600},
        {"system_logs_console",
         "log console, expanded, every type",
         {860, 280},
         [] { return stage(console(true, sampleLogs())); }},
        {"system_logs_console_collapsed",
         "log console, collapsed",
         {860, 100},
         [] { return stage(console(false, sampleLogs())); }},
        {"system_logs_console_empty",
         "log console, expanded, no entries",
         {860, 280},
         [] { return stage(console(true, {})); }},
        {"system_logs_console_many",
         "log console with 5000 entries (newest at the bottom)",
         {860, 280},
         [] {
             // 5000 entries: the timestamp cycles from 10:00 to 10:59 zero-padded, and every
             // seventh entry is AI while the rest are INFO. Index 0 gives "10:00", AI, "entry 0";
             // index 61 gives "10:01", INFO, "entry 61".
             QList<LogEntry> logs;
             for (int i = 0; i < 5000; ++i)
                 logs.append({QStringLiteral("10:%1").arg(i % 60, 2, 10, QLatin1Char('0')), i % 7 ? "INFO" : "AI",
                              QStringLiteral("entry %1").arg(i)});
             return stage(console(true, logs));
         }},
        {"theme_controls", "buttons, inputs, card and text styles", {860, 560}, controls},
        {"dashboard_loading", "Command Center: loading placeholders", {1400, 900}, DashboardViews::loading, 600},
        {"dashboard_error", "Command Center: connection error", {1400, 900}, DashboardViews::error},
        {"dashboard_grid",
         "Command Center: folder browser, grid",
         {1400, 900},
         [] { return DashboardViews::main(false, false); }},
        {"dashboard_list",
         "Command Center: folder browser, list",
         {1400, 900},
         [] { return DashboardViews::main(true, false); }},
        {"dashboard_grid_filtered",
         "Command Center: filtered results, grid",
         {1400, 1400},
         [] { return DashboardViews::main(false, true); }},
        {"dashboard_list_filtered",
         "Command Center: filtered results, list",
         {1400, 1400},
         [] { return DashboardViews::main(true, true); }},
        {"dashboard_no_results", "Command Center: no matching files", {1400, 1200}, DashboardViews::emptyResults},
        {"dashboard_live",
         "Command Center: watcher routing a file, log console open",
         {1400, 1300},
         DashboardViews::live},
        {"watcher_idle",
         "watcher panel: idle, queue empty, nothing processed",
         {1100, 220},
         [] { return DashboardViews::watcherPanel("idle"); }},
        {"watcher_queued",
         "watcher panel: idle with 3 PDFs queued",
         {1100, 220},
         [] { return DashboardViews::watcherPanel("queued"); }},
        {"watcher_scanning",
         "watcher panel: scanning",
         {1100, 220},
         [] { return DashboardViews::watcherPanel("scanning"); }},
        {"watcher_processing",
         "watcher panel: extracting a file",
         {1100, 220},
         [] { return DashboardViews::watcherPanel("processing"); }},
        {"watcher_routed",
         "watcher panel: routing a file",
         {1100, 220},
         [] { return DashboardViews::watcherPanel("routed"); }},
        {"watcher_paused", "watcher panel: paused", {1100, 220}, [] { return DashboardViews::watcherPanel("paused"); }},
        {"watcher_narrow",
         "watcher panel at 700 px: controls wrap",
         {700, 280},
         [] { return DashboardViews::watcherPanel("processing"); }},
        {"dry_run_list",
         "routing preview: auto-route, manual review, duplicate, failed file",
         {720, 560},
         [] { return DashboardViews::dryRun("list"); }},
        {"dry_run_empty",
         "routing preview: nothing queued",
         {720, 560},
         [] { return DashboardViews::dryRun("empty"); }},
        {"dry_run_error",
         "routing preview: request failed",
         {720, 560},
         [] { return DashboardViews::dryRun("error"); }},
        {"dry_run_loading",
         "routing preview: simulating",
         {720, 560},
         [] { return DashboardViews::dryRun("loading"); },
         300},
        {"directory_dialog", "monitored directory dialog", {560, 420}, DashboardViews::directoryDialog},
        {"document_details_dialog",
         "document details of a filed document",
         {600, 560},
         DashboardViews::detailsDialog,
         200},
        {"document_details_manual_review",
         "document details without path or id",
         {600, 480},
         DashboardViews::detailsDialogManualReview,
         200},
        {"delete_confirm_dialog", "delete confirmation", {520, 180}, DashboardViews::deleteConfirm, 100},
        {"reprocess_progress_dialog", "re-process progress card", {420, 240}, DashboardViews::reprocessProgress, 300},
        {"dashboard_report_notice",
         "Command Center: report copied notice",
         {1400, 900},
         DashboardViews::reportNotice,
         300},
        {"notice", "transient notice at the bottom of the window", {860, 360}, notice},
        {"theme_switch_halfway",
         "log console halfway through the switch to the other mode",
         {860, 280},
         themeSwitchHalfway,
         120},
        {"route_landing", "route \"/\"", {1280, 720}, [] { return route("/"); }},
        {"route_app", "route \"/app\"", {1280, 720}, [] { return route("/app"); }},
        {"main_shell", "main shell, engine online", {1280, 720}, onlineShell, 400},
        {"main_shell_assistant",
         "main shell, engine online, AI Assistant selected",
         {1280, 720},
         [] {
             // onlineShell builds a MainShell, so casting back is valid. The entry's description
             // ties workspace index 3 to the AI Assistant.
             auto* shell = static_cast<MainShell*>(onlineShell());
             shell->selectWorkspace(3);
             // The cast back to QWidget* gives the lambda the factory's return type.
             return static_cast<QWidget*>(shell);
         },
         400},
        {"main_shell_starting",
         "main shell while the engine starts",
         {1280, 720},
         [] { return new MainShell(previewSupervisor()); }},
        {"main_shell_offline",
         "main shell, engine offline, Schema Settings selected",
         {1280, 720},
         [] {
             // This supervisor reports the timeout on the first event loop turn after a start. The
             // entry's description ties workspace index 4 to Schema Settings.
             auto* shell =
                 new MainShell(previewSupervisor(QStringLiteral("Timed out waiting for local backend on port 8000.")));
             shell->selectWorkspace(4);
             return shell;
         }},
        {"main_shell_auth",
         "main shell, token rejected (401)",
         {1280, 720},
         [] {
             // The reported error carries the 401 text, so the shell starts in the rejected-token
             // state.
             return new MainShell(previewSupervisor(QStringLiteral(
                 "A running backend on port 8000 rejected authentication (HTTP 401). Stop the existing uvicorn "
                 "process or match VELLUMAR_API_TOKEN, then click Retry.")));
         }},
        {"triage_reviewing",
         "Triage Queue, wide: list, PDF and metadata",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Reviewing); },
         1500},
        {"triage_browsing",
         "Triage Queue, wide, nothing selected",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Browsing); },
         600},
        {"triage_narrow_list",
         "Triage Queue at 900 wide, nothing selected",
         {900, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Browsing); },
         600},
        {"triage_narrow_pdf",
         "Triage Queue at 900 wide, detail view on its PDF page",
         {900, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Reviewing); },
         1500},
        {"triage_narrow_metadata",
         "Triage Queue at 600 wide, detail view on its metadata page",
         {600, 760},
         [] { return TriageViews::screen(TriageViews::Scene::ReviewingMetadataPage); },
         1500},
        {"triage_pdf_failure",
         "Triage Queue, wide, a truncated PDF",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::PdfFailure); },
         1500},
        {"triage_error",
         "Triage Queue, queue request refused",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Error); },
         600},
        {"triage_clear",
         "Triage Queue, nothing to review",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Clear); },
         600},
        {"triage_loading",
         "Triage Queue while the queue loads",
         {1280, 760},
         [] { return TriageViews::screen(TriageViews::Scene::Loading); },
         300},
        {"feedback_dialog",
         "feedback dialog with a description and the telemetry preview",
         {500, 470},
         [] { return feedback(false); }},
        {"feedback_dialog_error",
         "feedback dialog, telemetry off, empty description refused",
         {500, 330},
         [] { return feedback(true); }},
        {"landing_booting", "landing screen while the backend boots", {1280, 860}, StartupViews::landingBooting, 300},
        {"landing_ready", "landing screen, everything ready", {1280, 860}, StartupViews::landingReady, 300},
        {"landing_error", "landing screen after a failed start", {1280, 860}, StartupViews::landingError, 300},
        {"landing_ollama_progress",
         "landing screen while the Ollama setup job pulls a model",
         {1280, 860},
         StartupViews::landingOllamaProgress,
         300},
        {"landing_ollama_attention",
         "landing screen, core ready, Ollama installed but stopped",
         {1280, 860},
         StartupViews::landingOllamaAttention,
         300},
        {"landing_remote_ollama",
         "landing screen, Ollama on another machine named by the user",
         {1280, 860},
         StartupViews::landingRemoteOllama,
         300},
        {"setup_wizard", "setup wizard, Ollama not installed", {580, 760}, StartupViews::setupWizardIdle, 200},
        {"setup_wizard_running",
         "setup wizard following a model pull",
         {580, 860},
         StartupViews::setupWizardRunning,
         200},
        {"monitored_folder_dialog",
         "monitored folder dialog on first launch",
         {540, 430},
         StartupViews::monitoredFolderDialog,
         200},
        {"monitored_folder_dialog_error",
         "monitored folder dialog after saving a blank path",
         {540, 460},
         StartupViews::monitoredFolderDialogError,
         200},
        {"assistant_empty", "AI Assistant, no conversation yet", {1100, 760}, AssistantViews::workspaceEmpty, 400},
        {"assistant_conversation",
         "AI Assistant, answers with citations",
         {1100, 760},
         AssistantViews::workspaceConversation,
         1200},
        {"assistant_offline",
         "AI Assistant without a model: passages answer",
         {1100, 760},
         AssistantViews::workspaceOffline,
         900},
        {"assistant_error", "AI Assistant, server error banner", {1100, 760}, AssistantViews::workspaceError, 900},
        {"citation_details_dialog", "details of a cited document", {520, 520}, AssistantViews::citationDialog, 200},
        {"dashboard_assistant_panel",
         "docked assistant, latest event with folder preview",
         {440, 860},
         AssistantViews::panelWelcome,
         300},
        {"dashboard_assistant_panel_chat",
         "docked assistant, answer and error line",
         {440, 860},
         AssistantViews::panelConversation,
         1200},
        {"schema_builder", "Schema Settings with a loaded schema", {1180, 1100}, SchemaViews::loaded, 400},
        {"schema_builder_error", "Schema Settings after a failed load", {1180, 720}, SchemaViews::loadError, 400},
        {"schema_builder_saving", "Schema Settings while a save is in flight", {1180, 1100}, SchemaViews::saving, 600},
        {"schema_builder_senders",
         "Schema Settings scrolled to the learned senders",
         {1180, 900},
         SchemaViews::learnedSenders,
         600},
    };
    // Returns a reference to the static table, which stays valid until the program ends.
    return views;
}
