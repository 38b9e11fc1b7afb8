#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "core/event_hub.h"
#include "handlers/archive_browser.h"
#include "handlers/csv_export.h"
#include "handlers/system_status.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/extractor_slot.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/review_actions.h"
#include "pipeline/watcher.h"
#include "store/store.h"

struct OllamaServices;
struct BackendContext;

// Ollama's entry of the system status (shape shared with the setup status).
Json ollamaProcessEntry(BackendContext& ctx);

#include <chrono>
#include <string>

// Everything a request handler may use.
struct BackendContext {
    std::string version;
    bool authRequired = false;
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
    SystemStatus systemStatus{version, store, schemas, watcher, pipeline.paths(), [this] { return ollamaProcessEntry(*this); }};
};
