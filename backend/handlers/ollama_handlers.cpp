#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"
#include "ollama/ollama_services.h"

namespace {

void sendReply(httplib::Response& res, const JsonReply& reply) {
    if (reply.status == 200) {
        http::sendJson(res, reply.body);
    } else {
        http::sendError(res, reply.status, reply.body.value("detail", std::string("Request failed")));
    }
}

// A body that may be empty (POST without content) or JSON.
std::optional<nlohmann::json> optionalBody(const httplib::Request& req, httplib::Response& res) {
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json();
    auto body = http::jsonBody(req.body, res);
    if (!body) return std::nullopt;
    return nlohmann::json::parse(dumpJson(*body));
}

} // namespace

Json ollamaProcessEntry(BackendContext& ctx) { return ctx.ollama.setup->processEntry(); }

void registerOllamaRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/models", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.ollama.setup->modelsBody(ctx.ollama.index->engineLabel()));
    });

    server.Post("/api/chat", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        sendReply(res, ctx.ollama.chat->answer(nlohmann::json::parse(dumpJson(*body))));
    });

    server.Get("/api/ollama/setup/status", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.ollama.setup->status());
    });

    server.Post("/api/ollama/setup", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = optionalBody(req, res);
        if (!body) return;
        const auto reply = ctx.ollama.setup->startJob(*body);
        if (reply.status == 200) ctx.log.info("Ollama setup started: " + reply.body.value("status_text", std::string()));
        sendReply(res, reply);
    });

    server.Post("/api/ollama/start", [&ctx](const httplib::Request&, httplib::Response& res) {
        const auto reply = ctx.ollama.setup->startService();
        if (reply.status == 200) {
            ctx.log.info(reply.body.value("message", std::string("Ollama started")));
        } else {
            ctx.log.warn("Starting Ollama failed: " + reply.body.value("detail", std::string()));
        }
        sendReply(res, reply);
    });
}
