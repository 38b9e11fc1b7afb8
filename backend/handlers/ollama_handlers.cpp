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

Json addressBody(const OllamaAddress::Choice& c) {
    Json j = Json::object();
    j["url"] = c.url;
    j["remote"] = c.remote;
    j["source"] = c.source;
    return j;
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

    // Which Ollama server gets the documents. Loopback unless the user names another one.
    server.Get("/api/ollama/address", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, addressBody(ctx.ollama.address->current()));
    });

    // {"url": "http://gpu-box:11434"} saves and applies another server; {"url": null} or ""
    // goes back to this machine's Ollama.
    server.Post("/api/ollama/address", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = http::jsonObjectBody(req, res);
        if (!body) return;
        std::string text;
        if (const auto it = body->find("url"); it != body->end() && !it->is_null()) {
            if (!it->is_string()) return http::sendError(res, 422, "'url' must be a string or null.");
            text = it->get<std::string>();
        }
        if (ctx.ollama.setup->jobRunning())
            return http::sendError(res, 409, "An Ollama setup job is running; change the address when it has ended.");
        OllamaAddress::Choice choice;
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
            choice = OllamaAddress::resolve({}, {}, std::nullopt, nullptr);
        } else {
            std::string error;
            const std::string url = normaliseOllamaUrl(text, &error);
            if (url.empty()) return http::sendError(res, 422, error);
            choice = OllamaAddress::Choice{url, "setting", !isLoopbackHttpUrl(url)};
        }
        ctx.store.setSetting(OllamaAddress::kSettingKey, choice.source == "setting" ? choice.url : std::string());
        ctx.ollama.runtime->setClient(OllamaClient(choice.url));
        ctx.ollama.address->set(choice);
        std::string message = "Ollama address set to " + choice.url + ".";
        if (choice.remote) {
            ctx.log.warn(OllamaAddress::remoteNotice(choice.url));
            message += " " + OllamaAddress::remoteNotice(choice.url);
        } else {
            ctx.log.info(message);
        }
        Json out = addressBody(choice);
        out["message"] = message;
        http::sendJson(res, out);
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
