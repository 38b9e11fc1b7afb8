/*
 * Opens the server-sent event stream. Each request subscribes a hub client and queues the current
 * watcher status for it. It then streams whatever the hub hands out until the client is closed,
 * the hub shuts down or the reader goes away; the stream's release callback unsubscribes the
 * client.
 */
#include "handlers/context.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerEventRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/events", [&ctx](const httplib::Request&, httplib::Response& res) {
        auto client = ctx.hub.subscribe();
        if (!client) {
            return http::sendFailure(res, {ErrorKind::Unavailable, "Too many open event streams (at most " +
                                                                       std::to_string(EventHub::kMaxClients) +
                                                                       "). Close one and try again."});
        }
        // Every new client first learns the current watcher state.
        ctx.hub.sendTo(*client, "watcher_status", ctx.watcher.statusEvent());
        res.set_header("Cache-Control", "no-cache");
        // Asks a buffering proxy in front, such as nginx, not to hold back events.
        res.set_header("X-Accel-Buffering", "no");
        auto idle = ctx.keepAlive;
        EventHub* hub = &ctx.hub;
        res.set_chunked_content_provider(
            "text/event-stream",
            [hub, client, idle](size_t, httplib::DataSink& sink) {
                // A reader that has gone ends its stream within a quarter second.
                auto frame = hub->next(*client, idle, [&sink] { return !sink.is_writable || sink.is_writable(); });
                // Returning false ends the chunked stream, which then runs the release callback.
                if (!frame) return false;
                return sink.write(frame->data(), frame->size());
            },
            [hub, client](bool) { hub->unsubscribe(client); });
    });
}
