#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Whether an `ollama` program is on the PATH.
bool ollamaInstalled() {
    const char* path = std::getenv("PATH");
    if (!path) return false;
#ifdef _WIN32
    const char sep = ';';
    const char* exe = "ollama.exe";
#else
    const char sep = ':';
    const char* exe = "ollama";
#endif
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, sep)) {
        std::error_code ec;
        if (!dir.empty() && std::filesystem::is_regular_file(std::filesystem::path(dir) / exe, ec)) return true;
    }
    return false;
}

const char* kNotYet = "Local model support is not available in this backend build yet; "
                      "documents are extracted with the built-in heuristics.";

Json modelsBody() {
    Json j = Json::object();
    j["ollama_online"] = false;
    j["ollama_installed"] = ollamaInstalled();
    j["active_model"] = nullptr;
    j["vision_model"] = nullptr;
    j["embedding_engine"] = "SQLite FTS5 (keyword search)";
    j["available_models"] = Json::array();
    return j;
}

} // namespace

Json ollamaProcessEntry(BackendContext&) {
    Json j = Json::object();
    bool installed = ollamaInstalled();
    j["name"] = "Local Ollama LLM";
    j["status"] = "warning";
    j["detail"] = "Ollama unreachable on localhost:11434 — launch Ollama or run `ollama serve`";
    j["online"] = false;
    j["installed"] = installed;
    return j;
}

void registerOllamaRoutes(httplib::Server& server, BackendContext&) {
    server.Get("/api/models", [](const httplib::Request&, httplib::Response& res) { http::sendJson(res, modelsBody()); });

    server.Post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
        http::sendError(res, 503, "The assistant needs a local model, which this backend build cannot use yet.");
    });

    server.Get("/api/ollama/setup/status", [](const httplib::Request&, httplib::Response& res) {
        Json j = Json::object();
        j["running"] = false;
        j["phase"] = "idle";
        j["progress"] = nullptr;
        j["model"] = nullptr;
        j["status_text"] = "";
        Json models = modelsBody();
        for (auto& [k, v] : models.items()) j[k] = v;
        http::sendJson(res, j);
    });

    server.Post("/api/ollama/setup", [](const httplib::Request&, httplib::Response& res) {
        http::sendError(res, 503, std::string("Ollama setup is not available: ") + kNotYet);
    });

    server.Post("/api/ollama/start", [](const httplib::Request&, httplib::Response& res) {
        http::sendError(res, 503, std::string("Starting Ollama is not available: ") + kNotYet);
    });
}
