/*
 * Registers the routes around ctx.ollamaControl: listing models, chatting, checking and starting
 * setup, reading and changing the server address, and starting the service. Handlers only parse
 * the body and choose how to send. Plain reads go through sendJson, and calls that can fail return
 * a Result sent through sendResult.
 */
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerOllamaRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/models", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.ollamaControl.models());
    });

    server.Post("/api/chat", [&ctx](const httplib::Request& req, httplib::Response& res) {
        http::serveJsonObject(req, res, [&ctx](const Json& body) { return ctx.ollamaControl.chat(body); });
    });

    server.Get("/api/ollama/setup/status", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.ollamaControl.setupStatus());
    });

    server.Post("/api/ollama/setup", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Unlike the routes that use serveJsonObject, this one goes through optionalJsonBody. A
        // parse failure is answered before startSetup runs.
        auto body = http::optionalJsonBody(req);
        if (!body) return http::sendFailure(res, body.failure());
        http::sendResult(res, ctx.ollamaControl.startSetup(*body));
    });

    // Which Ollama server gets the documents. Loopback unless the user names another one.
    server.Get("/api/ollama/address", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendJson(res, ctx.ollamaControl.address());
    });

    server.Post("/api/ollama/address", [&ctx](const httplib::Request& req, httplib::Response& res) {
        http::serveJsonObject(req, res, [&ctx](const Json& body) { return ctx.ollamaControl.setAddress(body); });
    });

    server.Post("/api/ollama/start", [&ctx](const httplib::Request&, httplib::Response& res) {
        http::sendResult(res, ctx.ollamaControl.startService());
    });
}
