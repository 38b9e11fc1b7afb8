// vellumar_backend: the local service the desktop app launches and talks to.
#include "core/backend_app.h"
#include "platform/process_watch.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
}

[[noreturn]] void usage(const std::string& error) {
    std::cerr << "vellumar_backend: " << error << "\n"
              << "usage: vellumar_backend [--port N] [--data-dir DIR]\n"
              << "  --port N        port on 127.0.0.1 (default 8000, or VELLUMAR_PORT; 0 picks a free one)\n"
              << "  --data-dir DIR  folder for knowledge_base.db and the archive (default VELLUMAR_DATA_DIR,\n"
              << "                  else the working folder)\n";
    std::exit(2);
}

int parsePort(const std::string& text) {
    try {
        size_t used = 0;
        int p = std::stoi(text, &used);
        if (used == text.size() && p >= 0 && p <= 65535) return p;
    } catch (...) {
    }
    usage("invalid port '" + text + "'");
}

} // namespace

int main(int argc, char** argv) {
    BackendConfig cfg;
    cfg.apiToken = trim(env("VELLUMAR_API_TOKEN"));
    cfg.dataDir = env("VELLUMAR_DATA_DIR");
    if (!env("VELLUMAR_PORT").empty()) cfg.port = parsePort(env("VELLUMAR_PORT"));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            cfg.port = parsePort(argv[++i]);
        else if (a.rfind("--port=", 0) == 0)
            cfg.port = parsePort(a.substr(7));
        else if (a == "--data-dir" && i + 1 < argc)
            cfg.dataDir = argv[++i];
        else if (a.rfind("--data-dir=", 0) == 0)
            cfg.dataDir = a.substr(11);
        else if (a == "--help" || a == "-h")
            usage("help");
        else
            usage("unknown option '" + a + "'");
    }
    long long parentPid = 0;
    if (!env("VELLUMAR_PARENT_PID").empty()) {
        try {
            parentPid = std::stoll(env("VELLUMAR_PARENT_PID"));
        } catch (...) {
            parentPid = 0;
        }
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    BackendApp app(cfg);
    try {
        app.start();
    } catch (const std::exception& e) {
        std::cerr << "vellumar_backend: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "Listening on http://127.0.0.1:" << app.port() << "\n"
              << "Application startup complete." << std::endl;

    // No orphan keeps the port: leave when the app that launched us is gone.
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (parentPid > 0 && !isProcessAlive(parentPid)) {
            std::cerr << "vellumar_backend: parent process " << parentPid << " is gone; shutting down" << std::endl;
            break;
        }
    }
    app.stop();
    return 0;
}
