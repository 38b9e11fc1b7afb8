/*
 * Bundles, for the route handlers, references to the long-lived parts held outside the context,
 * together with the request-facing services built from them when the context is constructed.
 */
#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "core/event_hub.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/extractor_slot.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/review_actions.h"
#include "pipeline/watcher.h"
#include "services/archive_browser.h"
#include "services/csv_export.h"
#include "services/feedback_service.h"
#include "services/learned_senders.h"
#include "services/ollama_control.h"
#include "services/schema_settings.h"
#include "services/system_status.h"

#include <chrono>
#include <string>

struct OllamaServices;

// Everything a request handler may use: each route calls one of the services below.
struct BackendContext {
    std::string version;
    bool authRequired = false;
    // Idle time an event stream waits before sending a keep-alive comment.
    std::chrono::milliseconds keepAlive{15000};
    Store& store;
    SchemaStore& schemas;
    EventHub& hub;
    ActivityLog& log;
    ExtractorSlot& extractors;
    PageTextExtractor& text;
    DocumentPipeline& pipeline;
    Watcher& watcher;
    OllamaServices& ollama;
    // Made from the services above.
    ReviewActions review{pipeline};
    ArchiveBrowser browser{store, pipeline.records()};
    CsvExport csvExport{store, schemas};
    SchemaSettings settings{schemas, watcher, log, pipeline.paths()};
    FeedbackService feedback{store, log};
    LearnedSenders senders{pipeline.senders(), store, log};
    OllamaControl ollamaControl{ollama, store, log};
    // The lambda captures this, so each call asks this context's ollamaControl, which is declared
    // before systemStatus.
    SystemStatus systemStatus{
        version, store, schemas, watcher, pipeline.paths(), [this] { return ollamaControl.processEntry(); }};
};
