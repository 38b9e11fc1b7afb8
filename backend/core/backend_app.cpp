#include "core/backend_app.h"

#include "http/http_server.h"
#include "http/http_util.h"
#include "http/request_guard.h"
#include "http/routes.h"
#include "ollama/ollama_services.h"
#include "pipeline/model_extractor.h"
#include "pipeline/path_safety.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

#ifndef VELLUMAR_VERSION
#define VELLUMAR_VERSION "2.5.0"
#endif

BackendApp::BackendApp(BackendConfig config) : _cfg(std::move(config)) {}

BackendApp::~BackendApp() { stop(); }

void BackendApp::installOllamaServices() {
    const auto db = paths::toUtf8(_paths.dataDir / "knowledge_base.db");
    std::vector<std::string> warnings;
    const char* env = std::getenv("VELLUMAR_OLLAMA_URL");
    const auto address =
        OllamaAddress::resolve(_cfg.ollamaUrl, env ? env : "", _store->setting(OllamaAddress::kSettingKey), &warnings);
    for (const auto& w : warnings) _log->warn(w);
    if (address.remote) _log->warn(OllamaAddress::remoteNotice(address.url));
    _ollama = OllamaServices::create(address, db, paths::toUtf8(_paths.dataDir / "ollama_serve.log"));
    // Citations name documents as the archive knows them now (after moves and reviews).
    _ollama->index->setResolver([this](const std::string& id) -> std::optional<IndexedDocument> {
        int64_t n = 0;
        try {
            n = std::stoll(id);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        auto row = _store->document(n);
        if (!row) return std::nullopt;
        return IndexedDocument{id, row->name, paths::toUtf8(_pipeline->fileOf(*row)), row->metadata};
    });
    // The model first; it falls back to the heuristics itself when no model can answer.
    _extractors.set(std::make_shared<ModelExtractor>(_ollama->runtime, _extractors.get()));
    auto ocr = _ollama->ocr;
    _text.setOcrHook([ocr](const std::string& pdf, int page) { return ocr->ocrPage(pdf, page - 1); });
    auto index = _ollama->index;
    ActivityLog* log = _log.get();
    Store* store = _store.get();
    _pipeline->setPagesIndexedHook([index, log, store](int64_t docId, const PdfText& text) {
        auto row = store->document(docId);
        const std::string name = row ? row->originalName : std::to_string(docId);
        for (const auto& w : index->indexEmbeddings(std::to_string(docId), name, text.pages)) log->warn(w);
    });
}

void BackendApp::start() {
    std::error_code ec;
    fs::path dataDir = _cfg.dataDir.empty() ? fs::current_path() : _cfg.dataDir;
    fs::create_directories(dataDir, ec);
    _paths = DataPaths::under(dataDir);
    {
        // Proves the folder is writable before anything else depends on it.
        fs::path probe = _paths.dataDir / ".vellumar-write-check";
        std::ofstream out(probe);
        bool ok = out && (out << "ok") && (out.flush(), true) && out.good();
        out.close();
        fs::remove(probe, ec);
        if (!ok) throw StartupError("data folder " + paths::toUtf8(_paths.dataDir) + " is not writable");
    }
    fs::create_directories(_paths.manualReview, ec);
    fs::create_directories(_paths.staging, ec);
    try {
        _store = std::make_unique<Store>(paths::toUtf8(_paths.dataDir / "knowledge_base.db"));
    } catch (const std::exception& e) {
        throw StartupError(std::string("cannot open knowledge_base.db: ") + e.what());
    }
    _schemas = std::make_unique<SchemaStore>(*_store);
    _log = std::make_unique<ActivityLog>(*_store, _hub);
    _pipeline = std::make_unique<DocumentPipeline>(*_store, *_schemas, _extractors, _text, *_log, _hub, _paths);
    _watcher = std::make_unique<Watcher>(*_pipeline, *_schemas, *_log, _hub, _cfg.watcher);
    fs::create_directories(_paths.resolve(_schemas->current().incomingDir), ec);
    _pipeline->filer().recover(_log.get());
    _pipeline->expireStagedUploads();

    installOllamaServices();

    _ctx = std::unique_ptr<BackendContext>(new BackendContext{VELLUMAR_VERSION, !_cfg.apiToken.empty(), _cfg.keepAlive,
                                                              *_store, *_schemas, _hub, *_log, _extractors, _text,
                                                              *_pipeline, *_watcher, *_ollama});
    auto server = std::make_unique<HttpServer>(_cfg.http);
    HttpServer* http = server.get();
    _server = std::move(server);
    _server->set_payload_max_length(http::kMaxBodyBytes);
    // Headers and body go out in separate writes; without this each answer waits ~40 ms
    // for a delayed acknowledgement.
    _server->set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second backend share
    // the port silently; a taken port must be an error.
    _server->set_socket_options([](socket_t sock) {
#ifdef _WIN32
        BOOL yes = TRUE;
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
    });
    _server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Replies are compressed with gzip only. The HTTP library picks brotli whenever the
        // client offers it (the app's network stack does) and runs it at its slowest setting:
        // a CSV export of 10,000 documents took 7 s instead of 0.1 s. The request object is
        // the server's own, not a constant one, so its header may be rewritten here.
        if (req.has_header("Accept-Encoding")) {
            auto& headers = const_cast<httplib::Headers&>(req.headers);
            std::string all;
            auto [from, to] = headers.equal_range("Accept-Encoding");
            for (auto it = from; it != to; ++it) all += (all.empty() ? "" : ", ") + it->second;
            std::string offered = http::withoutBrotli(all);
            headers.erase("Accept-Encoding");
            if (!offered.empty()) headers.emplace("Accept-Encoding", offered);
        }
        if (!_guard.refuse(req, res)) return httplib::Server::HandlerResponse::Unhandled;
        // Its body (if any) was never read: the connection cannot carry another request.
        HttpServer::closeAfterResponse(res);
        return httplib::Server::HandlerResponse::Handled;
    });
    _server->set_post_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.body.size() >= 1024 * 1024) HttpServer::returnMemoryAfterResponse();
    });
    _server->set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        _log->error("Request " + req.method + " " + req.path + " failed: " + what);
        http::sendError(res, 500, "Internal error: " + what);
    });
    _server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            if (res.status == 404) http::sendError(res, 404, "Not Found");
            else
                http::sendError(res, res.status,
                                res.status == 400 ? "Bad request (a POST without a body needs Content-Length: 0)"
                                                  : "Request failed");
        }
    });
    registerRoutes(*_server, *_ctx);

    if (_cfg.port == 0) {
        _port = _server->bind_to_any_port(_cfg.host);
        if (_port <= 0) throw StartupError("cannot listen on " + _cfg.host);
    } else {
        if (!_server->bind_to_port(_cfg.host, _cfg.port))
            throw StartupError("port " + std::to_string(_cfg.port) + " on " + _cfg.host +
                               " is already in use (another backend may be running)");
        _port = _cfg.port;
    }
    _guard.token = _cfg.apiToken;
    _guard.port = _port;
    http->widenBacklog();
    _listener = std::thread([this] { _server->listen_after_bind(); });
    // stop() before the accept loop runs would be lost and leave it running forever.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Listed before anything can be filed: later filings index their own page text.
    auto unindexed = _pipeline->documentsWithoutPageText();
    if (_cfg.startWatcher) _watcher->start();
    _indexer = std::thread([this, unindexed] {
        try {
            _pipeline->indexPageText(unindexed, [this] { return _stopping.load(); });
        } catch (const std::exception& e) {
            _log->warn(std::string("Could not index missing page text: ") + e.what());
        }
    });
    _log->info("Backend v" + std::string(VELLUMAR_VERSION) + " listening on " + _cfg.host + ":" +
               std::to_string(_port) + ", data in " + paths::toUtf8(_paths.dataDir));
}

void BackendApp::stop() {
    if (_stopped) return;
    _stopped = true;
    _stopping = true;
    if (_indexer.joinable()) _indexer.join();
    if (_watcher) _watcher->stop();
    _hub.shutdown();
    if (_server) _server->stop();
    if (_listener.joinable()) _listener.join();
}

void BackendApp::wait() {
    if (_listener.joinable()) _listener.join();
}
