#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <functional>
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

private:
    BackendService();
    // (the implementation adds its private steps and fields here)
    QProcess* _process = nullptr;
    std::optional<qint64> _serverPid;
    bool _isRunning = false;
    bool _isStarting = false;
    QStringList _startupLog;
};
