#pragma once

#include "core/backend_app.h"

#include <chrono>
#include <filesystem>

// A service configuration for tests that start (and restart) BackendApp themselves: any free
// port, no Ollama, and a quick watcher when it watches at all.
inline BackendConfig testConfig(const std::filesystem::path& dataDir, bool watch = false) {
    BackendConfig cfg;
    cfg.dataDir = dataDir;
    cfg.port = 0;
    cfg.startWatcher = watch;
    cfg.watcher.pollInterval = std::chrono::milliseconds(50);
    cfg.watcher.stableFor = std::chrono::milliseconds(150);
    cfg.ollamaUrl = "http://127.0.0.1:9";
    return cfg;
}
