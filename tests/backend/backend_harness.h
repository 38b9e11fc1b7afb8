#pragma once

// In-process backend on a free port with its own temporary data folder.

#include "core/backend_app.h"
#include "pdf_fixtures.h"
#include "pipeline/path_safety.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("vellumar-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

// Returns a fixed extraction: lets tests choose the confidence and fields.
// Gives fixed metadata, as the rules would: the pipeline takes its values as they are (a
// model's are checked against the page, see field_sources_flow_test.cpp).
class FakeExtractor final : public MetadataExtractor {
public:
    explicit FakeExtractor(Json metadata) : _metadata(std::move(metadata)) {}
    Extraction extract(const nlohmann::ordered_json&, const std::vector<PageText>&, const std::string&) override {
        if (throws) throw std::runtime_error("extractor crashed");
        Extraction e;
        e.metadata = _metadata;
        e.engine = "heuristic";
        return e;
    }
    bool throws = false;

private:
    Json _metadata;
};

inline Json leaseMetadata(int confidence, const std::string& address = "12 Oak Road") {
    Json m = Json::object();
    m["document_type"] = "Lease";
    m["property_address"] = address;
    m["tenant_or_vendor"] = "Jane Roe";
    m["date"] = "2024-05-01";
    m["total_amount"] = "1200";
    m["confidence_score"] = confidence;
    return m;
}

struct HarnessOptions {
    std::string token;
    bool startWatcher = false;
    std::chrono::milliseconds poll{50};
    std::chrono::milliseconds stable{150};
    int workers = 0;                            // files the watcher reads at once (0: one per core)
    std::chrono::milliseconds incomplete{1500}; // how long a file that is not a whole PDF yet is waited for
    std::chrono::milliseconds retryFirst{300};  // first retry of a failed filing
    std::string ollamaUrl;                      // empty: a closed port, so no local Ollama takes part

    static HarnessOptions watching() {
        HarnessOptions o;
        o.startWatcher = true;
        return o;
    }
    static HarnessOptions withToken(std::string token, bool watch = false) {
        HarnessOptions o;
        o.token = std::move(token);
        o.startWatcher = watch;
        return o;
    }
};

class BackendHarness {
public:
    explicit BackendHarness(HarnessOptions o = {}) : options(o) {
        BackendConfig cfg;
        cfg.dataDir = dir.path;
        cfg.port = 0;
        cfg.apiToken = o.token;
        cfg.keepAlive = std::chrono::milliseconds(300);
        cfg.watcher.pollInterval = o.poll;
        cfg.watcher.stableFor = o.stable;
        cfg.watcher.workers = o.workers;
        cfg.watcher.incompleteFor = o.incomplete;
        cfg.watcher.retryFirst = o.retryFirst;
        cfg.startWatcher = o.startWatcher;
        cfg.ollamaUrl = o.ollamaUrl.empty() ? "http://127.0.0.1:9" : o.ollamaUrl;
        app = std::make_unique<BackendApp>(cfg);
        app->start();
        client = std::make_unique<httplib::Client>("127.0.0.1", app->port());
        client->set_read_timeout(30, 0);
        client->set_url_encode(false); // send targets exactly as written, like the app does
        if (!o.token.empty()) headers = {{"X-Vellumar-Token", o.token}};
    }
    ~BackendHarness() { app->stop(); }

    httplib::Result get(const std::string& path) { return client->Get(path.c_str(), headers); }
    httplib::Result post(const std::string& path, const Json& body) {
        return client->Post(path.c_str(), headers, dumpJson(body), "application/json");
    }
    httplib::Result postEmpty(const std::string& path) { return client->Post(path.c_str(), headers, "", "text/plain"); }
    httplib::Result del(const std::string& path) { return client->Delete(path.c_str(), headers); }
    static Json json(const httplib::Result& r) { return r ? Json::parse(r->body, nullptr, false) : Json(); }

    fs::path data() const { return app->paths().dataDir; }
    fs::path inbox() const { return app->paths().resolve(app->schemas().current().incomingDir); }
    fs::path archive() const { return app->paths().archiveRoot; }
    fs::path manualReview() const { return app->paths().manualReview; }

    void useExtractor(std::shared_ptr<MetadataExtractor> e) { app->extractors().set(std::move(e)); }

    // Puts a PDF into the inbox (optionally below a subfolder) and returns its path.
    fs::path dropPdf(const std::string& rel, const std::vector<std::string>& pages = {"Some document text here"}) {
        fs::path p = inbox() / rel;
        fs::create_directories(p.parent_path());
        writeTextPdf(p.string(), pages);
        return p;
    }
    Result<Filed> fileNow(const fs::path& p) {
        return app->pipeline().fileFromInbox(p, paths::toUtf8(p.lexically_relative(inbox())));
    }

    TempDir dir;
    HarnessOptions options;
    std::unique_ptr<BackendApp> app;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers headers;
};

inline bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below a folder (relative paths), skipping nothing.
inline std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}
