#pragma once

#include "pipeline/extractor.h"

#include <optional>
#include <string>
#include <vector>

// Stable marks of a document's sender, read from its page text: what stays the same from one
// document of a sender to the next (registration numbers, domains, phones, the letterhead),
// as opposed to dates and amounts.
//
// How much each kind tells:
//   strong (3): "tax_id" (tax, VAT or company registration number), "email" (the domain, or
//               the whole address at a public mail provider), "web" (a web domain)
//   medium (2): "phone" (a labelled phone or fax number), "name" (the sender's name as printed,
//               found from what the user confirmed)
//   weak   (1): "letterhead" (the first lines of the first page, as one mark)
// A document matches a set of marks when the marks that agree add up to at least 3: one strong
// mark, or two marks of which at least one is medium. The letterhead alone never matches.
struct SenderMark {
    std::string kind;
    std::string value;

    bool operator==(const SenderMark&) const = default;
};

namespace sender_marks {

inline constexpr int kMatchScore = 3;

int weight(const std::string& kind);

// Upper-case letters and digits only (other bytes above ASCII are kept): how names and lines
// are compared, so case, spaces, punctuation and most OCR spacing do not matter.
std::string normalised(const std::string& text);

// 1 - edit distance / longer length, over normalised texts (0 when either is empty).
double similarity(const std::string& a, const std::string& b);

// Every mark on the pages except "name" (that one needs the name the user confirmed).
std::vector<SenderMark> read(const std::vector<PageText>& pages);

// The line (or two adjacent lines) of the pages where `name` is printed, normalised, when it
// is there closely enough to survive OCR slips; nothing when the page does not show it.
std::optional<std::string> printedName(const std::vector<PageText>& pages, const std::string& name);

// Whether one known mark agrees with the document's own marks. "name" is looked up in the
// page lines; "letterhead" compares lines one by one, skipping lines in `commonLines`
// (letterhead lines that senders of different names share, e.g. the user's own name).
bool agrees(const SenderMark& known, const std::vector<SenderMark>& docMarks, const std::vector<PageText>& pages,
            const std::vector<std::string>& commonLines = {});

// The lines of a letterhead mark.
std::vector<std::string> letterheadLines(const std::string& value);

} // namespace sender_marks
