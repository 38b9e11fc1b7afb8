/*
 * Builds start-up views without launching a backend. Landing screens get a starter coroutine that
 * either does nothing or replays log lines, and their status is JSON built here and passed to
 * applyStatusForPreview. The error view sets the global starting and error values the way a failed
 * start would. The setup wizard and the monitored-folder dialog are built from fixed JSON or
 * paths, and the dialog's error view is driven through its own controls.
 */
#include "startup_views.h"

#include "screens/landing/landing_screen.h"
#include "screens/landing/monitored_folder_setup_dialog.h"
#include "utils/constants.h"
#include "widgets/setup_wizard_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using nlohmann::ordered_json;

namespace {
// Finishes at once without calling either callback, so nothing is logged and ready is never
// reported.
QCoro::Task<> quietStarter(BackendService::LogCallback, BackendService::ReadyCallback) { co_return; }

// Five processes, all ready; each Ollama variant copies this and replaces only the "ollama" entry.
ordered_json readyProcesses() {
    return ordered_json::parse(R"J({
        "api": {"status": "ready", "detail": "Online · v2.5.0 · token accepted"},
        "database": {"status": "ready", "detail": "Schema active · Real Estate · 1,284 documents"},
        "watcher": {"status": "ready", "detail": "Watching ./Incoming (idle)"},
        "vector_index": {"status": "ready", "detail": "Vector search ready · 9,412 pages indexed"},
        "ollama": {"status": "ready", "detail": "Online · llama3.1 · Vision: gemma3:4b", "online": true, "installed": true}
    })J");
}

// core and all become core_ready and all_ready. Version and onboarding are the same in every
// status, and the folder is always marked configured.
ordered_json status(bool core, bool all, const ordered_json& processes) {
    ordered_json s = ordered_json::object();
    s["service"] = "vellumar";
    s["version"] = "2.5.0";
    s["core_ready"] = core;
    s["all_ready"] = all;
    s["processes"] = processes;
    s["onboarding"] = {{"monitored_folder_configured", true},
                       {"incoming_dir", "./Incoming"},
                       {"resolved_incoming_dir", "/home/user/Vellumar/Incoming"}};
    return s;
}

LandingScreen* quietLanding() {
    // Passing a starter keeps this screen from using the default one.
    auto* screen = new LandingScreen(nullptr, quietStarter);
    return screen;
}

// The health reply handed to each setup wizard view.
const ordered_json kHealth = ordered_json::parse(R"({"service":"vellumar","status":"ok","version":"2.5.0"})");
} // namespace

// Changes a global default, so every landing screen built afterwards without its own starter also
// uses quietStarter.
void StartupViews::useQuietStarter() { LandingScreen::setDefaultStarterForTesting(quietStarter); }

QWidget* StartupViews::landingBooting() {
    // Logs three lines and returns without calling the ready callback.
    return new LandingScreen(
        nullptr, [](BackendService::LogCallback onLog, BackendService::ReadyCallback) -> QCoro::Task<> {
            onLog(QStringLiteral("Booting local AI server..."));
            onLog(QStringLiteral("Spawning backend: /opt/vellumar/bin/vellumar_backend  in /opt/vellumar/bin"));
            onLog(QStringLiteral("SERVER: Opening knowledge_base.db (WAL)"));
            co_return;
        });
}

QWidget* StartupViews::landingReady() {
    auto* screen = quietLanding();
    screen->applyStatusForPreview(status(true, true, readyProcesses()));
    return screen;
}

QWidget* StartupViews::landingError() {
    // The log lines come first; then starting is cleared before the error is set.
    auto* screen = new LandingScreen(
        nullptr, [](BackendService::LogCallback onLog, BackendService::ReadyCallback) -> QCoro::Task<> {
            onLog(QStringLiteral("Booting local AI server..."));
            onLog(QStringLiteral("Spawning backend: /opt/vellumar/bin/vellumar_backend  in /opt/vellumar/bin"));
            onLog(QStringLiteral("SERVER: error: cannot open knowledge_base.db: database is locked"));
            onLog(QStringLiteral("Local backend process exited with code 1."));
            const QString error = QStringLiteral(
                "Local backend exited (code 1). error: cannot open knowledge_base.db: database is locked");
            onLog(error);
            AppConstants::isBackendStarting().set(false);
            AppConstants::backendError().set(error);
            co_return;
        });
    return screen;
}

QWidget* StartupViews::landingOllamaProgress() {
    auto* screen = quietLanding();
    // Core ready but not all ready, with the setup job running at progress 0.42.
    ordered_json processes = readyProcesses();
    processes["ollama"] = {{"status", "loading"},
                           {"detail", "Pulling gemma3:4b"},
                           {"online", true},
                           {"installed", true},
                           {"setup_job",
                            {{"running", true},
                             {"phase", "pulling_model"},
                             {"progress", 0.42},
                             {"status_text", "Pulling gemma3:4b (layer 3 of 5)"},
                             {"completed_bytes", 1480000000},
                             {"total_bytes", 3340000000}}}};
    screen->applyStatusForPreview(status(true, false, processes));
    return screen;
}

QWidget* StartupViews::landingOllamaAttention() {
    auto* screen = quietLanding();
    // A warning status with online false and installed true, reported with all_ready false.
    ordered_json processes = readyProcesses();
    processes["ollama"] = {{"status", "warning"},
                           {"detail", "Ollama unreachable on localhost:11434 — launch Ollama or run `ollama serve`"},
                           {"online", false},
                           {"installed", true}};
    screen->applyStatusForPreview(status(true, false, processes));
    return screen;
}

QWidget* StartupViews::landingRemoteOllama() {
    auto* screen = quietLanding();
    // The entry gains a name, an address and remote true, and everything reports ready.
    ordered_json processes = readyProcesses();
    processes["ollama"] = {{"name", "Remote Ollama LLM"},
                           {"status", "ready"},
                           {"detail", "Online · llama3.1 · at http://gpu-box:11434"},
                           {"online", true},
                           {"installed", true},
                           {"address", "http://gpu-box:11434"},
                           {"remote", true}};
    screen->applyStatusForPreview(status(true, true, processes));
    return screen;
}

QWidget* StartupViews::setupWizardIdle() {
    // Nothing is running, and the backend reports itself neither online nor installed.
    return SetupWizardDialog::createForPreview(
        ordered_json::parse(R"({"running":false,"phase":"idle","ollama_online":false,"ollama_installed":false})"),
        kHealth);
}

QWidget* StartupViews::setupWizardRunning() {
    // A job in the pulling_model phase, with the active model and the available models listed.
    return SetupWizardDialog::createForPreview(ordered_json::parse(R"J({
        "running": true, "phase": "pulling_model", "model": "gemma3:4b", "progress": 0.42,
        "completed_bytes": 1480000000, "total_bytes": 3340000000,
        "status_text": "Pulling gemma3:4b: downloading layer 3 of 5",
        "ollama_online": true, "ollama_installed": true, "active_model": "llama3.1",
        "available_models": ["llama3.1:latest", "nomic-embed-text:latest"]})J"),
                                               kHealth);
}

QWidget* StartupViews::monitoredFolderDialog() {
    // Both the configured folder and its resolved path are given.
    return new MonitoredFolderSetupDialog(QStringLiteral("./Incoming"), QStringLiteral("/home/user/Vellumar/Incoming"));
}

QWidget* StartupViews::monitoredFolderDialogError() {
    // No resolved path is passed.
    auto* dialog = new MonitoredFolderSetupDialog(QStringLiteral("./Incoming"), std::nullopt);
    // Blank path, then "Save": the dialog's own validation line.
    QTimer::singleShot(0, dialog, [dialog] {
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("monitored_folder_path_field"))) field->clear();
        if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("confirm_monitored_folder_button")))
            save->click();
    });
    return dialog;
}
