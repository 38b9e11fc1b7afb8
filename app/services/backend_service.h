#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Keeps exactly one local backend answering on 127.0.0.1:8000 with a token the app holds:
// adopts a running one or launches the sidecar, follows its start-up, and stops the
// process tree it owns on exit.
class BackendService final : public QObject {
    Q_OBJECT
public:
    static BackendService& instance();

    using LogCallback = std::function<void(const QString&)>;
    using ReadyCallback = std::function<void()>;

    // Never throws: failures land in AppConstants::backendError(). A call while another
    // run is in progress returns at once and calls neither callback.
    QCoro::Task<> startServer(LogCallback onLog = {}, ReadyCallback onReady = {});

    // Synchronous; ends the process tree this instance owns. Safe to call repeatedly.
    void stopServer();

    bool isRunning() const { return _isRunning; }
    bool isStarting() const { return _isStarting; }
    const QStringList& startupLog() const { return _startupLog; }

    // Where and how the supervisor works. The product always uses the defaults; tests
    // move the port, the state-file folder and the program folders out of the way and
    // shorten the waits.
    struct Options {
        int port = 8000;
        QString stateDir;    // empty: the system temp folder
        QString appDir;      // empty: the folder of the app's executable
        QString workingDir;  // empty: the current working folder
        QString userDataDir; // empty: the per-user application data folder
        int readinessAttempts = 40;
        int readinessIntervalMs = 500;
        int cleanupPauseMs = 400;
        int probeTimeoutMs = 1500;
    };
    static void setOptionsForTesting(const Options& options);
    static Options options();

    // The runtime state file: "vellumar_backend_<port>.json" in the state folder.
    static QString runtimeStateFile();

    // Where a launched sidecar keeps the user's database, archive and inbox unless
    // VELLUMAR_DATA_DIR says otherwise: the per-user application data folder (XDG data
    // home on Linux, local app data on Windows), never the program's own folder.
    static QString userDataDir();

private:
    friend class TestBackendService;

    struct HealthProbeResult {
        bool reachable = false;
        bool recognized = false;
        bool authRequired = false;
    };
    struct BackendCommand {
        QString executable;
        QStringList arguments;
    };
    struct SidecarLocation {
        QString executable;
        QString workingDir;
    };
    struct Run;

    BackendService();

    QCoro::Task<> _startServer(std::shared_ptr<Run> run);
    QCoro::Task<> _launch(std::shared_ptr<Run> run);
    void _emitLog(Run& run, const QString& line);
    void _fail(Run& run, const QString& text);
    void _reportReady(Run& run);
    bool _cancelled(const Run& run) const;
    void _handleLine(const std::shared_ptr<Run>& run, const QString& line);
    void _onExit(const std::shared_ptr<Run>& run, QProcess* child, qint64 pid, int code);
    void _readOutput(const std::shared_ptr<Run>& run, QProcess* child, bool finished);

    QCoro::Task<HealthProbeResult> _probeHealth();
    QCoro::Task<bool> _verifyToken(std::optional<QString> token);
    static std::optional<nlohmann::json> _readRuntimeState();
    static void _writeRuntimeState(qint64 serverPid, const QString& token, const QString& workingDir);
    static void _deleteRuntimeStateIfOwned(qint64 serverPid);
    static bool _isPidAlive(qint64 pid);
    static void _terminatePidTree(qint64 pid);
    static std::optional<SidecarLocation> _findBundledSidecar();
    static std::optional<QString> _findBackendDir();
    static QStringList _searchFolders(const QString& start);
    static BackendCommand _resolveCommand(const QString& folder);
    static QString _newToken();
    static QString _appDir();

    QProcess* _process = nullptr;
    std::optional<qint64> _serverPid;
    bool _isRunning = false;
    bool _isStarting = false;
    QStringList _startupLog;
    // Raised by stopServer: a run in progress when the app stops ends quietly at its
    // next step instead of launching anything more.
    quint64 _stopGeneration = 0;
};
