#pragma once

#include <functional>
#include <optional>
#include <string>

// What installing and starting Ollama means on this operating system.
namespace ollama_platform {

// The `ollama` executable: VELLUMAR_OLLAMA_BIN when set, else the PATH and the usual install
// locations.
std::optional<std::string> findOllamaBinary();

// Installs Ollama where the platform allows it. Returns an empty text on success, else a message
// that says how to install it by hand.
std::string installOllama(const std::function<void(const std::string&)>& onStatus);

struct Spawned {
    long pid = 0;
    std::string error;
};

// Starts `<binary> serve` detached from our console, listening on hostPort ("127.0.0.1:11434"),
// its output appended to logPath (or discarded when empty).
Spawned startServe(const std::string& binary, const std::string& hostPort, const std::string& logPath);

// Whether a variable of ours is handed on to `ollama serve`: not our access token (no other
// program may hold it) and not OLLAMA_HOST (it gets hostPort instead).
bool passesToServe(const std::string& variableName);

// True while the process we started runs (reaps it once it has ended).
bool isRunning(long pid);

// Ends a process we started: politely, then firmly.
void stopProcess(long pid);

} // namespace ollama_platform
