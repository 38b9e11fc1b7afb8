#pragma once

// AppTestEnv: the surroundings of one app test, fresh for every test function. The test
// object holds one; init() calls start() and cleanup() calls stop():
//
//   AppTestEnv app;
//   FakeBackend* fake = nullptr;
//   void init() { fake = app.start(); }
//   void cleanup() { app.stop(); }
//
// start() opens a scripted backend on a free loopback port and points the whole app at it
// (BackendTestEnv: constants reset, base address, supervisor options in a private temp
// folder), and puts the dialog seam back to its defaults. stop() undoes all of it, the
// seam first, so nothing a test set up leaks into the next one; the destructor stops too.

#include "backend_test_env.h"
#include "fake_backend.h"

#include "widgets/dialog_seam.h"

#include <memory>

class AppTestEnv final {
public:
    AppTestEnv() = default;
    ~AppTestEnv() { stop(); }
    AppTestEnv(const AppTestEnv&) = delete;
    AppTestEnv& operator=(const AppTestEnv&) = delete;

    // A new scripted backend, with the app pointed at it; owned here until stop().
    FakeBackend* start() {
        stop();
        _fake = std::make_unique<FakeBackend>();
        _env = std::make_unique<BackendTestEnv>(_fake->port());
        DialogSeam::reset();
        return _fake.get();
    }

    // Closes the backend's port while the app still points at it: requests now fail to connect.
    void closeBackend() { _fake.reset(); }

    void stop() {
        if (!_env && !_fake) return;
        DialogSeam::reset();
        _fake.reset();
        _env.reset();
    }

private:
    std::unique_ptr<FakeBackend> _fake;
    std::unique_ptr<BackendTestEnv> _env;
};
