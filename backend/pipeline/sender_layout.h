#pragma once

#include "pipeline/extractor.h"
#include "util/json.h"

#include <optional>
#include <string>
#include <vector>

// How one sender prints the values that change from document to document: the order of
// day and month in its dates and the words before its total. Learned from a value a person
// confirmed, used to read the same value on the sender's next document; nothing here is
// a value of its own, every reading comes from the page.
namespace sender_layout {

// {"order": "dmy" | "mdy" | "ymd" | "text", "label": "DATE"}; null when the confirmed date
// (YYYY-MM-DD) is not printed on the pages in a form that tells.
Json learnDate(const std::vector<PageText>& pages, const std::string& isoDate);
// {"labels": ["TOTALROUNDED"]}; null when the confirmed amount is not printed after words.
Json learnAmount(const std::vector<PageText>& pages, const std::string& amount);
// Adds what a new confirmation taught to what was known (labels gather, the order is the latest).
Json merge(const Json& known, const Json& learned);

struct Reading {
    bool known = false;               // the layout says how to read it
    std::optional<std::string> value; // what the page says read that way
    bool readerStands = false;        // the layout says the reader's own reading is sound (a written month)
};
Reading readDate(const std::vector<PageText>& pages, const Json& layout);
Reading readAmount(const std::vector<PageText>& pages, const Json& layout);

// Whether two amounts are the same to the cent ("1,234.50" and "1234.5").
bool sameAmount(const std::string& a, const std::string& b);

} // namespace sender_layout
