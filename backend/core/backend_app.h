#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "core/event_hub.h"
#include "handlers/context.h"
#include "http/http_server.h"
#include "http/request_guard.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/extractor_slot.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/watcher.h"
#include "store/store.h"

struct OllamaServices;

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

struct BackendConfig {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    int port = 8000; // 0: any free port
    std::string apiToken;
    std::chrono::milliseconds keepAlive{15000};
    HttpServer::Limits http;
    Watcher::Options watcher;
    bool startWatcher = true;
    // Ollama's address for this run (--ollama-url); empty: VELLUMAR_OLLAMA_URL, else the
    // saved setting, else http://127.0.0.1:11434.
    std::string ollamaUrl;
};

// A start-up failure, worded as the one line the service prints before exiting.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole service: storage, pipeline, watcher and HTTP server.
class BackendApp {
public:
    explicit BackendApp(BackendConfig config);
    ~BackendApp();

    // Opens storage, finishes interrupted filings, binds the port and starts serving on
    // a thread of its own. Throws StartupError.
    void start();
    void stop();
    // Blocks until the server stops.
    void wait();
    int port() const { return _port; }

    Store& store() { return *_store; }
    EventHub& hub() { return _hub; }
    ExtractorSlot& extractors() { return _extractors; }
    PageTextExtractor& textExtractor() { return _text; }
    DocumentPipeline& pipeline() { return *_pipeline; }
    Watcher& watcher() { return *_watcher; }
    SchemaStore& schemas() { return *_schemas; }
    ActivityLog& log() { return *_log; }
    const DataPaths& paths() const { return _paths; }
    OllamaServices& ollama() { return *_ollama; }

private:
    void installOllamaServices();

    BackendConfig _cfg;
    DataPaths _paths;
    EventHub _hub;
    ExtractorSlot _extractors;
    PageTextExtractor _text;
    std::unique_ptr<Store> _store;
    std::unique_ptr<SchemaStore> _schemas;
    std::unique_ptr<ActivityLog> _log;
    std::unique_ptr<DocumentPipeline> _pipeline;
    std::unique_ptr<Watcher> _watcher;
    std::unique_ptr<OllamaServices> _ollama;
    std::unique_ptr<BackendContext> _ctx;
    std::unique_ptr<httplib::Server> _server;
    http::RequestGuard _guard;
    std::thread _listener;
    std::thread _indexer; // page text of documents that have none, at start
    std::atomic<bool> _stopping{false};
    int _port = 0;
    bool _stopped = false;
};
