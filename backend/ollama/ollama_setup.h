#pragma once

#include "core/result.h"
#include "ollama/ollama_runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Bringing the local Ollama into service: detection, `ollama serve`, and the one setup job that
// installs, starts and pulls models while the screens poll its progress. Also builds the
// Ollama parts of the status answers.
class OllamaSetup {
public:
    struct Options {
        // Overrides of the platform steps (tests, other platforms).
        std::function<std::optional<std::string>()> findBinary;
        std::function<std::string(const std::function<void(const std::string&)>&)> install;
        // Where `ollama serve` writes its output; empty discards it.
        std::string serveLogPath;
        std::chrono::milliseconds startWait{20000};
    };

    explicit OllamaSetup(std::shared_ptr<OllamaRuntime> runtime);
    OllamaSetup(std::shared_ptr<OllamaRuntime> runtime, Options options);
    // Cancels a running job and waits for it. A service we started keeps running.
    ~OllamaSetup();
    OllamaSetup(const OllamaSetup&) = delete;
    OllamaSetup& operator=(const OllamaSetup&) = delete;

    // POST /api/ollama/setup: {install_ollama, start_ollama, models}. Conflict while a job runs.
    Result<nlohmann::ordered_json> startJob(const nlohmann::json& body);
    // GET /api/ollama/setup/status.
    nlohmann::ordered_json status();
    // POST /api/ollama/start: the status fields plus `message`.
    Result<nlohmann::ordered_json> startService();
    // GET /api/models. embeddingEngine labels the search engine.
    nlohmann::ordered_json modelsBody(const std::string& embeddingEngine);
    // The `ollama` entry of /api/system/status.
    nlohmann::ordered_json processEntry();
    // The entry's status is "ready": online with a chat model and no job running.
    bool ready();

    bool jobRunning() const;
    bool installed();
    // Ends an `ollama serve` this object started (tests; the product leaves it running).
    void stopStartedService();
    // Waits until no job runs (tests).
    bool waitForJob(std::chrono::milliseconds timeout);

    static bool validModelName(const std::string& name);

private:
    struct JobState {
        bool running = false;
        std::string phase = "idle";
        std::optional<double> progress;
        std::optional<std::string> model;
        std::optional<long long> completedBytes;
        std::optional<long long> totalBytes;
        std::string statusText;
        std::optional<std::string> error;
    };

    void runJob(bool install, bool start, std::vector<std::string> models);
    // Starts `ollama serve` and waits for it to answer; empty on success, else why not.
    std::string startAndWait();
    void update(const std::function<void(JobState&)>& change);
    nlohmann::ordered_json jobJson(const JobState& job) const;
    void addModelFields(nlohmann::ordered_json& out, const ModelSelection& sel, bool isInstalled) const;
    std::optional<std::string> findBinary() const;
    std::string hostPort() const;
    // Ollama runs on another machine the user named: nothing to install or start here.
    bool remote() const;
    std::string remoteOfflineText() const;

    std::shared_ptr<OllamaRuntime> _runtime;
    Options _options;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    JobState _job;
    std::thread _thread;
    std::atomic<bool> _cancel{false};
    std::mutex _serveMutex;
    long _servePid = 0;
};
