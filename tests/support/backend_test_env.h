#pragma once

// BackendTestEnv: points the whole app at a test port for the lifetime of a test, so app
// tests never touch 127.0.0.1:8000, the real runtime state file or a real backend program.
//
//   FakeBackend fake;
//   BackendTestEnv env(fake.port());  // ApiClient, direct requests and the supervisor
//   fake.on("GET", "/api/health", {200, R"({"service":"vellumar"})"});
//   ... create the screen, which calls BackendService::startServer ...
//
// It resets AppConstants, sets the base address, and gives the supervisor that port, a
// private temp folder for its state file and the user's data, and empty program folders (nothing to launch
// unless the test puts a fake sidecar into appDir(): see fake_sidecar_main.cpp), with
// short waits. The destructor stops whatever the supervisor launched and restores the
// previous options. Header-only: app test programs link the app library.

#include "services/backend_service.h"
#include "utils/constants.h"

#include <QDir>
#include <QTemporaryDir>

class BackendTestEnv final {
public:
    explicit BackendTestEnv(int port) : _previous(BackendService::options()) {
        AppConstants::resetForTesting();
        AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QDir().mkpath(appDir());
        QDir().mkpath(workingDir());
        BackendService::Options o;
        o.port = port;
        o.stateDir = _dir.path();
        o.appDir = appDir();
        o.workingDir = workingDir();
        o.userDataDir = userDataDir();
        o.readinessIntervalMs = 50;
        o.cleanupPauseMs = 50;
        BackendService::setOptionsForTesting(o);
    }
    ~BackendTestEnv() {
        BackendService::instance().stopServer();
        BackendService::setOptionsForTesting(_previous);
        AppConstants::resetForTesting();
    }
    BackendTestEnv(const BackendTestEnv&) = delete;
    BackendTestEnv& operator=(const BackendTestEnv&) = delete;

    // Where the supervisor looks for the sidecar ("vellumar_backend" here or in backend/).
    QString appDir() const { return _dir.filePath(QStringLiteral("app")); }
    // The start of the upward search for server.py.
    QString workingDir() const { return _dir.filePath(QStringLiteral("cwd")); }
    // The per-user data folder a launched sidecar is given.
    QString userDataDir() const { return _dir.filePath(QStringLiteral("userdata")); }
    QString stateFile() const { return BackendService::runtimeStateFile(); }
    QString path(const QString& rel) const { return _dir.filePath(rel); }

private:
    QTemporaryDir _dir;
    BackendService::Options _previous;
};
