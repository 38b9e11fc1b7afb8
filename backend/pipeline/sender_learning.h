#pragma once

#include "config/schema.h"
#include "pipeline/extractor.h"
#include "pipeline/sender_marks.h"
#include "store/store.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Sender profiles: what the user confirmed for a document, remembered under the marks of its
// sender (see sender_marks.h), and given back to the next document with the same marks.
//
// Learned: the sender as the user wrote it (the schema's party field), the document type and
// every other field that has had one value in all documents confirmed so far. Never learned:
// dates and amounts, which belong to each document.
class SenderLearning {
public:
    explicit SenderLearning(Store& store) : _store(store) {}

    struct Applied {
        std::optional<int64_t> profileId;
        std::vector<std::string> fields; // keys filled or confirmed from the profile
        bool clash = false;              // matched senders of different names: nothing applied
        std::string clashNames;          // "A, B" for the log
        int confidenceBefore = 0;
    };

    // The schema's field naming the sender, by its key (vendor, tenant, client, provider...);
    // "" when the schema has none.
    static std::string partyField(const Schema& schema);

    // Fills `metadata` (the extractor's answer, schema order) from the one profile whose marks
    // the pages carry, and raises confidence_score for the fields it settles. A clash leaves
    // the fields alone and holds the document below `threshold`, for a person to decide.
    // `sources` (field key -> {"page", "boxes"}) tells where the dates and amounts were read:
    // words OCR was unsure of keep the document below `threshold`.
    Applied apply(const Schema& schema, const std::vector<PageText>& pages, Json& metadata, int threshold,
                  const Json& sources = Json());

    // Learns from a document whose fields a person confirmed. `learnedBefore`: the fields the
    // document had from a profile (a changed one is a correction, not a varying field).
    // Returns the profile's id, or nothing when the page gave nothing to recognise it by.
    std::optional<int64_t> learn(const Schema& schema, const std::vector<PageText>& pages, const Json& confirmed,
                                 int64_t docId, const std::vector<std::string>& learnedBefore = {});

    // Page texts of a filed document as the store indexed them.
    static std::vector<PageText> pagesOf(Store& store, int64_t docId);

    // The body of GET /api/senders.
    Json listing();

private:
    struct Scored {
        size_t index = 0;
        int score = 0;
    };
    // Profiles whose marks the pages carry, best first.
    std::vector<Scored> matches(const std::vector<SenderProfileRow>& profiles, const std::vector<SenderMark>& marks,
                                const std::vector<PageText>& pages) const;

    Store& _store;
    std::mutex _mu; // one learning step at a time (read, merge, write)
};
