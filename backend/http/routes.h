/*
 * Declares the single route registration entry point and one registration function per handler
 * area, each taking the server and the shared backend context.
 */
#pragma once

#include <httplib.h>

// A forward declaration is enough here because every function takes the context by reference.
struct BackendContext;

// The one place where every handler area registers its endpoints.
void registerRoutes(httplib::Server& server, BackendContext& ctx);

// One per handler file.
void registerSystemRoutes(httplib::Server& server, BackendContext& ctx);
void registerSchemaRoutes(httplib::Server& server, BackendContext& ctx);
void registerWatcherRoutes(httplib::Server& server, BackendContext& ctx);
void registerDocumentRoutes(httplib::Server& server, BackendContext& ctx);
void registerTriageRoutes(httplib::Server& server, BackendContext& ctx);
void registerExtractRouteRoutes(httplib::Server& server, BackendContext& ctx);
void registerEventRoutes(httplib::Server& server, BackendContext& ctx);
void registerFeedbackRoutes(httplib::Server& server, BackendContext& ctx);
void registerOllamaRoutes(httplib::Server& server, BackendContext& ctx);
void registerSenderRoutes(httplib::Server& server, BackendContext& ctx);
