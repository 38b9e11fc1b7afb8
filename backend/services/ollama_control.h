#pragma once

#include "core/activity_log.h"
#include "core/result.h"
#include "store/store.h"
#include "util/json.h"

struct OllamaServices;

// What the screens ask of Ollama: the setup job, starting the service, which server gets
// the documents, and questions to the archive assistant. Each change is noted in the log.
class OllamaControl {
public:
    OllamaControl(OllamaServices& ollama, Store& store, ActivityLog& log) : _ollama(ollama), _store(store), _log(log) {}

    // GET /api/models: the models installed and chosen, and the search engine.
    Json models();
    // GET /api/ollama/setup/status: the setup job's phase and progress.
    Json setupStatus();
    // POST /api/ollama/setup: a body that is null (none sent) or {install_ollama, start_ollama,
    // models}. Conflict while a job runs.
    Result<Json> startSetup(const Json& body);
    // POST /api/ollama/start: the setup status plus `message`.
    Result<Json> startService();
    // GET /api/ollama/address: {url, remote, source}.
    Json address();
    // POST /api/ollama/address: {"url": "http://gpu-box:11434"} saves and applies another
    // server; {"url": null} or "" goes back to this machine's Ollama. Conflict while a setup
    // job runs.
    Result<Json> setAddress(const Json& body);
    // POST /api/chat: {query, history}; answers {answer, citations, model, mode}.
    Result<Json> chat(const Json& body);
    // The `ollama` entry of GET /api/system/status.
    Json processEntry();

private:
    OllamaServices& _ollama;
    Store& _store;
    ActivityLog& _log;
};
