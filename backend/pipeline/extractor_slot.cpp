/*
 * Holds the active metadata extractor under a mutex; set swaps it and get reads it.
 */
#include "pipeline/extractor_slot.h"

#include "pipeline/heuristic_extractor.h"

ExtractorSlot::ExtractorSlot() : _current(std::make_shared<HeuristicExtractor>()) {}

void ExtractorSlot::set(std::shared_ptr<MetadataExtractor> extractor) {
    std::lock_guard lock(_mu);
    // A null extractor falls back to heuristics, so get never returns null.
    _current = extractor ? std::move(extractor) : std::make_shared<HeuristicExtractor>();
}

std::shared_ptr<MetadataExtractor> ExtractorSlot::get() const {
    std::lock_guard lock(_mu);
    return _current;
}
