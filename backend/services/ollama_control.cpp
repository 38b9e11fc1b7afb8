/*
 * Forwards each screen request to the matching OllamaServices member: setup, runtime, address,
 * chat or the search index for the engine label. Successful changes are logged as info, failures
 * and remote addresses as warnings.
 */
#include "services/ollama_control.h"

#include "ollama/ollama_services.h"

namespace {

// The Ollama side reads plain (unordered) JSON.
nlohmann::json plain(const Json& body) { return nlohmann::json::parse(dumpJson(body)); }

Json addressBody(const OllamaAddress::Choice& c) {
    Json j = Json::object();
    j["url"] = c.url;
    j["remote"] = c.remote;
    j["source"] = c.source;
    return j;
}

} // namespace

Json OllamaControl::models() { return _ollama.setup->modelsBody(_ollama.index->engineLabel()); }

Json OllamaControl::setupStatus() { return _ollama.setup->status(); }

Result<Json> OllamaControl::startSetup(const Json& body) {
    auto started = _ollama.setup->startJob(plain(body));
    if (started) _log.info("Ollama setup started: " + started->value("status_text", std::string()));
    return started;
}

Result<Json> OllamaControl::startService() {
    auto started = _ollama.setup->startService();
    if (started) _log.info(started->value("message", std::string("Ollama started")));
    else _log.warn("Starting Ollama failed: " + started.detail());
    return started;
}

Json OllamaControl::address() { return addressBody(_ollama.address->current()); }

Result<Json> OllamaControl::setAddress(const Json& body) {
    std::string text;
    // An absent or null url leaves the text empty, which means this machine's Ollama.
    if (const auto it = body.find("url"); it != body.end() && !it->is_null()) {
        if (!it->is_string()) return {ErrorKind::Invalid, "'url' must be a string or null."};
        text = it->get<std::string>();
    }
    // Checked only after the body is known to be well-formed, so a bad url is Invalid even while a
    // job runs.
    if (_ollama.setup->jobRunning())
        return {ErrorKind::Conflict, "An Ollama setup job is running; change the address when it has ended."};
    OllamaAddress::Choice choice;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        choice = OllamaAddress::resolve({}, {}, std::nullopt, nullptr);
    } else {
        std::string error;
        const std::string url = normaliseOllamaUrl(text, &error);
        if (url.empty()) return {ErrorKind::Invalid, error};
        choice = OllamaAddress::Choice{url, "setting", !isLoopbackHttpUrl(url)};
    }
    // Only an address chosen here is saved; any other source clears the saved setting to "".
    _store.setSetting(OllamaAddress::kSettingKey, choice.source == "setting" ? choice.url : std::string());
    // Storage, the runtime client and the address record are updated together, so later calls
    // reach the new server.
    _ollama.runtime->setClient(OllamaClient(choice.url));
    _ollama.address->set(choice);
    std::string message = "Ollama address set to " + choice.url + ".";
    if (choice.remote) {
        _log.warn(OllamaAddress::remoteNotice(choice.url));
        // A remote address puts its notice both in the warning log and in the answer's message.
        message += " " + OllamaAddress::remoteNotice(choice.url);
    } else {
        _log.info(message);
    }
    Json out = addressBody(choice);
    out["message"] = message;
    return out;
}

Result<Json> OllamaControl::chat(const Json& body) { return _ollama.chat->answer(plain(body)); }

Json OllamaControl::processEntry() { return _ollama.setup->processEntry(); }
