// A model's answer checked against the page, field by field, with the rules as fallback.
#include "pipeline/field_evidence.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The five fields a reading must cover. confidence_score is among them but gets no source, so each
// result carries one source for each of the other four fields.
const nlohmann::ordered_json kFields = {{"document_type", "The category of the document (e.g., Invoice, Lease)"},
                                        {"vendor", "The vendor name"},
                                        {"date", "The primary date on the document in YYYY-MM-DD format"},
                                        {"total_amount", "The total monetary amount billed. If none, output 0."},
                                        {"confidence_score", "How sure you are"}};

// A page from lines: words 6 pt per character, lines 20 pt apart; a scan's words carry OCR
// confidences.
PageText pageOf(const std::vector<std::string>& lines, bool scanned) {
    PageText p;
    p.page = 1;
    p.ocr = scanned;
    p.width = 612;
    p.height = 792;
    // Lines start 90 pt down and run 20 pt apart, and each word is 12 pt tall, so the boxes of
    // neighbouring lines leave an 8 pt gap and never overlap.
    double y = 90;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string w;
        double x = 60;
        while (in >> w) {
            const double width = 6.0 * static_cast<double>(w.size());
            // Each word is 6 pt a character with a 6 pt gap after it. "INVOICE" spans x 60 to 102
            // and y 90 to 102, and the next word on its line would start at 108.
            p.words.push_back(PageWord{w, x, y, x + width, y + 12, 0, false, scanned ? 88 : 100});
            x += width + 6;
        }
        p.text += line + "\n";
        y += 20;
    }
    return p;
}

// The same invoice typeset, or scanned: OCR splits the currency sign off and reads a dot more.
std::vector<PageText> invoice(bool scanned) {
    // The scan differs from the typeset page only in "Ltd." and the split "$ 2,450.00". Both pages
    // hold 13 words, so the total's amount is word 12 on each.
    if (scanned)
        return {pageOf(
            {"INVOICE", "ACME Supplies Ltd.", "Date: March 15, 2024", "Widgets 2,000.00", "Total due: $ 2,450.00"},
            true)};
    return {pageOf({"INVOICE", "ACME Supplies Ltd", "Date: March 15, 2024", "Widgets 2,000.00", "Total due: $2,450.00"},
                   false)};
}

// The words under a source's boxes, as the reviewer will see them highlighted.
std::string wordsUnder(const Json& source, const std::vector<PageText>& pages) {
    std::string out;
    // Pages are numbered from 1, hence the minus one. at() throws on a page number that is out of
    // range.
    for (const auto& w : pages.at(source["page"].get<std::size_t>() - 1).words) {
        const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
        for (const auto& b : source["boxes"]) {
            // A word counts when its centre lies in any of the boxes, so a box need not cover the
            // whole word. Words come out in page order, not box order.
            if (cx >= b[0] && cx <= b[2] && cy >= b[1] && cy <= b[3]) {
                out += (out.empty() ? "" : " ") + w.text;
                break;
            }
        }
    }
    return out;
}

Extraction extraction(std::string engine, nlohmann::ordered_json values, int confidence) {
    Extraction ex;
    ex.engine = std::move(engine);
    ex.metadata = std::move(values);
    // Set after the values, so a confidence_score among them is overwritten; otherwise it is
    // appended last in the ordered object.
    ex.metadata["confidence_score"] = confidence;
    return ex;
}

// The rules read the vendor as typeset ("Ltd" without the dot) and the total with its cents, at
// confidence 80.
Extraction rulesReading() {
    return extraction("heuristic",
                      {{"document_type", "Invoice"},
                       {"vendor", "ACME Supplies Ltd"},
                       {"date", "2024-03-15"},
                       {"total_amount", "2450.00"}},
                      80);
}

struct Case {
    const char* name;
    bool scanned;
    nlohmann::ordered_json model; // the model's values; null: the rules alone read the page
    int modelConfidence;
    // False blanks the rules' total to null before either reading is checked.
    bool rulesFindTotal;
    // Expected: the words under each field's boxes ("" for a null source), the total kept,
    // whether the document can be filed automatically, the engine, a warning to find.
    std::map<std::string, std::string> under;
    std::string total;
    bool filed;
    std::string engine;
    std::string warning;
};

class Check : public ::testing::TestWithParam<Case> {};

TEST_P(Check, EachFieldKeepsTheValueThePageHoldsAndItsPlace) {
    const auto& c = GetParam();
    const auto pages = invoice(c.scanned);
    Extraction rules = rulesReading();
    if (!c.rulesFindTotal) rules.metadata["total_amount"] = nullptr;
    const bool modelRan = !c.model.is_null();
    // With no model values, the rules' reading is checked alone and no fallback is passed.
    // Otherwise the rules stand behind the model's answer.
    const Extraction ex = modelRan ? extraction("llama3", c.model, c.modelConfidence) : rules;
    const auto out = field_evidence::check(kFields, ex, modelRan ? &rules : nullptr, pages, 75);

    for (const auto& [key, words] : c.under) {
        ASSERT_TRUE(out.sources.contains(key)) << key;
        if (words.empty()) EXPECT_TRUE(out.sources[key].is_null()) << key << ": " << out.sources[key].dump();
        else EXPECT_EQ(wordsUnder(out.sources[key], pages), words) << key;
    }
    EXPECT_EQ(out.sources.size(), 4u); // one member per field, confidence_score has none
    EXPECT_EQ(out.metadata["total_amount"], c.total);
    // 75 is the threshold handed to check, so filed means a confidence of at least 75.
    EXPECT_EQ(out.confidence >= 75, c.filed) << out.confidence;
    EXPECT_EQ(out.metadata["confidence_score"], out.confidence);
    EXPECT_EQ(out.engine, c.engine);
    // With no warning expected, this starts true and only the check that the list is empty
    // applies. Otherwise one warning must match the expected text exactly.
    bool warned = c.warning.empty();
    for (const auto& w : out.warnings) warned = warned || w == c.warning;
    EXPECT_TRUE(warned) << c.warning;
    if (c.warning.empty()) {
        EXPECT_TRUE(out.warnings.empty());
    }
}

// The model's values differ from the page in case, a trailing dot and the total's missing cents.
// Locating them on the page must tolerate each of these.
const nlohmann::ordered_json kTrue = {
    {"document_type", "Invoice"}, {"vendor", "Acme Supplies Ltd."}, {"date", "2024-03-15"}, {"total_amount", "2450"}};

// Takes j by value, so kTrue itself is never changed.
nlohmann::ordered_json with(nlohmann::ordered_json j, const std::string& key, nlohmann::ordered_json v) {
    j[key] = std::move(v);
    return j;
}

// On the typeset page the currency sign is part of the total's word, so "$2,450.00" is what gets
// highlighted.
const std::map<std::string, std::string> kAllFound = {{"document_type", "INVOICE"},
                                                      {"vendor", "ACME Supplies Ltd"},
                                                      {"date", "March 15, 2024"},
                                                      {"total_amount", "$2,450.00"}};

// On the scan the "$" is a word of its own and lies outside the total's box, and the vendor ends
// in "Ltd.".
const std::map<std::string, std::string> kAllFoundOnScan = {{"document_type", "INVOICE"},
                                                            {"vendor", "ACME Supplies Ltd."},
                                                            {"date", "March 15, 2024"},
                                                            {"total_amount", "2,450.00"}};

// Columns are name, scanned, model values, model confidence, rules find total, words under each
// source, total kept, filed, engine and warning. For example, in ModelInventsTotalRulesReadIt,
// 5555.55 is not on the page, so the rules' "2450.00" is kept, the engine names both readers and
// the document stays in review.
INSTANTIATE_TEST_SUITE_P(
    FieldEvidence, Check,
    ::testing::Values(
        Case{"ModelTrue", false, kTrue, 95, true, kAllFound, "2450", true, "llama3", ""},
        Case{"ModelTrueOnAScan", true, kTrue, 95, true, kAllFoundOnScan, "2450", true, "llama3", ""},
        Case{"ModelInventsTotalRulesReadIt", false, with(kTrue, "total_amount", "5555.55"), 95, true, kAllFound,
             "2450.00", false, "llama3 + heuristic", "Total amount 5555.55 from the model is not in the document"},
        Case{"ModelInventsTotalRulesMissIt",
             true,
             with(kTrue, "total_amount", "5555.55"),
             95,
             false,
             {{"vendor", "ACME Supplies Ltd."}, {"total_amount", ""}},
             "5555.55",
             false,
             "llama3",
             "Total amount 5555.55 from the model is not in the document"},
        Case{"ModelAnswersNothing",
             false,
             {{"document_type", nullptr}, {"vendor", nullptr}, {"date", nullptr}, {"total_amount", nullptr}},
             30,
             true,
             kAllFound,
             "2450.00",
             true,
             "heuristic",
             ""},
        Case{"ModelLeavesTheDateToTheRules", true, with(kTrue, "date", nullptr), 90, true, kAllFoundOnScan, "2450",
             true, "llama3 + heuristic", ""},
        // A sure model is not enough: a vendor the page does not hold keeps it in review.
        Case{"ModelSureButVendorInvented",
             false,
             with(kTrue, "vendor", "Globex"),
             99,
             false,
             {{"vendor", "ACME Supplies Ltd"}},
             "2450",
             false,
             "llama3 + heuristic",
             "Vendor Globex from the model is not in the document"},
        Case{"RulesAlone", false, nullptr, 80, true, kAllFound, "2450.00", true, "heuristic", ""},
        Case{"RulesAloneOnAScan", true, nullptr, 80, true, kAllFoundOnScan, "2450.00", true, "heuristic", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldEvidence, AnExtractorsBoxIsKeptOnlyWhenItHoldsTheValue) {
    const auto pages = invoice(false);
    Extraction rules = rulesReading();
    const auto& widgets = pages[0].words[9]; // "2,000.00": the wrong line
    const auto& total = pages[0].words[12];  // "$2,450.00"
    // The rules claim word 9, "2,000.00" on line four, while the real total "$2,450.00" is word 12
    // on line five.
    rules.sources["total_amount"] = {1, {{widgets.x0, widgets.y0, widgets.x1, widgets.y1}}};
    rules.sources["date"] = {1, {{0, 0, 612, 792}}}; // the whole page holds the date: kept as claimed
    // No fallback is passed: the rules' own boxes are judged against the page, so a box over the
    // wrong word gives way to the word that holds the value.
    const auto out = field_evidence::check(kFields, rules, nullptr, pages, 75);
    EXPECT_EQ(wordsUnder(out.sources["total_amount"], pages), total.text);
    EXPECT_EQ(out.sources["date"]["boxes"], Json::parse("[[0.0,0.0,612.0,792.0]]"));
}

TEST(FieldEvidence, AnEditedFieldLosesItsSourceAndTheOthersKeepTheirs) {
    const Json before = {{"vendor", "ACME"}, {"total_amount", "2450.00"}, {"confidence_score", 60}};
    const Json sources = {{"vendor", {{"page", 1}, {"boxes", Json::array()}}},
                          {"total_amount", {{"page", 1}, {"boxes", Json::array()}}}};
    const Json after = {{"vendor", "ACME"}, {"total_amount", "2540.00"}, {"note", "x"}, {"confidence_score", 100}};
    // A field whose value is unchanged keeps its source, while a changed value and a new field get
    // null. confidence_score appears in neither the sources nor the result.
    const Json out = field_evidence::sourcesAfterEdit(after, before, sources);
    // total_amount went from 2450.00 to 2540.00, so it loses its box. note had no earlier value,
    // so it has no box either.
    EXPECT_EQ(out, Json::parse(R"({"vendor":{"page":1,"boxes":[]},"total_amount":null,"note":null})"));
}

} // namespace
