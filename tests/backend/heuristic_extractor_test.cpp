/*
 * Checks the heuristic extractor, which fills a preset's fields from page text. Each test builds
 * the field list from one built-in preset, runs the extractor on a single page of text, and reads
 * back the metadata object it returns. Together the tests pin down the field values it normalises,
 * the key order of the result, and the confidence score for rich, sparse and empty text.
 */
#include "pipeline/heuristic_extractor.h"
#include "config/schema.h"

#include <gtest/gtest.h>

namespace {

// Each call makes a new extractor and passes the text as one page numbered 1 with the flag false,
// under the name "doc.pdf", so no state carries from one case to the next.
Extraction run(const Json& fields, const std::string& text) {
    HeuristicExtractor ex;
    return ex.extract(fields, {PageText{1, text, false}}, "doc.pdf");
}

// Index 0 is the property management preset and index 2 the accounting one, in the order the
// presets endpoint lists them.
Json presetFields(size_t i) { return schema::presets()[i]["fields_to_extract"]; }

} // namespace

TEST(HeuristicExtractor, ReadsACompleteLease) {
    auto e = run(presetFields(0), "RESIDENTIAL LEASE AGREEMENT\n"
                                  "Dated: March 15, 2024\n"
                                  "Property Address: 123 Main Street\n"
                                  "Tenant: John Smith\n"
                                  "Landlord: Acme Properties\n"
                                  "Monthly Rent: $1,850.00\n"
                                  "The tenant agrees to pay rent to the landlord under this lease.");
    EXPECT_EQ(e.engine, "heuristic");
    EXPECT_EQ(e.metadata["document_type"], "Lease");
    // Kept as the page writes it; the folder name is made from it when filing.
    EXPECT_EQ(e.metadata["property_address"], "123 Main Street");
    EXPECT_EQ(e.metadata["tenant_or_vendor"], "John Smith");
    // The spelled-out month date is expected back in year-month-day digits.
    EXPECT_EQ(e.metadata["date"], "2024-03-15");
    // "$1,850.00" comes back as "1850": the sign and the comma are dropped and the zero cents
    // trimmed, while "$1,234.50" in the invoice test keeps its cents.
    EXPECT_EQ(e.metadata["total_amount"], "1850");
    EXPECT_GE(e.metadata["confidence_score"].get<int>(), 75);
    // Keys in schema order, confidence last.
    std::vector<std::string> keys;
    for (auto& [k, v] : e.metadata.items()) keys.push_back(k);
    EXPECT_EQ(keys.back(), "confidence_score");
    // Five preset fields plus confidence_score.
    EXPECT_EQ(keys.size(), 6u);
}

TEST(HeuristicExtractor, SparseTextStaysBelowTheThreshold) {
    auto e = run(presetFields(0), "Meeting notes\nWe talked about the garden.");
    EXPECT_LT(e.metadata["confidence_score"].get<int>(), 75);
    EXPECT_TRUE(e.metadata["property_address"].is_null());
    EXPECT_EQ(e.metadata["total_amount"], "0"); // "If none, output 0."
    // Empty text must still give a score, at most 10, and at least one warning.
    auto empty = run(presetFields(0), "");
    EXPECT_LE(empty.metadata["confidence_score"].get<int>(), 10);
    EXPECT_FALSE(empty.warnings.empty());
}

TEST(HeuristicExtractor, InvoiceForAccountingPreset) {
    auto e = run(presetFields(2), "INVOICE #4411\nVendor: Cloud Tools Inc\nInvoice Date: 2024-02-29\n"
                                  "Software subscription license, annual\nTotal Due: $1,234.50\n");
    EXPECT_EQ(e.metadata["document_type"], "Invoice");
    EXPECT_EQ(e.metadata["vendor_name"], "Cloud Tools Inc"); // as written; the folder name is made when filing
    EXPECT_EQ(e.metadata["tax_category"], "Software");
    EXPECT_EQ(e.metadata["date"], "2024-02-29");
    EXPECT_EQ(e.metadata["total_amount"], "1234.50");
}
