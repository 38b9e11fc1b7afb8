/*
 * Registers every handler area's endpoints on one server, in a fixed order, all sharing the same
 * backend context.
 */
#include "http/routes.h"

void registerRoutes(httplib::Server& server, BackendContext& ctx) {
    registerSystemRoutes(server, ctx);
    registerSchemaRoutes(server, ctx);
    registerWatcherRoutes(server, ctx);
    registerDocumentRoutes(server, ctx);
    registerTriageRoutes(server, ctx);
    registerExtractRouteRoutes(server, ctx);
    registerEventRoutes(server, ctx);
    registerFeedbackRoutes(server, ctx);
    registerOllamaRoutes(server, ctx);
    registerSenderRoutes(server, ctx);
}
