#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

// The pure half of the start-up screens: reading the backend's status answers and the
// texts derived from them. No widgets, no network.

enum class BackgroundProcessState { waiting, loading, ready, warning, error };

// "ready", "error", ... as used in detail texts.
QString backgroundProcessStateName(BackgroundProcessState state);
// "BackgroundProcessState.ready"
QString backgroundProcessStateText(BackgroundProcessState state);

struct BackgroundProcessInfo {
    QString id;
    QString name;
    QString technology;
    BackgroundProcessState state = BackgroundProcessState::waiting;
    QString detail;

    BackgroundProcessInfo copyWith(const QString& newDetail,
                                   std::optional<BackgroundProcessState> newState = std::nullopt) const;
    bool operator==(const BackgroundProcessInfo&) const = default;
};

struct ProcessCatalogueEntry {
    QString id;
    QString name;
    QString technology;
};

// Fixes the landing screen's rows and their order.
const QList<ProcessCatalogueEntry>& processCatalogue();

QList<BackgroundProcessInfo> buildWaitingProcesses(bool booting);

// "ready" and "paused" are both ready; unknown or missing text is waiting.
BackgroundProcessState parseBackgroundProcessState(const std::optional<QString>& text);

// 1.25 GB, 3.4 MB, 512 KB.
QString formatBytes(qint64 bytes);

// "42%" or "Working...", plus " · 1.2 MB / 3.3 GB" when both counters are known.
QString formatJobProgress(std::optional<double> progress, std::optional<qint64> completedBytes,
                          std::optional<qint64> totalBytes);

QString landingHeaderSubtitle(bool hasError, bool hasStatus, bool coreReady, bool allReady);

// The backend's Ollama setup job as the status answers describe it.
struct SetupJobInfo {
    bool running = false;
    std::optional<double> progress;
    QString statusText;
    std::optional<qint64> completedBytes;
    std::optional<qint64> totalBytes;
    QString phase;
    QString error;
    std::optional<QString> model;
};

// GET /api/system/status, read the way the landing screen reads it.
struct SystemStatus {
    QList<BackgroundProcessInfo> processes;
    // The first non-Ollama process in error: "<name>: <detail>".
    std::optional<QString> startupFailure;
    QString version;
    bool coreReady = false;
    bool allReady = false;
    bool hasOnboarding = false;
    bool needsFolderSetup = false;
    QString incomingDir; // empty when the answer gives none
    std::optional<QString> resolvedIncomingDir;
    bool ollamaOnline = false;
    bool ollamaInstalled = false;
    // Set when the user pointed the backend at an Ollama server on another machine.
    std::optional<QString> remoteOllamaUrl;
    SetupJobInfo setupJob;
};

// The plain statement the landing screen shows while document text goes to another machine.
QString remoteOllamaNotice(const QString& url);

SystemStatus parseSystemStatus(const nlohmann::ordered_json& answer);

// The same answer built from the four endpoints an older backend has.
nlohmann::ordered_json buildLegacySystemStatus(const nlohmann::ordered_json& health,
                                               const nlohmann::ordered_json& schema,
                                               const nlohmann::ordered_json& watcher,
                                               const nlohmann::ordered_json& models);

// Milliseconds until the next status poll, or none when polling stops.
std::optional<int> nextStatusPollDelay(const SystemStatus& status);

// Setup job fields shared by GET /api/ollama/setup/status and the system status's job.
SetupJobInfo parseSetupJob(const nlohmann::ordered_json& job);

// Small JSON readers with the conventions of the status answers.
namespace StatusJson {
// Only the JSON value true counts.
bool isTrue(const nlohmann::ordered_json& obj, const char* key);
// A string as is, another non-null value in its JSON text; none when absent or null.
std::optional<QString> text(const nlohmann::ordered_json& obj, const char* key);
// A non-empty string, else none.
std::optional<QString> nonEmptyString(const nlohmann::ordered_json& obj, const char* key);
std::optional<qint64> integer(const nlohmann::ordered_json& obj, const char* key);
} // namespace StatusJson
