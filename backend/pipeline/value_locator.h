#pragma once

#include "pipeline/extractor.h"
#include "pipeline/model_extractor.h"

#include <optional>
#include <string>
#include <vector>

// Finds where a field's value is printed: the page and the boxes of the words that hold it.
// Values are compared by their normalised form, so "2450" finds "$2,450.00" and "2.450,00",
// "2024-03-15" finds "March 15, 2024" and "15.03.2024", and "12_Elm_Street" finds "12 Elm
// Street," (case, spacing, punctuation and underscores folded). A value may span several
// words and lines; words on one line come back as one box.
namespace value_locator {

struct Query {
    std::string value;
    field_values::Kind kind = field_values::Kind::Text;
    // The field's key: among several places holding the value, one labelled with a word of
    // the key ("total" for total_amount) wins.
    std::string key;
};

// Where the value is, or nothing when no page holds it. A page known only as text (no
// positioned words) gives its page number and no boxes.
std::optional<FieldSource> locate(const Query& query, const std::vector<PageText>& pages);

// Whether the words under the source's boxes hold the value (an extractor's claim, checked).
bool holds(const FieldSource& source, const Query& query, const std::vector<PageText>& pages);

} // namespace value_locator
