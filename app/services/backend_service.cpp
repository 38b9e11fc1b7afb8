/*
 * Supervises the local backend server on the configured port. startServer probes the port and
 * reuses or reattaches to a server it can authenticate against, stops orphaned ones recorded in a
 * per-port runtime state file, or launches a bundled sidecar or a uvicorn command with a fresh
 * token and polls until that token is accepted. Progress and failures go to a bounded start-up
 * log, the caller's callbacks and the AppConstants flags. Each run shares a Run record with its
 * child's output and exit handlers. stopServer raises a generation counter, so handlers and awaits
 * of an earlier run stop touching shared state.
 */
#include "services/backend_service.h"

#include "services/api_client.h"
#include "services/http_helpers.h"
#include "services/process_tools.h"
#include "utils/constants.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcBackend, "vellumar.backend")

namespace {

// The start-up log keeps this many latest lines; each run keeps the last eight server lines to
// explain an early exit.
constexpr int kStartupLogLimit = 80;
constexpr int kRecentLinesLimit = 8;
constexpr int kSearchDepth = 9; // the start folder and eight parents

const QString kPortOccupied =
    QStringLiteral("Port 8000 is already occupied by another application. Free port 8000 and click Retry.");
const QString kAuthRejected = QStringLiteral(
    "A running backend on port 8000 rejected authentication (HTTP 401). Stop the existing uvicorn process or match "
    "VELLUMAR_API_TOKEN, then click Retry.");
const QString kNotFound = QStringLiteral("Could not locate vellumar_backend or server.py in the workspace.");
const QString kTimedOut = QStringLiteral("Timed out waiting for local backend on port 8000.");

// One process-wide options record. setOptionsForTesting replaces it, and options() returns a copy
// of it.
BackendService::Options& currentOptions() {
    static BackendService::Options options;
    return options;
}

QString envTrimmed(const char* name) { return qEnvironmentVariable(name).trimmed(); }

// One GET to the supervised port; nullopt on refusal, reset or time-out.
QCoro::Task<std::optional<ApiReply>> probeGet(QString path, std::optional<QString> token, int timeoutMs) {
    QList<QPair<QByteArray, QByteArray>> headers;
    // The token header is only added for a non-empty token, so the health probe and empty tokens
    // go out unauthenticated.
    if (token && !token->isEmpty()) headers.append({QByteArray("X-Vellumar-Token"), token->toUtf8()});
    const ApiReply reply = co_await ApiClient::send(
        BackendHttp::requestTo(QStringLiteral("http://127.0.0.1:%1").arg(BackendService::options().port), path, headers,
                               std::chrono::milliseconds(timeoutMs)));
    // Only a missing HTTP answer becomes nullopt. Any status, including 401 or 404, is returned so
    // the caller can classify the server.
    if (reply.transportFailure) co_return std::nullopt;
    co_return reply;
}

// A state-file number: absent or null is none, any JSON number is truncated, anything
// else is a fault of the file.
std::optional<qint64> stateInt(const nlohmann::json& state, const char* key) {
    const auto it = state.find(key);
    if (it == state.end() || it->is_null()) return std::nullopt;
    // Integers are taken as they are; unsigned ones above the qint64 maximum throw.
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw std::runtime_error(std::string("runtime state field '") + key + "' is out of range");
        return static_cast<qint64>(v);
    }
    if (it->is_number_float()) {
        // Floats are truncated toward zero, so 42.9 gives 42 and -3.7 gives -3. The bound of
        // 9.0e18 stays inside qint64 before the cast. A string such as "42" throws.
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v) || std::fabs(v) > 9.0e18)
            throw std::runtime_error(std::string("runtime state field '") + key + "' is out of range");
        return static_cast<qint64>(v);
    }
    throw std::runtime_error(std::string("runtime state field '") + key + "' is not a number");
}

std::optional<QString> stateString(const nlohmann::json& state, const char* key) {
    const auto it = state.find(key);
    if (it == state.end() || it->is_null()) return std::nullopt;
    // A present, non-null value of any other type throws, which startServer reports as a failure
    // to start.
    if (!it->is_string()) throw std::runtime_error(std::string("runtime state field '") + key + "' is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// State of one startServer run, shared with the child's output and exit handlers.
struct BackendService::Run {
    // A shared_ptr keeps this record alive for the coroutine and for the child's signal handlers,
    // which may run after the coroutine has finished.
    LogCallback onLog;
    ReadyCallback onReady;
    // The service's stop generation at the start of this run; _cancelled compares it with the
    // current counter.
    quint64 stopGeneration = 0;
    // Set either by the "Application startup complete" output line or by a successful token poll,
    // whichever comes first, so _reportReady runs once per run.
    bool ready = false;
    bool exited = false;
    QStringList recentLines;
    // Separate splitters, because stdout and stderr chunks arrive independently and either may end
    // mid-line.
    LineSplitter stdoutLines{LineSplitter::Mode::Lenient};
    LineSplitter stderrLines{LineSplitter::Mode::Lenient};
};

BackendService::BackendService() = default;

BackendService& BackendService::instance() {
    // Never destroyed: the exit hooks may still call it while statics go away.
    static BackendService* service = new BackendService();
    return *service;
}

void BackendService::setOptionsForTesting(const Options& options) { currentOptions() = options; }

BackendService::Options BackendService::options() { return currentOptions(); }

QString BackendService::runtimeStateFile() {
    const Options& o = currentOptions();
    const QString dir = o.stateDir.isEmpty() ? QDir::tempPath() : o.stateDir;
    // One file per port in the temporary folder unless a state folder is set. For example, port
    // 8000 gives vellumar_backend_8000.json.
    return QDir(dir).filePath(QStringLiteral("vellumar_backend_%1.json").arg(o.port));
}

QString BackendService::userDataDir() {
    const Options& o = currentOptions();
    if (!o.userDataDir.isEmpty()) return o.userDataDir;
    // GenericDataLocation is $XDG_DATA_HOME (~/.local/share) on Linux and
    // %LOCALAPPDATA% on Windows.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(QDir(home).filePath(ProcessTools::dataFolderName()));
}

QString BackendService::_appDir() {
    const Options& o = currentOptions();
    // An app folder set in the options replaces the executable's folder when searching for the
    // sidecar and the backend.
    return o.appDir.isEmpty() ? QCoreApplication::applicationDirPath() : o.appDir;
}

// ---------------------------------------------------------------------------------------
// Progress and outcome

void BackendService::_emitLog(Run& run, const QString& line) {
    // Every line is kept in the service's log (last 80) as well as passed to this run's callback,
    // if any.
    _startupLog.append(line);
    while (_startupLog.size() > kStartupLogLimit) _startupLog.removeFirst();
    if (run.onLog) run.onLog(line);
}

void BackendService::_fail(Run& run, const QString& text) {
    // Only the running and starting flags and the error text are changed; _isStarting is cleared
    // by startServer once _startServer returns.
    _isRunning = false;
    AppConstants::isBackendStarting().set(false);
    AppConstants::backendError().set(text);
    _emitLog(run, text);
}

void BackendService::_reportReady(Run& run) {
    // The global notification goes out first, then the caller's own callback, if one was given.
    AppConstants::notifyBackendReady();
    if (run.onReady) run.onReady();
}

// stopServer increments _stopGeneration, so every run that began before the stop reports cancelled
// from then on.
bool BackendService::_cancelled(const Run& run) const { return run.stopGeneration != _stopGeneration; }

// ---------------------------------------------------------------------------------------
// startServer

QCoro::Task<> BackendService::startServer(LogCallback onLog, ReadyCallback onReady) {
    // A second call while a run is in progress returns at once, without its callbacks ever being
    // called.
    if (_isStarting) co_return;
    _isStarting = true;
    auto run = std::make_shared<Run>();
    run->onLog = std::move(onLog);
    run->onReady = std::move(onReady);
    // Snapshot of the generation; a later stopServer makes this run's checks return early.
    run->stopGeneration = _stopGeneration;

    QString failure;
    try {
        // Exceptions from the state file, from process start-up or from anything else are caught
        // here and become the backend error text instead of leaving the coroutine.
        co_await _startServer(run);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A run abandoned by stopServer leaves the shared state to whoever comes next.
    if (_cancelled(*run)) co_return;
    if (!failure.isNull()) {
        _isRunning = false;
        // A failed start leaves no token behind, so requests do not go out with a token no server
        // holds.
        AppConstants::apiToken.reset();
        AppConstants::isBackendStarting().set(false);
        const QString text = QStringLiteral("Failed to start backend: ") + failure;
        AppConstants::backendError().set(text);
        _emitLog(*run, text);
    }
    _isStarting = false;
}

QCoro::Task<> BackendService::_startServer(std::shared_ptr<Run> run) {
    Run& r = *run;

    // When already running, the current token is checked first; if it is still accepted, nothing
    // is probed or launched.
    if (_isRunning) {
        const bool accepted = co_await _verifyToken(AppConstants::apiToken);
        if (_cancelled(r)) co_return;
        if (accepted) {
            AppConstants::isBackendStarting().set(false);
            AppConstants::backendError().set(std::nullopt);
            _emitLog(r, QStringLiteral("Local AI server is already running."));
            _reportReady(r);
            co_return;
        }
    }

    AppConstants::isBackendStarting().set(true);
    AppConstants::backendError().set(std::nullopt);
    _emitLog(r, QStringLiteral("Booting local AI server..."));

    const HealthProbeResult result = co_await _probeHealth();
    if (_cancelled(r)) co_return;

    // Something answers on the port but it is not this backend, so nothing is started over it.
    if (result.reachable && !result.recognized) {
        _fail(r, kPortOccupied);
        co_return;
    }
    // Our backend with authentication off is used as it is, and no token is kept.
    if (result.reachable && !result.authRequired) {
        AppConstants::apiToken.reset();
        _isRunning = true;
        _emitLog(r, QStringLiteral("Existing local AI server detected on port 8000."));
        _reportReady(r);
        co_return;
    }

    bool cleanedUp = false;
    if (result.reachable) {
        // Ours, and it wants a token: try the recorded one first.
        if (const std::optional<nlohmann::json> state = _readRuntimeState()) {
            const std::optional<qint64> parentPid = stateInt(*state, "parent_pid");
            const std::optional<qint64> serverPid = stateInt(*state, "server_pid");
            const std::optional<QString> token = stateString(*state, "token");
            bool tokenValid = false;
            if (token && !token->isEmpty()) {
                tokenValid = co_await _verifyToken(token);
                if (_cancelled(r)) co_return;
            }
            const qint64 ownPid = QCoreApplication::applicationPid();
            if (tokenValid) {
                // The recorded parent is this very process (a hot restart), so the server PID is
                // kept and stopServer will still end it.
                if (parentPid && *parentPid == ownPid) {
                    AppConstants::apiToken = token;
                    _serverPid = serverPid;
                    _isRunning = true;
                    _emitLog(r, QStringLiteral("Reattached to local AI server after Hot Restart."));
                    _reportReady(r);
                    co_return;
                }
                // Another live instance owns the server. _serverPid is cleared so this instance's
                // stopServer leaves it running.
                if (parentPid && _isPidAlive(*parentPid)) {
                    AppConstants::apiToken = token;
                    _serverPid.reset(); // another app instance owns it
                    _isRunning = true;
                    _emitLog(r, QStringLiteral("Reusing active local AI server on port 8000."));
                    _reportReady(r);
                    co_return;
                }
                // The token works but its parent is gone or unrecorded: the server is an orphan
                // and is stopped, then a new one is launched.
                if (serverPid) {
                    _emitLog(r, QStringLiteral("Cleaning up orphaned backend process (%1)...").arg(*serverPid));
                    _terminatePidTree(*serverPid);
                    _deleteRuntimeStateIfOwned(*serverPid);
                    cleanedUp = true;
                }
            } else if (serverPid && parentPid && *parentPid != ownPid && !_isPidAlive(*parentPid)) {
                _emitLog(r, QStringLiteral("Stopping stale backend process (%1)...").arg(*serverPid));
                _terminatePidTree(*serverPid);
                _deleteRuntimeStateIfOwned(*serverPid);
                cleanedUp = true;
            }
            if (cleanedUp) {
                // A pause after stopping, so the port can be released before the launch binds it
                // again.
                co_await QCoro::sleepFor(std::chrono::milliseconds(currentOptions().cleanupPauseMs));
                if (_cancelled(r)) co_return;
            }
        }

        // Without cleanup, a server on the port still holds it, so only the environment's token
        // can be tried; starting a second server is not attempted.
        if (!cleanedUp) {
            const QString envToken = envTrimmed("VELLUMAR_API_TOKEN");
            bool accepted = false;
            if (!envToken.isEmpty()) {
                accepted = co_await _verifyToken(envToken);
                if (_cancelled(r)) co_return;
            }
            if (accepted) {
                AppConstants::apiToken = envToken;
                _isRunning = true;
                _emitLog(r, QStringLiteral("Authenticated to existing local AI server using VELLUMAR_API_TOKEN."));
                _reportReady(r);
            } else {
                _fail(r, kAuthRejected);
            }
            co_return;
        }
    }

    // Reached when nothing answered on the port, or after an old server was stopped.
    co_await _launch(run);
}

QCoro::Task<> BackendService::_launch(std::shared_ptr<Run> run) {
    Run& r = *run;

    BackendCommand command;
    QString folder;
    bool isSidecar = false;
    // A bundled sidecar takes precedence over a backend source folder. The sidecar runs with no
    // arguments, from the app folder.
    if (const std::optional<SidecarLocation> sidecar = _findBundledSidecar()) {
        command.executable = sidecar->executable;
        folder = sidecar->workingDir;
        isSidecar = true;
    } else if (const std::optional<QString> dir = _findBackendDir()) {
        command = _resolveCommand(*dir);
        folder = *dir;
    } else {
        _fail(r, kNotFound);
        co_return;
    }

    const QString token = _newToken();
    // The token is published before the process exists, so the readiness poll and the screens use
    // the same value.
    AppConstants::apiToken = token;
    qCDebug(lcBackend).noquote() << "Working directory:" << folder;
    _emitLog(r, QStringLiteral("Spawning backend: %1 %2 in %3")
                    .arg(command.executable, command.arguments.join(QLatin1Char(' ')), folder));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELLUMAR_API_TOKEN"), token);
    env.insert(QStringLiteral("VELLUMAR_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    if (isSidecar) {
        // An explicit VELLUMAR_DATA_DIR in the environment is kept and only logged.
        const QString given = env.value(QStringLiteral("VELLUMAR_DATA_DIR"));
        if (!given.isEmpty()) {
            _emitLog(r, QStringLiteral("Data folder: %1 (VELLUMAR_DATA_DIR)").arg(QDir::toNativeSeparators(given)));
        } else {
            // The user's archive must survive a rebuilt build folder and an install folder
            // the user cannot write to.
            const QString dataDir = QDir::toNativeSeparators(userDataDir());
            QDir().mkpath(dataDir); // a failure shows as the backend's own start-up error
            env.insert(QStringLiteral("VELLUMAR_DATA_DIR"), dataDir);
            _emitLog(r, QStringLiteral("Data folder: ") + dataDir);
            const QString dbName = QStringLiteral("knowledge_base.db");
            // When an archive database sits in the sidecar's folder but not in the data folder,
            // the log tells how to keep using it; nothing is moved.
            if (QFileInfo::exists(QDir(folder).filePath(dbName)) && !QFileInfo::exists(QDir(dataDir).filePath(dbName)))
                _emitLog(r, QStringLiteral("An earlier %1 is in %2. To keep using it, start the app with "
                                           "VELLUMAR_DATA_DIR=%2")
                                .arg(dbName, folder));
        }
    }
    // Makes the Python backend write UTF-8 to its pipes, so LineSplitter gets consistent bytes.
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    env.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    // Tests run the supervisor on a free port; the product's backend always uses 8000.
    if (currentOptions().port != 8000)
        env.insert(QStringLiteral("VELLUMAR_PORT"), QString::number(currentOptions().port));

    auto* child = new QProcess(this);
    child->setProgram(command.executable);
    child->setArguments(command.arguments);
    child->setProcessEnvironment(env);
    child->setWorkingDirectory(folder);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    // ReadOnly start with a managed input channel: the child's stdin is a pipe the app never
    // writes to.
    child->setInputChannelMode(QProcess::ManagedInputChannel);
    child->start(QIODevice::ReadOnly);
    // exec() of a local program: this returns within milliseconds, or reports why not.
    if (!child->waitForStarted()) {
        const QString error = child->errorString();
        delete child;
        // Throws to startServer, which reports "Failed to start backend: " with Qt's error string;
        // the child is deleted first.
        throw std::runtime_error(error.toStdString());
    }
    const qint64 pid = child->processId();
    _process = child;
    _serverPid = pid;
    _isRunning = true;

    // Written only after the launch succeeded, so the file records a real server PID with its
    // token and parent.
    _writeRuntimeState(pid, token, folder);

    // Both channels go through _readOutput, which drains stdout and stderr together.
    connect(child, &QProcess::readyReadStandardOutput, this, [this, run, child] { _readOutput(run, child, false); });
    connect(child, &QProcess::readyReadStandardError, this, [this, run, child] { _readOutput(run, child, false); });
    connect(child, &QProcess::errorOccurred, this, [child](QProcess::ProcessError error) {
        if (error == QProcess::ReadError) qCDebug(lcBackend).noquote() << "stdout error:" << child->errorString();
    });
    connect(child, &QProcess::finished, this, [this, run, child, pid](int exitCode, QProcess::ExitStatus status) {
        // The last partial lines are flushed (finished=true) before the exit is handled, so
        // recentLines holds the final message.
        _readOutput(run, child, true);
        // A child ended by a signal reports the negated signal number.
        _onExit(run, child, pid, status == QProcess::CrashExit ? -exitCode : exitCode);
    });

    const Options options = currentOptions();
    // Polls the token up to readinessAttempts times, readinessIntervalMs apart. It stops early
    // when an output line has already marked the run ready, or when the child exited or a stop
    // cleared _isRunning.
    for (int attempt = 0; attempt < options.readinessAttempts; ++attempt) {
        if (!_isRunning || r.ready || r.exited) break;
        const bool accepted = co_await _verifyToken(token);
        if (_cancelled(r)) co_return;
        if (accepted) {
            if (!r.ready) {
                r.ready = true;
                _reportReady(r);
            }
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(options.readinessIntervalMs));
        if (_cancelled(r)) co_return;
    }
    // Neither ready nor exited after every attempt: the time-out is shown and the starting flag
    // cleared, but the child is not stopped.
    if (!r.ready && !r.exited) {
        AppConstants::isBackendStarting().set(false);
        AppConstants::backendError().set(kTimedOut);
    }
}

void BackendService::_readOutput(const std::shared_ptr<Run>& run, QProcess* child, bool finished) {
    QStringList lines;
    // feed returns only complete lines and keeps any remainder for the next chunk.
    lines << run->stdoutLines.feed(child->readAllStandardOutput());
    lines << run->stderrLines.feed(child->readAllStandardError());
    if (finished) {
        if (auto rest = run->stdoutLines.finish()) lines << *rest;
        if (auto rest = run->stderrLines.finish()) lines << *rest;
    }
    for (const QString& line : lines) _handleLine(run, line);
}

void BackendService::_handleLine(const std::shared_ptr<Run>& run, const QString& raw) {
    // Output of a stopped run is dropped, so it reaches neither the log nor the ready callback.
    if (_cancelled(*run)) return;
    const QString line = raw.trimmed();
    if (line.isEmpty()) return;
    run->recentLines.append(line);
    while (run->recentLines.size() > kRecentLinesLimit) run->recentLines.removeFirst();
    // This uvicorn start-up line marks readiness before the next poll would; run->ready keeps
    // _reportReady to once.
    if (!run->ready && line.contains(QLatin1String("Application startup complete"))) {
        run->ready = true;
        _reportReady(*run);
    }
    _emitLog(*run, QStringLiteral("SERVER: ") + line);
}

void BackendService::_onExit(const std::shared_ptr<Run>& run, QProcess* child, qint64 pid, int code) {
    run->exited = true;
    // The child is released through deleteLater, even for a cancelled run, since stopServer only
    // let go of the pointer.
    child->deleteLater();
    if (_process == child) _process = nullptr;
    if (_cancelled(*run)) return; // stopped on purpose: stopServer has cleaned up
    // The recorded PID is cleared only if it still belongs to this child, not to a server launched
    // or adopted since.
    if (_serverPid && *_serverPid == pid) _serverPid.reset();
    _isRunning = false;
    _deleteRuntimeStateIfOwned(pid);
    _emitLog(*run, QStringLiteral("Local backend process exited with code %1.").arg(code));
    AppConstants::isBackendStarting().set(false);
    // Also after it was ready: the chip and the screens show at once that the engine is gone.
    QString text = QStringLiteral("Local backend exited (code %1).").arg(code);
    // Before readiness, the last server line is appended as the likely reason. For example: "Local
    // backend exited (code 1). ModuleNotFoundError: ...".
    if (!run->ready && !run->recentLines.isEmpty()) text += QLatin1Char(' ') + run->recentLines.last();
    AppConstants::backendError().set(text);
}

// ---------------------------------------------------------------------------------------
// stopServer

void BackendService::stopServer() {
    std::optional<qint64> pid = _serverPid;
    // A live child's own PID takes precedence over the recorded one.
    if (_process && _process->processId() > 0) pid = _process->processId();
    // Ending the tree also asks the child itself to terminate (SIGTERM first); the tree
    // is snapshot before that, so its children cannot slip away to init.
    if (pid) {
        _terminatePidTree(*pid);
        // The state file is removed only if it still records this PID.
        _deleteRuntimeStateIfOwned(*pid);
    }
    // Every await and handler of an earlier run now sees itself cancelled.
    ++_stopGeneration;
    _isStarting = false;
    _process = nullptr; // deleted once its exit has been seen
    _serverPid.reset();
    _isRunning = false;
    AppConstants::apiToken.reset();
    AppConstants::isBackendStarting().set(false);
    qCDebug(lcBackend).noquote() << "Local AI server shut down.";
}

// ---------------------------------------------------------------------------------------
// Probes

QCoro::Task<BackendService::HealthProbeResult> BackendService::_probeHealth() {
    const int timeout = currentOptions().probeTimeoutMs;
    const std::optional<ApiReply> health = co_await probeGet(QStringLiteral("/api/health"), std::nullopt, timeout);
    // No HTTP answer: the default result, which the caller treats as nothing listening, so a
    // launch follows.
    if (!health) co_return HealthProbeResult{};
    if (health->statusCode == 200) {
        const nlohmann::json body = nlohmann::json::parse(
            health->body.constData(), health->body.constData() + health->body.size(), nullptr, false);
        if (body.is_object()) {
            const auto service = body.find("service");
            // A 200 counts as ours only with a JSON object whose service is "vellumar";
            // auth_required must be a true boolean to demand a token.
            if (service != body.end() && service->is_string() && service->get<std::string>() == "vellumar") {
                const auto auth = body.find("auth_required");
                co_return HealthProbeResult{true, true, auth != body.end() && auth->is_boolean() && auth->get<bool>()};
            }
        }
        co_return HealthProbeResult{true, false, false};
    }
    // A 401 is taken as ours with authentication on.
    if (health->statusCode == 401) co_return HealthProbeResult{true, true, true};
    // A 404 on health falls back to /api/schema: 200 means ours without a token, 401 ours with
    // one. Any other answer, or any other health status, counts as someone else's server.
    if (health->statusCode == 404) {
        const std::optional<ApiReply> schema = co_await probeGet(QStringLiteral("/api/schema"), std::nullopt, timeout);
        if (!schema) co_return HealthProbeResult{};
        if (schema->statusCode == 200) co_return HealthProbeResult{true, true, false};
        if (schema->statusCode == 401) co_return HealthProbeResult{true, true, true};
    }
    co_return HealthProbeResult{true, false, false};
}

QCoro::Task<bool> BackendService::_verifyToken(std::optional<QString> token) {
    const std::optional<ApiReply> answer =
        co_await probeGet(QStringLiteral("/api/schema"), token, currentOptions().probeTimeoutMs);
    // Only a 200 counts; a 401, any other status or no answer all mean the token is not accepted.
    co_return answer && answer->ok();
}

// ---------------------------------------------------------------------------------------
// Runtime state file

std::optional<nlohmann::json> BackendService::_readRuntimeState() {
    QFile file(runtimeStateFile());
    if (!file.exists()) return std::nullopt;
    // A state file written by another user is ignored, so its PIDs and token are never acted on.
    if (!ProcessTools::isOwnedByCurrentUser(file.fileName())) {
        qCDebug(lcBackend).noquote() << "Ignoring runtime state file not written by this user:" << file.fileName();
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    nlohmann::json value = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // An unreadable or non-object file is treated as absent.
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

void BackendService::_writeRuntimeState(qint64 serverPid, const QString& token, const QString& workingDir) {
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["parent_pid"] = static_cast<qint64>(QCoreApplication::applicationPid());
    state["server_pid"] = serverPid;
    state["token"] = token.toStdString();
    state["port"] = currentOptions().port;
    state["working_dir"] = workingDir.toStdString();
    // Local time with milliseconds, without a time-zone suffix.
    state["started_at"] =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    const std::string text = state.dump();
    QString error;
    // Written readable by the owner only, because it holds the token. A failed write is only
    // logged, and the launch goes on.
    if (!ProcessTools::writeOwnerOnlyFile(runtimeStateFile(), QByteArray::fromStdString(text), &error))
        qCDebug(lcBackend).noquote() << "Unable to write runtime state file:" << error;
}

void BackendService::_deleteRuntimeStateIfOwned(qint64 serverPid) {
    try {
        QFile file(runtimeStateFile());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = file.readAll();
        file.close();
        const nlohmann::json value =
            nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        // Invalid JSON is left in place.
        if (value.is_discarded()) return; // unreadable: not provably someone else's, not ours either
        if (value.is_object()) {
            std::optional<qint64> recorded;
            try {
                // A server_pid of the wrong type throws and keeps the file, as do an absent PID or
                // a different one. For example, with 4321 recorded, a call for 1234 leaves it.
                recorded = stateInt(value, "server_pid");
            } catch (const std::exception&) {
                return;
            }
            if (!recorded || *recorded != serverPid) return;
        }
        // Reached for a matching PID, or for valid JSON that is not an object.
        QFile::remove(runtimeStateFile());
    } catch (...) {
        // Deleting the state file never fails the caller.
    }
}

// ---------------------------------------------------------------------------------------
// Processes and programs

bool BackendService::_isPidAlive(qint64 pid) { return ProcessTools::isPidAlive(pid); }

void BackendService::_terminatePidTree(qint64 pid) { ProcessTools::terminatePidTree(pid); }

std::optional<BackendService::SidecarLocation> BackendService::_findBundledSidecar() {
    const QDir dir(_appDir());
    const QString name = ProcessTools::sidecarFileName();
    // backend/<sidecar name> is checked before the sidecar name directly in the app folder. The
    // working folder is the app folder either way.
    for (const QString& candidate : {dir.filePath(QStringLiteral("backend/") + name), dir.filePath(name)}) {
        if (QFileInfo(candidate).isFile())
            return SidecarLocation{QDir::toNativeSeparators(candidate), QDir::toNativeSeparators(dir.absolutePath())};
    }
    return std::nullopt;
}

std::optional<QString> BackendService::_findBackendDir() {
    const QString configured = envTrimmed("VELLUMAR_BACKEND_DIR");
    // VELLUMAR_BACKEND_DIR wins only when it contains server.py; otherwise the search below runs.
    if (!configured.isEmpty() && QFileInfo(QDir(configured).filePath(QStringLiteral("server.py"))).isFile())
        return configured;
    const Options& o = currentOptions();
    const QString cwd = o.workingDir.isEmpty() ? QDir::currentPath() : o.workingDir;
    // The working folder is searched before the app folder, each up through its parents.
    for (const QString& start : {cwd, _appDir()}) {
        for (const QString& folder : _searchFolders(start)) {
            if (QFileInfo(QDir(folder).filePath(QStringLiteral("server.py"))).isFile())
                return QDir::toNativeSeparators(folder);
        }
    }
    return std::nullopt;
}

QStringList BackendService::_searchFolders(const QString& start) {
    QStringList folders;
    QString current = QDir::cleanPath(QDir(start).absolutePath());
    // At most nine folders, fewer near a root. For example, /a/b gives /a/b, /a and /.
    while (folders.size() < kSearchDepth) {
        folders << current;
        const QString parent = QDir::cleanPath(QFileInfo(current).path());
        if (parent == current) break; // a root is its own parent
        current = parent;
    }
    return folders;
}

BackendService::BackendCommand BackendService::_resolveCommand(const QString& folder) {
    const QStringList serve{QStringLiteral("server:app"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QString::number(currentOptions().port)};
    const QString python = ProcessTools::venvPython(folder);
    // The folder's virtual environment Python running "-m uvicorn" comes first, then its uvicorn
    // script, then uvicorn found on PATH.
    if (QFileInfo::exists(python))
        return {python, QStringList{QStringLiteral("-m"), QStringLiteral("uvicorn")} + serve};
    const QString uvicorn = ProcessTools::venvUvicorn(folder);
    if (QFileInfo::exists(uvicorn)) return {uvicorn, serve};
    return {QStringLiteral("uvicorn"), serve};
}

QString BackendService::_newToken() {
    // 32 bytes from the operating system's secure source, as 64 lowercase hex digits.
    quint32 words[8];
    // fillRange fills all eight 32-bit words from the system generator.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}
