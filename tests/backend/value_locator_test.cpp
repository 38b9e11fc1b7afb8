// Finding a field's value among a page's positioned words.
#include "pipeline/value_locator.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using field_values::Kind;

namespace {

// A page laid out from lines of text: words 6 pt per character, 6 pt apart, lines 20 pt apart.
PageText pageOf(int number, const std::vector<std::string>& lines) {
    // Words get a 12 pt tall box starting at the line's y, so "Total: $2,450.00" gives "Total:" x
    // 72 to 108 and "$2,450.00" x 114 to 168, after the 6 pt gap.
    PageText p;
    p.page = number;
    // 612 by 792 points is a US Letter page.
    p.width = 612;
    p.height = 792;
    double y = 100;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string w;
        double x = 72;
        // Splitting on whitespace folds runs of spaces into one gap, while the page text below
        // keeps the line exactly as given, so "2 450,00" is three words but one stretch of text.
        while (in >> w) {
            const double width = 6.0 * static_cast<double>(w.size());
            p.words.push_back(PageWord{w, x, y, x + width, y + 12});
            x += width + 6;
        }
        p.text += line + "\n";
        y += 20;
    }
    return p;
}

// The words whose centre lies under the source's boxes, in reading order.
std::string wordsUnder(const FieldSource& s, const std::vector<PageText>& pages) {
    std::string out;
    for (const auto& p : pages) {
        // A source naming a page that is not in the list, or another page, yields an empty string.
        if (p.page != s.page) continue;
        for (const auto& w : p.words) {
            // Only a word's centre counts, so a box that merely grazes a neighbour's edge does not
            // pick that word up; the edges themselves count as inside.
            const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
            for (const auto& b : s.boxes) {
                if (cx >= b[0] && cx <= b[2] && cy >= b[1] && cy <= b[3]) {
                    // Words join in page order, not box order, and the break keeps a word that
                    // lies under two boxes from being added twice.
                    out += (out.empty() ? "" : " ") + w.text;
                    break;
                }
            }
        }
    }
    return out;
}

// One locator case: the printed lines on page 2, the value as extracted with its kind and field
// key, and the words the found boxes should cover.
struct LocateCase {
    const char* name;
    std::vector<std::string> lines;
    std::string value;
    Kind kind;
    std::string key;
    std::optional<std::string> expected; // the words the boxes cover; nothing: not found
    // A value spread over several lines needs one box per line, as in the two-line vendor name.
    std::size_t boxes = 1;
};

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, BoxesCoverThePrintedValue) {
    const auto& c = GetParam();
    // Page 1 holds only a header, so a value found there fails the page check below.
    const std::vector<PageText> pages{pageOf(1, {"Header line"}), pageOf(2, c.lines)};
    auto found = value_locator::locate({c.value, c.kind, c.key}, pages);
    if (!c.expected) {
        // gtest builds this message only when the check fails, that is when something was found,
        // so dereferencing found is then valid.
        EXPECT_FALSE(found.has_value()) << "found on page " << found->page << ": " << wordsUnder(*found, pages);
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->page, 2);
    EXPECT_EQ(wordsUnder(*found, pages), *c.expected);
    EXPECT_EQ(found->boxes.size(), c.boxes);
    // What the locator found, it also confirms as a claim.
    EXPECT_TRUE(value_locator::holds(*found, {c.value, c.kind, c.key}, pages));
}

// Each case's name becomes its test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    ValueLocator, Locate,
    ::testing::Values(
        LocateCase{
            "AmountWithSymbolAndGroups", {"Total: $2,450.00"}, "2450", Kind::Amount, "total_amount", "$2,450.00"},
        LocateCase{
            "AmountWithDecimalComma", {"Betrag 2.450,00 EUR"}, "2450.00", Kind::Amount, "total_amount", "2.450,00"},
        LocateCase{"AmountSplitIntoGroups", {"Total 2 450,00"}, "$2,450", Kind::Amount, "total_amount", "2 450,00"},
        LocateCase{"AmountLabelledTotalWins",
                   {"Rent 1,450.00", "Total 1,450.00", "Paid 1,450.00"},
                   "1450",
                   Kind::Amount,
                   "total_amount",
                   "1,450.00"},
        LocateCase{
            "AmountNotOnThePage", {"Total 245.00", "Ref 24500"}, "2450", Kind::Amount, "total_amount", std::nullopt},
        LocateCase{"DateWrittenOut", {"Date: March 15, 2024"}, "2024-03-15", Kind::Date, "date", "March 15, 2024"},
        LocateCase{"DateDotted", {"Datum 15.03.2024"}, "2024-03-15", Kind::Date, "date", "15.03.2024"},
        LocateCase{"DateDayFirstSlashes", {"Issued 15/03/2024"}, "2024-03-15", Kind::Date, "date", "15/03/2024"},
        LocateCase{"DateAmbiguousDayFirst", {"Issued 04/03/2024"}, "2024-03-04", Kind::Date, "date", "04/03/2024"},
        LocateCase{"DateOtherDay", {"Issued 2024-03-16"}, "2024-03-15", Kind::Date, "date", std::nullopt},
        LocateCase{"AddressWithUnderscores",
                   {"Property: 12 Elm Street, Springfield"},
                   "12_Elm_Street",
                   Kind::Text,
                   "property_address",
                   "12 Elm Street,"},
        LocateCase{"NameOverTwoLines",
                   {"Vendor: ACME", "Holdings, LLC", "Thank you"},
                   "Acme Holdings LLC",
                   Kind::Text,
                   "tenant_or_vendor",
                   "ACME Holdings, LLC",
                   2},
        LocateCase{"NamePunctuationFolded", {"Tenant OBRIEN, Pat"}, "O'Brien", Kind::Text, "tenant", "OBRIEN,"},
        LocateCase{"NameNotOnThePage", {"Vendor: ACME Holdings"}, "Globex", Kind::Text, "vendor", std::nullopt},
        LocateCase{"PartOfAWordIsNoMatch", {"Invoice INV-24501"}, "2450", Kind::Amount, "total_amount", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueLocator, AClaimHoldsOnlyWhenTheWordsUnderItsBoxesHoldTheValue) {
    const std::vector<PageText> pages{pageOf(1, {"Subtotal 2,000.00", "Total 2,450.00"})};
    const value_locator::Query total{"2450.00", Kind::Amount, "total_amount"};
    const auto& w = pages[0].words;
    // The words run "Subtotal", "2,000.00", "Total", "2,450.00", so w[3] is the total's box and
    // w[1] the subtotal's.
    EXPECT_TRUE(value_locator::holds({1, {{w[3].x0, w[3].y0, w[3].x1, w[3].y1}}}, total, pages));
    // The box over the subtotal, the right box on another page, and no box at all.
    EXPECT_FALSE(value_locator::holds({1, {{w[1].x0, w[1].y0, w[1].x1, w[1].y1}}}, total, pages));
    // There is no page 2 here, so the same box on it covers no words.
    EXPECT_FALSE(value_locator::holds({2, {{w[3].x0, w[3].y0, w[3].x1, w[3].y1}}}, total, pages));
    EXPECT_FALSE(value_locator::holds({1, {}}, total, pages));
}

TEST(ValueLocator, APageKnownOnlyAsTextGivesItsNumberWithoutBoxes) {
    PageText scan;
    scan.page = 3;
    scan.text = "TOTAL DUE\n$ 98.10\n";
    // The scan has text but no words, so "$ 98.10" can only be matched in the text, and with no
    // word positions no box can be given.
    auto found = value_locator::locate({"98.1", Kind::Amount, "total_amount"}, {scan});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->page, 3);
    EXPECT_TRUE(found->boxes.empty());
}

} // namespace
