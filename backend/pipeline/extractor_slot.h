#pragma once

#include "pipeline/extractor.h"

#include <memory>
#include <mutex>

// The extractor the pipeline uses. Starts with the heuristic one; a model-backed
// extractor (falling back to heuristics itself) can be installed at any time.
class ExtractorSlot {
public:
    ExtractorSlot();
    void set(std::shared_ptr<MetadataExtractor> extractor);
    std::shared_ptr<MetadataExtractor> get() const;

private:
    mutable std::mutex _mu;
    std::shared_ptr<MetadataExtractor> _current;
};
