#pragma once

#include "config/schema_store.h"
#include "core/activity_log.h"
#include "http/event_hub.h"
#include "pipeline/document_pipeline.h"
#include "pipeline/extractor_slot.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/watcher.h"
#include "store/store.h"

struct OllamaServices;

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
};
