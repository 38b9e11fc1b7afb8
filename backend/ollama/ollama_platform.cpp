// Linux and other POSIX systems; Windows lives in ollama_platform_win.cpp.
#ifndef _WIN32

#include "ollama/ollama_platform.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Read by startServe to pass this process's own variables on to the child.
extern char** environ;

namespace fs = std::filesystem;

namespace ollama_platform {

namespace {

// Errors from the status check count as false, as do directories and files without the execute
// bit.
bool isExecutable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> findOllamaBinary() {
    // A set VELLUMAR_OLLAMA_BIN is final: if it is not executable the search ends with nothing,
    // without trying PATH.
    if (const char* env = std::getenv("VELLUMAR_OLLAMA_BIN"); env && *env) {
        if (isExecutable(env)) return std::string(env);
        return std::nullopt;
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string dir;
        // The first PATH directory holding an executable ollama wins; empty entries are skipped.
        while (std::getline(ss, dir, ':')) {
            if (!dir.empty() && isExecutable(fs::path(dir) / "ollama")) return (fs::path(dir) / "ollama").string();
        }
    }
    std::vector<fs::path> usual = {"/usr/local/bin/ollama", "/usr/bin/ollama", "/opt/ollama/bin/ollama"};
    if (const char* home = std::getenv("HOME")) usual.push_back(fs::path(home) / ".local/bin/ollama");
    for (const auto& p : usual) {
        if (isExecutable(p)) return p.string();
    }
    return std::nullopt;
}

// Never installs and ignores the callback; the returned text is never empty, so callers always see
// a failure.
std::string installOllama(const std::function<void(const std::string&)>&) {
    // Installing system software on Linux needs root and a download; a background service
    // should do neither on its own.
    return "Ollama is not installed, and it cannot be installed automatically on Linux. Install it by hand "
           "(see https://ollama.com/download/linux, for example: curl -fsSL https://ollama.com/install.sh | sh), "
           "then press Recheck.";
}

Spawned startServe(const std::string& binary, const std::string& hostPort, const std::string& logPath) {
    Spawned out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applied in order in the child: stdin from /dev/null, stdout appended to the log (created
    // 0600), then stderr duplicated from it, so both streams share the file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = logPath.empty() ? "/dev/null" : logPath;
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: a Ctrl+C in our terminal does not stop it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name is the text before the first '='; an entry without '=' is judged whole.
        if (passesToServe(entry.substr(0, entry.find('=')))) env.push_back(std::move(entry));
    }
    env.push_back("OLLAMA_HOST=" + hostPort);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = binary;
    std::string serve = "serve";
    char* argv[] = {bin.data(), serve.data(), nullptr};

    pid_t pid = 0;
    // rc is an error number rather than errno, hence strerror(rc).
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        out.error = "could not run " + binary + ": " + std::strerror(rc);
        return out;
    }
    out.pid = pid;
    return out;
}

bool isRunning(long pid) {
    if (pid <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    // 0 means still running; the pid itself means it has just been reaped, so false.
    if (r == 0) return true;
    // ECHILD: not a child of this process, so a signal-0 probe decides.
    if (r < 0 && errno == ECHILD) return ::kill(static_cast<pid_t>(pid), 0) == 0;
    return false;
}

void stopProcess(long pid) {
    if (pid <= 0) return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // SIGTERM, then up to 50 checks 100 ms apart (about 5 s) before SIGKILL and a blocking waitpid
    // that reaps the child.
    for (int i = 0; i < 50; ++i) {
        if (!isRunning(pid)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid), &status, 0);
}

} // namespace ollama_platform

#endif
