/*
 * Turns the backend's status JSON into SystemStatus values and into the texts the start-up screens
 * show. processCatalogue fixes five rows. Both buildWaitingProcesses and parseSystemStatus walk
 * it, so the rows keep the same ids and order whatever the answer contains. The StatusJson readers
 * tolerate missing keys and wrong types by returning none or false. buildLegacySystemStatus
 * builds, from four older endpoints, an answer in the shape parseSystemStatus reads, and
 * nextStatusPollDelay decides from a parsed status whether and when to poll again.
 */
#include "services/startup_status.h"

#include <algorithm>
#include <cmath>

using nlohmann::ordered_json;

QString backgroundProcessStateName(BackgroundProcessState state) {
    switch (state) {
    case BackgroundProcessState::waiting: return QStringLiteral("waiting");
    case BackgroundProcessState::loading: return QStringLiteral("loading");
    case BackgroundProcessState::ready: return QStringLiteral("ready");
    case BackgroundProcessState::warning: return QStringLiteral("warning");
    case BackgroundProcessState::error: return QStringLiteral("error");
    }
    // Reached only for values outside the enum, which fall back to "waiting".
    return QStringLiteral("waiting");
}

QString backgroundProcessStateText(BackgroundProcessState state) {
    return QStringLiteral("BackgroundProcessState.") + backgroundProcessStateName(state);
}

BackgroundProcessInfo BackgroundProcessInfo::copyWith(const QString& newDetail,
                                                      std::optional<BackgroundProcessState> newState) const {
    // The copy keeps id, name and technology; detail is always replaced, and state only when
    // newState is given.
    BackgroundProcessInfo copy = *this;
    copy.detail = newDetail;
    if (newState) copy.state = *newState;
    return copy;
}

const QList<ProcessCatalogueEntry>& processCatalogue() {
    // Built once on the first call. The list order is the display order, and each id is the key
    // looked up in the answer's "processes" object.
    static const QList<ProcessCatalogueEntry> catalogue{
        {QStringLiteral("api"), QStringLiteral("Vellumar Engine"), QStringLiteral("127.0.0.1:8000")},
        {QStringLiteral("database"), QStringLiteral("SQLite Store & Schema"), QStringLiteral("knowledge_base.db")},
        {QStringLiteral("watcher"), QStringLiteral("Directory Watcher"), QStringLiteral("folder polling")},
        {QStringLiteral("vector_index"), QStringLiteral("SQLite Full-Text Index"), QStringLiteral("FTS5")},
        {QStringLiteral("ollama"), QStringLiteral("Local Ollama LLM"), QStringLiteral("localhost:11434")},
    };
    return catalogue;
}

// Every row starts waiting; only "api" differs, becoming loading with "Booting local Vellumar
// engine..." when booting is true.
QList<BackgroundProcessInfo> buildWaitingProcesses(bool booting) {
    QList<BackgroundProcessInfo> rows;
    for (const auto& entry : processCatalogue()) {
        BackgroundProcessInfo row{entry.id, entry.name, entry.technology, BackgroundProcessState::waiting,
                                  QStringLiteral("Waiting for local engine...")};
        if (entry.id == QLatin1String("api")) {
            row.state = booting ? BackgroundProcessState::loading : BackgroundProcessState::waiting;
            row.detail = booting ? QStringLiteral("Booting local Vellumar engine...")
                                 : QStringLiteral("Waiting to initialize...");
        }
        rows.append(row);
    }
    return rows;
}

BackgroundProcessState parseBackgroundProcessState(const std::optional<QString>& text) {
    if (!text) return BackgroundProcessState::waiting;
    // Comparisons are exact and case-sensitive: "Ready" falls through to waiting; "paused" shows
    // as ready.
    if (*text == QLatin1String("ready") || *text == QLatin1String("paused")) return BackgroundProcessState::ready;
    if (*text == QLatin1String("loading")) return BackgroundProcessState::loading;
    if (*text == QLatin1String("warning")) return BackgroundProcessState::warning;
    if (*text == QLatin1String("error")) return BackgroundProcessState::error;
    return BackgroundProcessState::waiting;
}

QString formatBytes(qint64 bytes) {
    constexpr double kGiB = 1073741824.0;
    constexpr double kMiB = 1048576.0;
    // Binary units with short labels: 1610612736 gives "1.50 GB", 3565158 gives "3.4 MB", and 1023
    // gives "1 KB" because of the rounding to whole numbers.
    if (bytes >= 1073741824) return QString::number(bytes / kGiB, 'f', 2) + QStringLiteral(" GB");
    if (bytes >= 1048576) return QString::number(bytes / kMiB, 'f', 1) + QStringLiteral(" MB");
    return QString::number(bytes / 1024.0, 'f', 0) + QStringLiteral(" KB");
}

QString formatJobProgress(std::optional<double> progress, std::optional<qint64> completedBytes,
                          std::optional<qint64> totalBytes) {
    // 0.416 gives lround(41.6) = 42, so "42%"; progress is not clamped here, since parseSetupJob
    // does that.
    QString text =
        progress ? QString::number(std::lround(*progress * 100)) + QLatin1Char('%') : QStringLiteral("Working...");
    // A total of zero or below drops the byte part, as does a missing counter.
    if (completedBytes && totalBytes && *totalBytes >= 1) {
        text += QStringLiteral(" · ") + formatBytes(*completedBytes) + QStringLiteral(" / ") + formatBytes(*totalBytes);
    }
    return text;
}

// The first matching case wins, so an error outranks every other state.
QString landingHeaderSubtitle(bool hasError, bool hasStatus, bool coreReady, bool allReady) {
    if (hasError) return QStringLiteral("Background startup encountered an issue");
    if (!hasStatus) return QStringLiteral("Starting local services and verifying subsystems...");
    if (!coreReady) return QStringLiteral("Waiting for background engines to finish loading...");
    if (allReady) return QStringLiteral("All background systems loaded and verified");
    return QStringLiteral("Core systems ready · Local Ollama needs attention");
}

namespace StatusJson {
namespace {
// Non-objects give nullptr, so callers may pass any JSON value, including the empty placeholder
// object.
const ordered_json* member(const ordered_json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}
} // namespace

bool isTrue(const ordered_json& obj, const char* key) {
    const ordered_json* v = member(obj, key);
    // Only a JSON boolean true counts; 1 or "true" give false.
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<QString> text(const ordered_json& obj, const char* key) {
    const ordered_json* v = member(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    // Non-strings come back as their JSON text: 3 gives "3", and an object its serialized form.
    return QString::fromStdString(v->dump());
}

std::optional<QString> nonEmptyString(const ordered_json& obj, const char* key) {
    const ordered_json* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    QString s = QString::fromStdString(v->get<std::string>());
    // An empty string is treated like an absent key.
    if (s.isEmpty()) return std::nullopt;
    return s;
}

std::optional<qint64> integer(const ordered_json& obj, const char* key) {
    const ordered_json* v = member(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // NaN and infinity give none; other floats are truncated toward zero, so 2.9 gives 2 and
        // -2.9 gives -2.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    if (v->is_number_unsigned()) return static_cast<qint64>(v->get<quint64>());
    return v->get<qint64>();
}
} // namespace StatusJson

SetupJobInfo parseSetupJob(const ordered_json& job) {
    SetupJobInfo info;
    // A non-object job yields the defaults: not running, with every field empty or none.
    if (!job.is_object()) return info;
    info.running = StatusJson::isTrue(job, "running");
    if (auto it = job.find("progress"); it != job.end() && it->is_number()) {
        const double p = it->get<double>();
        // Clamped into 0..1, so 1.3 becomes 1.0 and -0.2 becomes 0.0; a non-number or NaN leaves
        // progress unset.
        if (std::isfinite(p)) info.progress = std::clamp(p, 0.0, 1.0);
    }
    info.statusText = StatusJson::nonEmptyString(job, "status_text").value_or(QString());
    info.completedBytes = StatusJson::integer(job, "completed_bytes");
    info.totalBytes = StatusJson::integer(job, "total_bytes");
    info.phase = StatusJson::nonEmptyString(job, "phase").value_or(QString());
    info.error = StatusJson::nonEmptyString(job, "error").value_or(QString());
    info.model = StatusJson::nonEmptyString(job, "model");
    return info;
}

QString remoteOllamaNotice(const QString& url) {
    return QStringLiteral("Ollama runs on another machine: document text and scanned pages are sent to %1 for "
                          "extraction and chat.")
        .arg(url);
}

SystemStatus parseSystemStatus(const ordered_json& answer) {
    SystemStatus status;
    // A static empty object stands in for missing parts, so the lookups below need no null checks
    // and the references to it stay valid.
    static const ordered_json kEmpty = ordered_json::object();
    const ordered_json& processes =
        answer.is_object() && answer.contains("processes") && answer["processes"].is_object() ? answer["processes"]
                                                                                              : kEmpty;

    for (const auto& entry : processCatalogue()) {
        const std::string key = entry.id.toStdString();
        // A missing or non-object entry reads as kEmpty, giving state waiting and detail "Status:
        // waiting".
        const ordered_json& obj = processes.contains(key) && processes[key].is_object() ? processes[key] : kEmpty;
        const BackgroundProcessState state = parseBackgroundProcessState(StatusJson::text(obj, "status"));
        QString detail = StatusJson::text(obj, "detail").value_or(QString()).trimmed();
        if (detail.isEmpty()) detail = QStringLiteral("Status: ") + backgroundProcessStateName(state);
        const QString name = StatusJson::nonEmptyString(obj, "name").value_or(entry.name);
        QString technology = entry.technology;
        if (entry.id == QLatin1String("ollama") && StatusJson::isTrue(obj, "remote")) {
            if (const auto url = StatusJson::nonEmptyString(obj, "address")) {
                status.remoteOllamaUrl = *url;
                technology = QString(*url).remove(QStringLiteral("http://"));
            }
        }
        status.processes.append({entry.id, name, technology, state, detail});
        // The first erroring row in catalogue order wins; an error on the "ollama" row never
        // counts as a start-up failure.
        if (!status.startupFailure && state == BackgroundProcessState::error && entry.id != QLatin1String("ollama")) {
            status.startupFailure = name + QStringLiteral(": ") + detail;
        }
        if (entry.id == QLatin1String("ollama")) {
            status.ollamaOnline = StatusJson::isTrue(obj, "online");
            // Without an "installed" key, being online implies installed; a present but
            // non-boolean value gives false.
            status.ollamaInstalled =
                obj.contains("installed") ? StatusJson::isTrue(obj, "installed") : status.ollamaOnline;
            // setup_job is parsed whenever the key exists; a non-object value yields the defaults.
            if (obj.contains("setup_job")) status.setupJob = parseSetupJob(obj["setup_job"]);
        }
    }

    status.version = StatusJson::nonEmptyString(answer, "version").value_or(QString());
    status.coreReady = StatusJson::isTrue(answer, "core_ready");
    status.allReady = StatusJson::isTrue(answer, "all_ready");

    if (answer.is_object() && answer.contains("onboarding") && answer["onboarding"].is_object()) {
        const ordered_json& onboarding = answer["onboarding"];
        status.hasOnboarding = true;
        const auto configured = onboarding.find("monitored_folder_configured");
        // Only an explicit false asks for folder setup; a missing or non-boolean value does not.
        status.needsFolderSetup =
            configured != onboarding.end() && configured->is_boolean() && !configured->get<bool>();
        status.incomingDir = StatusJson::text(onboarding, "incoming_dir").value_or(QString()).trimmed();
        const QString resolved = StatusJson::text(onboarding, "resolved_incoming_dir").value_or(QString()).trimmed();
        // resolvedIncomingDir stays none when the value is blank or missing.
        if (!resolved.isEmpty()) status.resolvedIncomingDir = resolved;
    }
    return status;
}

ordered_json buildLegacySystemStatus(const ordered_json& health, const ordered_json& schema,
                                     const ordered_json& watcher, const ordered_json& models) {
    using namespace StatusJson;
    // Fallbacks fill whatever the older endpoints leave out.
    const QString version = nonEmptyString(health, "version").value_or(QStringLiteral("unknown"));
    const QString service = nonEmptyString(health, "service").value_or(QStringLiteral("vellumar"));
    const QString industry = nonEmptyString(schema, "industry").value_or(QStringLiteral("General"));
    const bool active = isTrue(watcher, "active");
    // Without an explicit status, an active watcher reads "idle" and an inactive one "paused".
    const QString watcherStatus =
        nonEmptyString(watcher, "status").value_or(active ? QStringLiteral("idle") : QStringLiteral("paused"));
    const QString folder = nonEmptyString(watcher, "incoming_dir").value_or(QStringLiteral("./Incoming"));
    const bool online = isTrue(models, "ollama_online");
    const std::optional<QString> model = nonEmptyString(models, "active_model");
    const std::optional<QString> visionModel = nonEmptyString(models, "vision_model");

    // Ready needs both a reachable server and an active model; online without a model becomes a
    // warning with the pull hint.
    const bool ollamaReady = online && model.has_value();
    QString ollamaDetail;
    if (ollamaReady) {
        ollamaDetail = QStringLiteral("Online · ") + *model;
        if (visionModel) ollamaDetail += QStringLiteral(" · Vision: ") + *visionModel;
    } else if (online) {
        ollamaDetail = QStringLiteral("Ollama online, but no local chat model installed (pull llama3.1)");
    } else {
        ollamaDetail = QStringLiteral("Ollama unreachable on localhost:11434 — launch Ollama or run `ollama serve`");
    }

    auto process = [](const char* name, const char* state, const QString& detail) {
        ordered_json p = ordered_json::object();
        p["name"] = name;
        p["status"] = state;
        p["detail"] = detail.toStdString();
        return p;
    };

    ordered_json processes = ordered_json::object();
    processes["api"] = process("Vellumar Engine", "ready", QStringLiteral("Online · v") + version);
    processes["database"] = process("SQLite Store & Schema", "ready", QStringLiteral("Schema active · ") + industry);
    processes["watcher"] =
        process("Directory Watcher", active ? "ready" : "paused",
                QStringLiteral("Watching ") + folder + QStringLiteral(" (") + watcherStatus + QStringLiteral(")"));
    processes["vector_index"] =
        process("SQLite Full-Text Index", "ready", QStringLiteral("Full-text page index ready"));
    processes["ollama"] = process("Local Ollama LLM", ollamaReady ? "ready" : "warning", ollamaDetail);
    // Older backends only say whether Ollama answers; the landing screen's hints need that too.
    processes["ollama"]["online"] = online;

    ordered_json status = ordered_json::object();
    status["service"] = service.toStdString();
    status["version"] = version.toStdString();
    // Always true here, so a parsed legacy answer never triggers the 800 ms core-loading poll.
    status["core_ready"] = true;
    status["all_ready"] = ollamaReady;
    status["processes"] = processes;
    return status;
}

// Checked in order: a failure stops polling, then core not ready gives 800, a running setup job
// 700, and not all ready 4000; all ready stops polling.
std::optional<int> nextStatusPollDelay(const SystemStatus& status) {
    if (status.startupFailure) return std::nullopt;
    if (!status.coreReady) return 800;
    if (status.setupJob.running) return 700;
    if (!status.allReady) return 4000;
    return std::nullopt;
}
