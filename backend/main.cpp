// vellumar_backend: the local service the desktop app launches and talks to.
#include "core/backend_app.h"
#include "ollama/ollama_services.h"
#include "pipeline/path_safety.h"
#include "platform/process_watch.h"
#include "util/text.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

// The signal handler sets this flag and the main loop polls it; it is atomic so the loop sees the
// handler's write.
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

using strings::trim;

// Prints the message and the options, then exits with 0 for "help" and 2 for any other error.
[[noreturn]] void usage(const std::string& error) {
    if (error != "help") std::cerr << "vellumar_backend: " << error << "\n";
    std::cerr << "usage: vellumar_backend [--port N] [--data-dir DIR] [--ollama-url URL]\n"
              << "  --port N          port on 127.0.0.1 (default 8000, or VELLUMAR_PORT; 0 picks a free one)\n"
              << "  --data-dir DIR    folder for knowledge_base.db and the archive (default VELLUMAR_DATA_DIR,\n"
              << "                    else the working folder)\n"
              << "  --ollama-url URL  Ollama server for this run (default VELLUMAR_OLLAMA_URL, else the saved\n"
              << "                    setting, else http://127.0.0.1:11434); document text is sent there\n"
              << "  --poll-ms N, --stable-ms N  inbox poll interval and how long a file must stay unchanged\n";
    std::exit(error == "help" ? 0 : 2);
}

int parsePort(const std::string& text) {
    try {
        size_t used = 0;
        int p = std::stoi(text, &used);
        // The used == size check rejects trailing text such as "80x"; stoi's exceptions for
        // non-numbers and out-of-range values fall through to usage.
        if (used == text.size() && p >= 0 && p <= 65535) return p;
    } catch (...) {
    }
    usage("invalid port '" + text + "'");
}

} // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    {
        // Every waiting connection is a descriptor: take what the system allows, not the
        // customary soft limit of 1024.
        rlimit files{};
        // Only the soft limit is raised, and only up to the hard limit; if this fails, the service
        // keeps running with the old limit.
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    }
#endif
    BackendConfig cfg;
    cfg.apiToken = trim(env("VELLUMAR_API_TOKEN"));
    cfg.dataDir = env("VELLUMAR_DATA_DIR");
    // Environment values are read first, so command-line options read after them take precedence.
    if (!env("VELLUMAR_PORT").empty()) cfg.port = parsePort(env("VELLUMAR_PORT"));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A flag given as the last argument, such as "--port" with nothing after it, falls through
        // to the unknown-option branch.
        if (a == "--port" && i + 1 < argc) cfg.port = parsePort(argv[++i]);
        else if (a.rfind("--port=", 0) == 0) cfg.port = parsePort(a.substr(7));
        else if (a == "--data-dir" && i + 1 < argc) cfg.dataDir = argv[++i];
        else if (a.rfind("--data-dir=", 0) == 0) cfg.dataDir = a.substr(11);
        else if (a == "--ollama-url" && i + 1 < argc) cfg.ollamaUrl = argv[++i];
        else if (a.rfind("--ollama-url=", 0) == 0) cfg.ollamaUrl = a.substr(13);
        else if (a == "--poll-ms" && i + 1 < argc)
            cfg.watcher.pollInterval = std::chrono::milliseconds(parsePort(argv[++i]));
        else if (a == "--stable-ms" && i + 1 < argc)
            cfg.watcher.stableFor = std::chrono::milliseconds(parsePort(argv[++i]));
        else if (a == "--help" || a == "-h") usage("help");
        else usage("unknown option '" + a + "'");
    }
    // The URL is only validated here and the normalised result is discarded; a bad value stops
    // start-up before anything else runs.
    if (!cfg.ollamaUrl.empty()) {
        std::string error;
        if (normaliseOllamaUrl(cfg.ollamaUrl, &error).empty()) usage("--ollama-url: " + error);
    }
    long long parentPid = 0;
    // A missing or unparsable parent id leaves 0, which turns off the parent check in the loop
    // below.
    if (!env("VELLUMAR_PARENT_PID").empty()) {
        try {
            parentPid = std::stoll(env("VELLUMAR_PARENT_PID"));
        } catch (...) {
            parentPid = 0;
        }
    }

    // The handlers are installed before start, so an interrupt during start-up still sets the flag
    // that the loop checks.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    BackendApp app(cfg);
    try {
        app.start();
    } catch (const std::exception& e) {
        // Any exception from start ends the process with status 1 before the start-up lines are
        // printed.
        std::cerr << "vellumar_backend: " << e.what() << std::endl;
        return 1;
    }
    // Where the user's files are, for whoever reads the console (and the app's start-up log).
    const auto ollama = app.ollama().address->current();
    std::cout << "Data folder: " << paths::toUtf8(app.paths().dataDir) << "\n"
              << "Inbox: " << paths::toUtf8(app.paths().resolve(app.schemas().current().incomingDir)) << "\n"
              << "Ollama: " << ollama.url << "\n";
    if (ollama.remote) std::cout << OllamaAddress::remoteNotice(ollama.url) << "\n";
    std::cout << "Listening on http://127.0.0.1:" << app.port() << "\n"
              << "Application startup complete." << std::endl;

    // No orphan keeps the port: leave when the app that launched us is gone.
    while (!g_stop) {
        // A signal or a departed parent is noticed within about 500 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (parentPid > 0 && !isProcessAlive(parentPid)) {
            std::cerr << "vellumar_backend: parent process " << parentPid << " is gone; shutting down" << std::endl;
            break;
        }
    }
    // Both a signal and a departed parent lead here, so shutdown always takes this one path.
    app.stop();
    std::cout << "vellumar_backend: stopped." << std::endl;
    return 0;
}
