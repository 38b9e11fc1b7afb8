#pragma once

#include "pipeline/page_layout.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Finding a document's fields in its layout: who sent it, its date, what it comes to, what it
// is. Each finder says how sure it is (0..100) from the evidence it saw, and where it read the
// value.
namespace fields {

struct Found {
    std::string value;
    int confidence = 0;
    int page = 0;
    std::vector<std::array<double, 4>> boxes;
};

// The amount paid or due.
std::optional<Found> total(const layout::Document& doc);

// The document's own date (not a due date, a delivery date or a period).
std::optional<Found> date(const layout::Document& doc);

// The issuer as printed: letterhead, company names, "Seller"-style labels, the block that holds
// its registration number or its domain; never the customer's block.
std::optional<Found> sender(const layout::Document& doc);

// The street address the document is about: a labelled one, else a street line, else the
// issuer's address under its name.
std::optional<Found> address(const layout::Document& doc);

// The value printed after one of `labels` ("Tenant: Jane Doe"), beside or under it.
std::optional<Found> labelled(const layout::Document& doc, const std::vector<std::string>& labels);

// The best of `candidates` (the schema's examples, else known kinds of document).
std::optional<Found> documentType(const layout::Document& doc, const std::vector<std::string>& candidates,
                                  bool examplesGiven);

} // namespace fields
