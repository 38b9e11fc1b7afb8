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
//   medium (2): "phone" (a labelled phone or fax number), "name" (the sender's name as the user
//               wrote it, found printed on the page), "number" (a long number in the letterhead
//               whose label is lost)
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
// Two letterhead lines read alike enough to be the same printed line.
inline constexpr double kLineAlike = 0.8;

int weight(const std::string& kind);

// Upper-case letters and digits only (other bytes above ASCII are kept): how names and lines
// are compared, so case, spaces, punctuation and most OCR spacing do not matter.
std::string normalised(const std::string& text);

// 1 - edit distance / longer length, over normalised texts (0 when either is empty).
double similarity(const std::string& a, const std::string& b);

// 1 - edit distance / needle length, against the stretch of `hay` that fits `needle` best: how
// well a name is printed somewhere in a line.
double containedSimilarity(const std::string& needle, const std::string& hay);

// A normalised number with the letters OCR reads for digits taken as those digits (O 0, I 1,
// S 5, B 8, ...), so one number read two ways compares equal.
std::string numberKey(const std::string& norm);

// Whether two normalised numbers are the same; `nearly`: also with a slip of OCR in a long one
// (one character in ten, two in twelve).
bool sameNumber(const std::string& a, const std::string& b, bool nearly);

// Every mark on the pages except "name" (that one needs the name the user confirmed).
std::vector<SenderMark> read(const std::vector<PageText>& pages);

// The part of `name` (normalised) the pages print, within a line or two adjacent lines, closely
// enough to survive OCR slips: the whole name, or else its first words when they hold most of
// it (a scan that lost "& SONS" or the legal form). Nothing when the page does not show it.
std::optional<std::string> printedName(const std::vector<PageText>& pages, const std::string& name);

// Whether one known mark agrees with the document's own marks. "name" is looked up in the
// page lines; "letterhead" compares lines one by one, skipping lines in `commonLines`
// (letterhead lines that senders of different names share, e.g. the user's own name).
bool agrees(const SenderMark& known, const std::vector<SenderMark>& docMarks, const std::vector<PageText>& pages,
            const std::vector<std::string>& commonLines = {});

// The lines of a letterhead mark.
std::vector<std::string> letterheadLines(const std::string& value);

} // namespace sender_marks
