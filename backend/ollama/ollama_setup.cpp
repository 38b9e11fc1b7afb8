/*
 * Runs at most one background setup job at a time and builds the Ollama parts of the status
 * answers. startJob checks the request, picks an opening phase and starts a thread running runJob.
 * runJob installs Ollama, starts `ollama serve` through startAndWait and pulls models, and
 * publishes its progress into _job through update, under _mutex, waking waiters on _changed.
 * status, processEntry and modelsBody copy that job state and merge it with the runtime's snapshot
 * into JSON. _cancel is checked at the job's checkpoints, and _serveMutex serialises starting and
 * stopping the serve process whose pid is kept in _servePid.
 */
#include "ollama/ollama_setup.h"

#include "ollama/ollama_platform.h"

#include <regex>

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono;

namespace {

// A wanted name without a tag also matches the same name with ":latest", so "m" matches
// "m:latest". A tagged name such as "m:7b" matches only exactly.
bool nameInstalled(const std::vector<std::string>& installed, const std::string& wanted) {
    for (const auto& n : installed) {
        if (n == wanted) return true;
        if (wanted.find(':') == std::string::npos && n == wanted + ":latest") return true;
    }
    return false;
}

// Joins with " + ": {"a","b"} gives "a + b", and an empty list gives an empty string.
std::string joinModels(const std::vector<std::string>& models) {
    std::string out;
    for (const auto& m : models) out += (out.empty() ? "" : " + ") + m;
    return out;
}

// An empty optional becomes JSON null, so the key is still present in the answer rather than left
// out.
template <typename T>
ordered_json orNull(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json();
}

} // namespace

// Uses default Options: the platform's own binary lookup and installer, no serve log, and a 20 s
// start wait.
OllamaSetup::OllamaSetup(std::shared_ptr<OllamaRuntime> runtime) : OllamaSetup(std::move(runtime), Options()) {}

OllamaSetup::OllamaSetup(std::shared_ptr<OllamaRuntime> runtime, Options options)
    : _runtime(std::move(runtime)), _options(std::move(options)) {}

// Setting _cancel first lets the worker leave at its next check (the start loop, the model loop or
// the pull callback). The join is required because runJob uses this, and destroying a joinable
// std::thread terminates the program.
OllamaSetup::~OllamaSetup() {
    _cancel = true;
    if (_thread.joinable()) _thread.join();
}

// Matches the whole name against at most one namespace and one tag. "library/qwen:7b" passes,
// while "a:b:c", "-x" and names longer than 200 characters are rejected.
bool OllamaSetup::validModelName(const std::string& name) {
    // Ollama's names: [namespace/]model[:tag], letters, digits and . _ - only.
    static const std::regex re(
        R"([A-Za-z0-9][A-Za-z0-9._-]*(/[A-Za-z0-9][A-Za-z0-9._-]*)?(:[A-Za-z0-9][A-Za-z0-9._-]*)?)");
    return name.size() <= 200 && std::regex_match(name, re);
}

// The Options hook, when set, replaces the platform lookup.
std::optional<std::string> OllamaSetup::findBinary() const {
    return _options.findBinary ? _options.findBinary() : ollama_platform::findOllamaBinary();
}

std::string OllamaSetup::hostPort() const {
    auto url = _runtime->client().baseUrl();
    const auto scheme = url.find("://");
    if (scheme != std::string::npos) url = url.substr(scheme + 3);
    const auto slash = url.find('/');
    if (slash != std::string::npos) url = url.substr(0, slash);
    return url;
}

// Anything isLoopbackHttpUrl does not accept as this machine counts as remote.
bool OllamaSetup::remote() const { return !isLoopbackHttpUrl(_runtime->client().baseUrl()); }

std::string OllamaSetup::remoteOfflineText() const {
    return "Ollama at " + _runtime->client().baseUrl() +
           " does not answer. It runs on another machine: start it there, or set the address back to this machine.";
}

bool OllamaSetup::jobRunning() const {
    std::lock_guard lock(_mutex);
    return _job.running;
}

// Returns true as soon as no job is running, including when none was running at the call, and
// false on timeout. The predicate form absorbs spurious wakeups.
bool OllamaSetup::waitForJob(milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [this] { return !_job.running; });
}

// Either a binary is found here or the server answers, which also covers a remote Ollama.
bool OllamaSetup::installed() { return findBinary().has_value() || _runtime->snapshot().online; }

// change runs under _mutex, so it must not call update or anything else that locks _mutex, since
// std::mutex is not recursive. Waiters are notified after the lock is released.
void OllamaSetup::update(const std::function<void(JobState&)>& change) {
    {
        std::lock_guard lock(_mutex);
        change(_job);
    }
    _changed.notify_all();
}

// A null body takes every default: install and start are true and the model list is empty. flag
// fails only when a key is present with a non-boolean value; a missing key keeps the default.
Result<nlohmann::ordered_json> OllamaSetup::startJob(const json& body) {
    if (!body.is_null() && !body.is_object()) return {ErrorKind::Invalid, "The body must be a JSON object."};
    auto flag = [&](const char* key, bool& out) {
        if (!body.is_object() || !body.contains(key)) return true;
        if (!body[key].is_boolean()) return false;
        out = body[key].get<bool>();
        return true;
    };
    bool install = true;
    bool start = true;
    if (!flag("install_ollama", install) || !flag("start_ollama", start)) {
        return {ErrorKind::Invalid, "install_ollama and start_ollama must be true or false."};
    }
    std::vector<std::string> models;
    if (body.is_object() && body.contains("models") && !body["models"].is_null()) {
        if (!body["models"].is_array()) return {ErrorKind::Invalid, "models must be a list of model names."};
        for (const auto& m : body["models"]) {
            if (!m.is_string() || !validModelName(m.get<std::string>())) {
                return {ErrorKind::Invalid, "Invalid model name: " + m.dump()};
            }
            // Drops repeats in request order: ["m","m"] keeps one, and ["m:latest","m"] keeps only
            // "m:latest". ["m","m:latest"] keeps both, because a tagged name is compared exactly.
            if (!nameInstalled(models, m.get<std::string>())) models.push_back(m.get<std::string>());
        }
    }

    // These network checks run before the lock is taken, so the opening phase is only a first
    // guess that runJob's own updates overwrite. Priority: an unreachable remote shows
    // starting_ollama (the job then fails with the remote text), no binary shows installing, any
    // other offline case shows starting, and an online server shows pulling.
    const bool online = _runtime->client().version().has_value();
    const bool haveBinary = findBinary().has_value();
    std::string phase = "pulling_model";
    std::string text = models.empty() ? "Checking local Ollama..." : "Pulling " + joinModels(models) + "...";
    if (!online && remote()) {
        phase = "starting_ollama";
        text = "Checking Ollama at " + _runtime->client().baseUrl() + "...";
    } else if (!online && !haveBinary) {
        phase = "installing_ollama";
        text = "Installing Ollama...";
    } else if (!online) {
        phase = "starting_ollama";
        text = "Starting local Ollama engine...";
    }
    {
        std::lock_guard lock(_mutex);
        // The running check and the state reset happen under one lock, so two simultaneous
        // requests cannot both start a job.
        if (_job.running) return {ErrorKind::Conflict, "An Ollama setup job is already running."};
        _job = JobState{};
        _job.running = true;
        _job.phase = phase;
        _job.statusText = text;
        _job.model = models.empty() ? std::nullopt : std::optional<std::string>(models.front());
    }
    // Joining outside the lock reaps the finished worker before _thread is reassigned. Assigning
    // over a joinable std::thread would terminate the program.
    if (_thread.joinable()) _thread.join(); // the previous job has finished: it cleared `running`
    _cancel = false;
    // The thread gets its own copy of models and the flags.
    _thread = std::thread([this, install, start, models] { runJob(install, start, models); });
    return ordered_json{{"running", true}, {"phase", phase}, {"status_text", text}};
}

// _serveMutex keeps startService and a job from spawning two serve processes. A pid that is still
// alive is reused instead of spawning again. The deadline counts from before the spawn.
std::string OllamaSetup::startAndWait() {
    std::lock_guard serveLock(_serveMutex);
    const auto deadline = steady_clock::now() + _options.startWait;
    if (!(_servePid && ollama_platform::isRunning(_servePid))) {
        const auto bin = findBinary();
        if (!bin) return "Ollama is not installed.";
        const auto spawned = ollama_platform::startServe(*bin, hostPort(), _options.serveLogPath);
        if (!spawned.error.empty()) return "Ollama did not start: " + spawned.error;
        _servePid = spawned.pid;
    }
    // Each round waits up to 500 ms for the version answer and then sleeps 200 ms. An answer
    // invalidates the cached snapshot so the next read sees the server online. A dead process
    // clears the pid so a later call spawns anew.
    while (steady_clock::now() < deadline) {
        if (_runtime->client().version(milliseconds(500))) {
            _runtime->invalidate();
            return {};
        }
        if (!ollama_platform::isRunning(_servePid)) {
            _servePid = 0;
            return "`ollama serve` stopped right after starting (is another program using " + hostPort() + "?)";
        }
        if (_cancel) return "Setup cancelled.";
        std::this_thread::sleep_for(milliseconds(200));
    }
    // startWait is shown in whole seconds, so 20000 ms reads "20 s".
    return "Ollama did not answer on " + hostPort() + " within " +
           std::to_string(duration_cast<seconds>(_options.startWait).count()) + " s of starting.";
}

// Every way out goes through fail or the final update, and both set running to false. waitForJob,
// jobRunning and the next startJob depend on that. fail also invalidates the runtime so later
// snapshots query the server again.
void OllamaSetup::runJob(bool install, bool start, std::vector<std::string> models) {
    auto fail = [this](const std::string& message) {
        _runtime->invalidate();
        update([&](JobState& j) {
            j.running = false;
            j.phase = "error";
            j.error = message;
            j.statusText = message;
        });
    };

    // Installing and starting happen only when the server does not answer. An online server goes
    // straight to the pulls, whatever the install and start flags say.
    if (!_runtime->client().version().has_value()) {
        if (remote()) return fail(remoteOfflineText());
        if (!findBinary()) {
            if (!install) return fail("Ollama is not installed.");
            update([](JobState& j) {
                j.phase = "installing_ollama";
                j.statusText = "Installing Ollama...";
            });
            auto onStatus = [this](const std::string& s) { update([&](JobState& j) { j.statusText = s; }); };
            // The installer reports progress lines into statusText; a non-empty return is the
            // error message.
            const auto err = _options.install ? _options.install(onStatus) : ollama_platform::installOllama(onStatus);
            if (!err.empty()) return fail(err);
        }
        if (!start) return fail("Ollama is installed but not running. Press Start Ollama or run `ollama serve`.");
        update([](JobState& j) {
            j.phase = "starting_ollama";
            j.statusText = "Starting local Ollama engine...";
        });
        if (const auto err = startAndWait(); !err.empty()) return fail(err);
    }

    // The installed list is read once, before the loop, and each requested model is checked
    // against it.
    const auto available = _runtime->snapshot(true).available;
    for (const auto& model : models) {
        if (_cancel) return fail("Setup cancelled.");
        if (nameInstalled(available, model)) {
            update([&](JobState& j) {
                j.model = model;
                j.statusText = model + " is already installed.";
            });
            continue;
        }
        update([&](JobState& j) {
            j.phase = "pulling_model";
            j.model = model;
            j.progress = 0.0;
            j.completedBytes.reset();
            j.totalBytes.reset();
            j.statusText = "Pulling " + model + "...";
        });
        try {
            // Progress is recorded only when the total is known: 250 of 1000 bytes gives 0.25,
            // clamped to 0..1. Returning false from the callback asks the pull to stop once
            // _cancel is set.
            _runtime->client().pull(model, [&](const PullProgress& p) {
                update([&](JobState& j) {
                    if (p.totalBytes > 0) {
                        j.completedBytes = p.completedBytes;
                        j.totalBytes = p.totalBytes;
                        j.progress = std::clamp(double(p.completedBytes) / double(p.totalBytes), 0.0, 1.0);
                    }
                    if (!p.status.empty()) j.statusText = "Pulling " + model + ": " + p.status;
                });
                return !_cancel.load();
            });
        } catch (const OllamaError& e) {
            return fail(e.what());
        }
        // Invalidating after each pull makes the next snapshot include the new model.
        _runtime->invalidate();
    }
    _runtime->invalidate();
    // A fresh snapshot after the pulls decides whether to add the note that no chat model is
    // installed yet.
    const auto sel = _runtime->snapshot(true);
    update([&](JobState& j) {
        j.running = false;
        j.phase = "completed";
        j.progress = 1.0;
        j.error.reset();
        j.statusText =
            models.empty() ? "Ollama is installed and running." : "Ollama is ready with " + joinModels(models) + ".";
        if (!sel.chatModel) j.statusText += " No chat model is installed yet.";
    });
}

// Every key is always present, with null where the job has no value yet.
ordered_json OllamaSetup::jobJson(const JobState& j) const {
    return ordered_json{{"running", j.running},
                        {"phase", j.phase},
                        {"progress", orNull(j.progress)},
                        {"model", orNull(j.model)},
                        {"completed_bytes", orNull(j.completedBytes)},
                        {"total_bytes", orNull(j.totalBytes)},
                        {"status_text", j.statusText},
                        {"error", orNull(j.error)}};
}

void OllamaSetup::addModelFields(ordered_json& out, const ModelSelection& sel, bool isInstalled) const {
    out["ollama_online"] = sel.online;
    out["ollama_installed"] = isInstalled;
    // The version is reported only while the server is online, and is null otherwise.
    out["ollama_version"] = sel.online ? ordered_json(sel.version) : ordered_json();
    out["active_model"] = orNull(sel.chatModel);
    out["vision_model"] = orNull(sel.visionModel);
    out["embedding_model"] = orNull(sel.embeddingModel);
    out["available_models"] = sel.available;
}

// The job is copied under the lock and the snapshot is read outside it, so _mutex is not held
// during a query.
ordered_json OllamaSetup::status() {
    JobState job;
    {
        std::lock_guard lock(_mutex);
        job = _job;
    }
    const auto sel = _runtime->snapshot();
    auto out = jobJson(job);
    addModelFields(out, sel, sel.online || findBinary().has_value());
    return out;
}

// Starting is left to the job while one runs. A server that already answers is a success, not an
// error. A remote or missing install is Unavailable, and a failed start is Failed.
Result<nlohmann::ordered_json> OllamaSetup::startService() {
    if (jobRunning()) return {ErrorKind::Conflict, "An Ollama setup job is running; it starts Ollama itself."};
    std::string message;
    if (_runtime->client().version().has_value()) {
        message = "Ollama is already running.";
    } else {
        if (remote()) return {ErrorKind::Unavailable, remoteOfflineText()};
        if (!findBinary()) {
            return {ErrorKind::Unavailable, "Ollama is not installed. Use Setup Ollama to install it first."};
        }
        if (const auto err = startAndWait(); !err.empty()) return {ErrorKind::Failed, err};
        message = "Started local Ollama engine.";
    }
    // Invalidating before status() makes the answer reflect the server's current state rather than
    // the cached one.
    _runtime->invalidate();
    auto out = status();
    out["message"] = message;
    return out;
}

ordered_json OllamaSetup::modelsBody(const std::string& embeddingEngine) {
    const auto sel = _runtime->snapshot();
    ordered_json out = ordered_json::object();
    addModelFields(out, sel, sel.online || findBinary().has_value());
    out["embedding_engine"] = embeddingEngine;
    return out;
}

// Uses the same condition as processEntry's "ready" branch.
bool OllamaSetup::ready() {
    if (jobRunning()) return false;
    const auto sel = _runtime->snapshot();
    return sel.online && sel.chatModel.has_value();
}

// A remote address counts as installed. The branches are tried in order: running job first, then
// online with a chat model, then online without one, then an unreachable remote, then installed
// but not running, and finally not installed.
ordered_json OllamaSetup::processEntry() {
    JobState job;
    {
        std::lock_guard lock(_mutex);
        job = _job;
    }
    const auto sel = _runtime->snapshot();
    const std::string address = _runtime->client().baseUrl();
    const bool isRemote = !isLoopbackHttpUrl(address);
    const bool isInstalled = sel.online || isRemote || findBinary().has_value();
    std::string status;
    std::string detail;
    if (job.running) {
        status = "loading";
        detail = job.statusText.empty() ? "Setting up local Ollama..." : job.statusText;
    } else if (sel.online && sel.chatModel) {
        status = "ready";
        detail = "Online · " + *sel.chatModel;
        if (sel.visionModel) detail += " · Vision: " + *sel.visionModel;
        if (isRemote) detail += " · at " + address;
    } else if (sel.online) {
        status = "warning";
        detail = isRemote ? "Ollama at " + address + " is online, but has no chat model installed (pull llama3.1)"
                          : "Ollama online, but no local chat model installed (pull llama3.1)";
    } else if (isRemote) {
        status = "warning";
        detail = "Ollama at " + address + " does not answer — start it on that machine";
    } else if (isInstalled) {
        status = "warning";
        detail = "Ollama is installed but not running — click Start Ollama or run `ollama serve`";
    } else {
        status = "warning";
        detail = "Ollama is not installed — use Setup Ollama, or install it from ollama.com";
    }
    ordered_json out{
        {"name", isRemote ? "Remote Ollama LLM" : "Local Ollama LLM"}, {"status", status}, {"detail", detail}};
    out["online"] = sel.online;
    out["installed"] = isInstalled;
    out["active_model"] = orNull(sel.chatModel);
    out["vision_model"] = orNull(sel.visionModel);
    out["setup_job"] = jobJson(job);
    // Document text goes wherever this points; the screens say so when it is another machine.
    out["address"] = address;
    out["remote"] = isRemote;
    return out;
}

// A pid of 0 means no serve process was started here. Invalidating afterwards makes the runtime
// notice that the server is gone.
void OllamaSetup::stopStartedService() {
    std::lock_guard serveLock(_serveMutex);
    if (_servePid) ollama_platform::stopProcess(_servePid);
    _servePid = 0;
    _runtime->invalidate();
}
