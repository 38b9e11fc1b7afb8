// Reading fields from documents as they are really printed: amounts and dates in the forms of
// several languages, labels paired with values by position, the issuer found without a
// "From:" line, and a confidence that only files what is right.
#include "config/schema.h"
#include "pipeline/heuristic_extractor.h"
#include "pipeline/page_layout.h"
#include "pipeline/value_rules.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using Json = nlohmann::ordered_json;

// A page of positioned text: each item is a run of words starting at (x, y), in points, set in
// a 10 pt font six points a character.
struct Run {
    double x, y;
    std::string text;
    double size = 10;
    int confidence = 90; // what OCR makes of the words, on scanned pages
};

PageText positioned(const std::vector<Run>& runs, double width = 595, double height = 842, bool ocr = false) {
    PageText p;
    p.page = 1;
    p.width = width;
    p.height = height;
    p.ocr = ocr;
    for (const auto& r : runs) {
        double x = r.x;
        size_t i = 0;
        const double charWidth = r.size * 0.6;
        while (i < r.text.size()) {
            while (i < r.text.size() && r.text[i] == ' ') {
                ++i;
                x += charWidth;
            }
            size_t j = i;
            while (j < r.text.size() && r.text[j] != ' ') ++j;
            if (j > i) {
                PageWord w;
                w.text = r.text.substr(i, j - i);
                w.x0 = x;
                w.x1 = x + charWidth * static_cast<double>(j - i);
                w.y0 = r.y;
                w.y1 = r.y + r.size;
                w.fontSize = r.size;
                w.confidence = ocr ? r.confidence : 100;
                p.words.push_back(w);
                x = w.x1;
            }
            i = j;
        }
        // Runs on one baseline are one line of the text, as a reader gives it.
        const bool sameLine = &r != &runs.front() && (&r - 1)->y == r.y;
        if (sameLine && !p.text.empty()) p.text.back() = ' ';
        p.text += r.text + "\n";
    }
    return p;
}

Json defaultFields() { return schema::presets()[0]["fields_to_extract"]; }

Extraction read(const std::vector<PageText>& pages, const Json& fields = defaultFields()) {
    HeuristicExtractor ex;
    return ex.extract(fields, pages, "doc.pdf");
}

Extraction readText(const std::string& text) { return read({PageText{1, text, false}}); }

std::string field(const Extraction& e, const std::string& key) {
    const auto& v = e.metadata[key];
    return v.is_string() ? v.get<std::string>() : std::string();
}

int confidence(const Extraction& e) { return e.metadata["confidence_score"].get<int>(); }

} // namespace

// ---------------------------------------------------------------- amounts

struct AmountCase {
    std::string text;
    char mark;
    std::vector<double> values;
};

class AmountForms : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountForms, AreReadInBothNumberStyles) {
    const auto& c = GetParam();
    std::vector<double> got;
    for (const auto& a : values::findAmounts(c.text, c.mark)) got.push_back(a.value);
    ASSERT_EQ(got.size(), c.values.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.values[i], 1e-9) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Values, AmountForms,
    testing::Values(AmountCase{"Total: $1,234.56", '.', {1234.56}},
                    AmountCase{"Gesamtbetrag 1.234,56 \xE2\x82\xAC", ',', {1234.56}},
                    AmountCase{"EUR 70,65", ',', {70.65}}, AmountCase{"RM6.35", '.', {6.35}},
                    AmountCase{"\xE2\x82\xAC"
                               "73.20",
                               '.',
                               {73.2}},
                    AmountCase{"CHF 1'250.00", '.', {1250.0}}, AmountCase{"-USD 41.90", '.', {-41.9}},
                    // Things that are not amounts: a rate, a phone number, a time, a date, codes.
                    AmountCase{"VAT 19 % of 100.00", '.', {100.0}}, AmountCase{"TEL: 07-3915206", '.', {}},
                    AmountCase{"26/11/2019 8:13:39 PM", '.', {}}, AmountCase{"INV0042 DE355369209", '.', {}},
                    // Three digits after a single mark follow the document's own style.
                    AmountCase{"1.234", ',', {1234.0}}, AmountCase{"1,234", '.', {1234.0}},
                    AmountCase{"9.000", '.', {9.0}}));

TEST(AmountForms, DocumentStyleIsTheMajorityMark) {
    EXPECT_EQ(values::decimalMark("Netto 100,00 \xE2\x82\xAC\nMwSt 19,00 \xE2\x82\xAC\nSumme 119,00"), ',');
    EXPECT_EQ(values::decimalMark("Subtotal $1,200.00\nTax $96.00"), '.');
    EXPECT_EQ(values::decimalMark("no amounts here, 12.01.2023"), 0);
}

// ---------------------------------------------------------------- dates

struct DateCase {
    std::string text;
    values::DayOrder order;
    std::string iso;
    bool ambiguous;
};

class DateForms : public testing::TestWithParam<DateCase> {};

TEST_P(DateForms, AreReadAsWritten) {
    const auto& c = GetParam();
    const auto dates = values::findDates(c.text, c.order);
    ASSERT_FALSE(dates.empty()) << c.text;
    EXPECT_EQ(dates.front().iso(), c.iso) << c.text;
    EXPECT_EQ(dates.front().ambiguous, c.ambiguous) << c.text;
}

using values::DayOrder;
INSTANTIATE_TEST_SUITE_P(Values, DateForms,
                         testing::Values(DateCase{"2023-03-06", DayOrder::MonthFirst, "2023-03-06", false},
                                         DateCase{"Datum: 03.04.2023", DayOrder::MonthFirst, "2023-04-03", false},
                                         DateCase{"3 March 2023", DayOrder::MonthFirst, "2023-03-03", false},
                                         DateCase{"3 M\xC3\xA4r 2023", DayOrder::MonthFirst, "2023-03-03", false},
                                         DateCase{"3. M\xC3\xA4rz 2023", DayOrder::MonthFirst, "2023-03-03", false},
                                         DateCase{"le 5 ao\xC3\xBBt 2022", DayOrder::MonthFirst, "2022-08-05", false},
                                         DateCase{"12 Ogos 2019", DayOrder::MonthFirst, "2019-08-12", false},
                                         DateCase{"Mar 6, 2023", DayOrder::DayFirst, "2023-03-06", false},
                                         DateCase{"December 19, 2022", DayOrder::DayFirst, "2022-12-19", false},
                                         DateCase{"04-Jan-2019", DayOrder::MonthFirst, "2019-01-04", false},
                                         DateCase{"19-04-2014", DayOrder::MonthFirst, "2014-04-19", false},
                                         DateCase{"06/11/19", DayOrder::DayFirst, "2019-11-06", true},
                                         DateCase{"06/11/19", DayOrder::MonthFirst, "2019-06-11", true},
                                         DateCase{"11-02-19 10:02", DayOrder::DayFirst, "2019-02-11", true},
                                         DateCase{"11/14/2023", DayOrder::DayFirst, "2023-11-14", false}));

TEST(DateForms, ImpossibleDatesAndNonDatesAreSkipped) {
    EXPECT_TRUE(values::findDates("31/02/2023", DayOrder::DayFirst).empty());
    EXPECT_TRUE(values::findDates("Invoice 5917304826", DayOrder::DayFirst).empty());
    EXPECT_TRUE(values::findDates("Total 19.00 12.50", DayOrder::DayFirst).empty());
}

TEST(DateForms, PeriodsAreMarked) {
    for (const std::string text : {"01.06.2023 - 30.06.2023", "Sep 13, 2022 to Sep 13, 2023"}) {
        const auto dates = values::findDates(text, DayOrder::DayFirst);
        ASSERT_EQ(dates.size(), 2u) << text;
        EXPECT_TRUE(dates[0].inRange && dates[1].inRange) << text;
    }
}

TEST(DateForms, TheDocumentSettlesTheOrder) {
    auto order = values::dayOrder("Date 06/11/2019\nPrinted 25/11/2019");
    EXPECT_EQ(order.order, DayOrder::DayFirst);
    EXPECT_TRUE(order.settled);
    order = values::dayOrder("Date 06/11/2019\nShipped 11/24/2019");
    EXPECT_EQ(order.order, DayOrder::MonthFirst);
    EXPECT_TRUE(order.settled);
    order = values::dayOrder("Rechnung\nDatum 06/11/2019\nBetrag 12,00 EUR");
    EXPECT_EQ(order.order, DayOrder::DayFirst);
    EXPECT_FALSE(order.settled);
    order = values::dayOrder("Invoice\nDate 06/11/2019\nTotal $12.00 USD");
    EXPECT_EQ(order.order, DayOrder::MonthFirst);
}

// ---------------------------------------------------------------- totals and dates in documents

struct FieldCase {
    std::string name;
    std::string text;
    std::string total;
    std::string date;
};

class LabelledFields : public testing::TestWithParam<FieldCase> {};

TEST_P(LabelledFields, FindTheTotalAndTheDocumentDate) {
    const auto& c = GetParam();
    const auto e = readText(c.text);
    EXPECT_EQ(field(e, "total_amount"), c.total);
    EXPECT_EQ(field(e, "date"), c.date);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LabelledFields,
    testing::Values(
        FieldCase{"AmountDue", "INVOICE\nInvoice date: 3 March 2023\nDue date: 17 March 2023\nAmount due: $1,234.56",
                  "1234.56", "2023-03-03"},
        FieldCase{"German",
                  "Rechnung\nLieferdatum: 01.04.2023\nRechnungsdatum: 03.04.2023\nNetto 1.000,00 \xE2\x82\xAC\n"
                  "MwSt 19% 190,00 \xE2\x82\xAC\nGesamtbetrag 1.190,00 \xE2\x82\xAC",
                  "1190", "2023-04-03"},
        FieldCase{
            "French",
            "FACTURE\nDate de facture : 5 ao\xC3\xBBt 2022\nTotal HT 100,00 \xE2\x82\xAC\nTVA 20,00 \xE2\x82\xAC\n"
            "Total TTC 120,00 \xE2\x82\xAC",
            "120", "2022-08-05"},
        FieldCase{"Dutch",
                  "Factuur\nFactuurdatum: 12-05-2021\nSubtotaal \xE2\x82\xAC 10,00\nBTW \xE2\x82\xAC 2,10\nTe betalen "
                  "\xE2\x82\xAC 12,10",
                  "12.10", "2021-05-12"},
        FieldCase{"Spanish", "Factura\nFecha: 19-04-2014\nImporte total: 30,00 \xE2\x82\xAC", "30", "2014-04-19"},
        FieldCase{"RoundedReceipt",
                  "CASH BILL\nDate: 26/11/2019 8:13 PM\nTotal: 6.33\nRounding Adjustment: 0.02\n"
                  "Rounded Total (RM): 6.35\nCash 10.00\nChange 3.65",
                  "6.35", "2019-11-26"},
        FieldCase{"Malay", "RESIT\nTarikh: 06/11/2019\nJumlah keseluruhan: RM 12.50\nTunai RM 20.00\nBaki RM 7.50",
                  "12.50", "2019-11-06"},
        FieldCase{"PaidInvoice", "Tax Invoice\nDate Issued: Dec 27, 2022\nTotal Paid: USD 41.90\nAmount Due: USD 0.00",
                  "41.90", "2022-12-27"},
        FieldCase{"CountsAndRatesAreNotTotals",
                  "Receipt\nDate: 2022-01-05\nTotal Qty: 3\nVAT 20 %\nTotal Tax 2.00\nTotal 12.00", "12", "2022-01-05"},
        FieldCase{"CashRoundingAfterTheTotal",
                  "RECEIPT\nDate: 14/06/2019\nTOTAL AMT RM 47.22\nROUNDING ADJ -0.02\n"
                  "RM 47.20\nCASH 50.00\nCHANGE 2.80",
                  "47.20", "2019-06-14"},
        FieldCase{"AbbreviatedAmountDue", "Bill\nDate: 2023-02-01\nSub Total 88.40\nAmt Due 88.40\nGST @6% 5.00",
                  "88.40", "2023-02-01"},
        FieldCase{"PeriodIsNotTheDate",
                  "Invoice\nBilling period 01.06.2023 - 30.06.2023\nDatum: 05.07.2023\nTotal 10,00 EUR", "10",
                  "2023-07-05"}),
    [](const testing::TestParamInfo<FieldCase>& i) { return i.param.name; });

TEST(LabelledFields, ValueBesideOrUnderItsLabel) {
    // "Total" heads a column; the total line stands apart. Labels and values in separate cells.
    auto page = positioned({{40, 100, "Invoice"},
                            {300, 130, "Invoice date"},
                            {450, 130, "April 17, 2023"},
                            {300, 145, "Date due"},
                            {450, 145, "May 13, 2023"},
                            {40, 300, "Description"},
                            {300, 300, "Qty"},
                            {450, 300, "Total"},
                            {40, 315, "Plan"},
                            {300, 315, "1"},
                            {450, 315, "$20.00"},
                            {40, 330, "Extra seats"},
                            {300, 330, "2"},
                            {450, 330, "$40.00"},
                            {300, 400, "Total"},
                            {450, 400, "$60.00"}});
    const auto e = read({page});
    EXPECT_EQ(field(e, "date"), "2023-04-17");
    EXPECT_EQ(field(e, "total_amount"), "60");
    // Its source is the printed amount of the total line.
    ASSERT_TRUE(e.sources.count("total_amount"));
    const auto& box = e.sources.at("total_amount").boxes.at(0);
    EXPECT_NEAR(box[0], 450, 0.1);
    EXPECT_NEAR(box[1], 400, 0.1);
}

TEST(LabelledFields, DayOrderComesFromTheDocument) {
    EXPECT_EQ(field(readText("Receipt\nDate: 06/11/2019\nTotal RM 5.00"), "date"), "2019-11-06");
    EXPECT_EQ(field(readText("Invoice\nDate: 06/11/2019\nTotal $5.00"), "date"), "2019-06-11");
    EXPECT_EQ(field(readText("Receipt\nDate: 06/11/2019\nPrinted 13/11/2019\nTotal $5.00"), "date"), "2019-11-06");
}

// A till receipt as a scan reads it: a label with a misread letter, its amount wrapped onto the
// next line, a card's expiry date beside the sale's date, and a handwritten note over the shop.
PageText scannedReceipt() {
    return positioned({{40, 10, "lee mei ling", 14},
                       {40, 30, "KEDAI MAJU ENTERPRISE"},
                       {40, 45, "NO. 5, JALAN MERAH 2,"},
                       {20, 80, "17/05/19 10:22"},
                       {20, 95, "Card Expiry:"},
                       {200, 95, "31/08/20"},
                       {20, 200, "Total Sales (Excluding GST)"},
                       {300, 200, "24.15"},
                       {20, 215, "Total GST"},
                       {300, 215, "1.45"},
                       {20, 230, "Tatal Sales (Inclusive of GST)"},
                       {300, 245, "25.60"},
                       {20, 260, "CASH"},
                       {300, 260, "30.00"},
                       {20, 275, "CHANGE"},
                       {300, 275, "4.40"}},
                      400, 600, true);
}

// The same page read upside down: every box turned half round and a little askew, the words in
// reading order, and the reader's lines not matching its words (so the words' order alone tells).
PageText upsideDown(PageText page) {
    for (auto& w : page.words) {
        const PageWord o = w;
        w.x0 = page.width - o.x1;
        w.x1 = page.width - o.x0;
        const double skew = 0.005 * w.x0;
        w.y0 = page.height - o.y1 + skew;
        w.y1 = page.height - o.y0 + skew;
    }
    page.text.clear();
    return page;
}

TEST(ScannedReceipt, ReadsLikeAPersonWould) {
    for (const auto& page : {scannedReceipt(), upsideDown(scannedReceipt())}) {
        const auto e = read({page});
        EXPECT_EQ(field(e, "total_amount"), "25.60");
        EXPECT_EQ(field(e, "date"), "2019-05-17");
        EXPECT_EQ(field(e, "tenant_or_vendor"), "KEDAI MAJU ENTERPRISE");
    }
    // The turned page's total is boxed where it stands on the page as it is.
    const auto e = read({upsideDown(scannedReceipt())});
    ASSERT_TRUE(e.sources.count("total_amount"));
    const auto& box = e.sources.at("total_amount").boxes.at(0);
    EXPECT_NEAR(box[0], 400 - 300 - 5 * 6, 0.1);
    EXPECT_NEAR(box[1], 600 - 245 - 10, 1.0);
}

TEST(ScannedReceipt, WhatWasPaidSettlesAnUnclearTotal) {
    // Only an "excluding" total is legible; cash less change confirms it is what was paid.
    const auto page = positioned({{40, 30, "KEDAI MAJU ENTERPRISE"},
                                  {20, 80, "Date: 09/04/2019"},
                                  {20, 200, "Total Sales Exciudinq GST) RM"},
                                  {300, 200, "3.70"},
                                  {20, 230, "CASH RM"},
                                  {300, 230, "5.00"},
                                  {20, 245, "CHANGE RM"},
                                  {300, 245, "1.30"}},
                                 400, 600, true);
    EXPECT_EQ(field(read({page}), "total_amount"), "3.70");
}

TEST(ScannedReceipt, TotalLinesAsAScanReadsThem) {
    struct Case {
        const char* name;
        std::vector<::Run> totals; // label at x 20, amount at x 300
        const char* total;
    };
    const std::vector<Case> cases = {
        // Cents read apart from their amount.
        {"SpacedCents",
         {{20, 200, "Subtotal"}, {300, 200, "7 00"}, {20, 215, "Total Incl. GST"}, {300, 215, "7 00"}},
         "7"},
        // "after rounding" names the amount paid even where the rounding line is not legible.
        {"AfterRounding",
         {{20, 200, "Total"}, {300, 200, "53.42"}, {20, 215, "Total after Rounding"}, {300, 215, "53.40"}},
         "53.40"},
        // With change given back, the amount paid is what was handed over.
        {"PaidIsTendered",
         {{20, 200, "Total (RM)"},
          {300, 200, "36.90"},
          {20, 215, "Amount Paid"},
          {300, 215, "40.00"},
          {20, 230, "Amount Change"},
          {300, 230, "3.10"}},
         "36.90"},
    };
    for (const auto& c : cases) {
        std::vector<::Run> runs = {{40, 30, "KEDAI MAJU ENTERPRISE"}, {20, 80, "Date: 17/05/2019"}};
        runs.insert(runs.end(), c.totals.begin(), c.totals.end());
        EXPECT_EQ(field(read({positioned(runs, 400, 600, true)}), "total_amount"), c.total) << c.name;
    }
}

TEST(ScannedReceipt, DatesWithALostSeparator) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1407/2019 20:13", "2019-07-14"},
        {"16082019", "2019-08-16"},
        {"0305/2019", "2019-05-03"},
        {"20190516", ""}, // not a day, a month and a year in that order
    };
    for (const auto& [printed, iso] : cases) {
        const auto page = positioned({{40, 30, "KEDAI MAJU ENTERPRISE"},
                                      {20, 80, "Date:"},
                                      {150, 80, printed},
                                      {20, 200, "TOTAL"},
                                      {300, 200, "RM 6.35"}},
                                     400, 600, true);
        const auto e = read({page});
        EXPECT_EQ(field(e, "date"), iso) << printed;
        if (!iso.empty()) {
            EXPECT_LT(confidence(e), 75) << printed; // a mended date is never filed on alone
        }
    }
    // A text layer says what it says.
    EXPECT_EQ(field(read({positioned({{20, 80, "Date: 16082019"}, {20, 200, "Total 6.35"}})}), "date"), "");
}

// ---------------------------------------------------------------- the sender

struct SenderCase {
    std::string name;
    std::vector<Run> runs;
    std::string sender;
    bool scanned = false;
};

class Sender : public testing::TestWithParam<SenderCase> {};

TEST_P(Sender, IsTheIssuerNeverTheCustomer) {
    const auto& c = GetParam();
    const auto e = read({positioned(c.runs, 595, 842, c.scanned)});
    EXPECT_EQ(field(e, "tenant_or_vendor"), c.sender);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Sender,
    testing::Values(
        // Issuer's block on the left, the customer's under "Bill to" on the right.
        SenderCase{"BlockBesideBillTo",
                   {{40, 40, "Invoice"},
                    {40, 60, "Invoice number 1001"},
                    {40, 120, "Northwind Widgets Ltd"},
                    {300, 120, "Bill to"},
                    {40, 135, "12 Harbour Road"},
                    {300, 135, "Contoso Trading GmbH"},
                    {40, 150, "billing@northwind-widgets.example"},
                    {300, 150, "Hauptstrasse 5"},
                    {40, 400, "Total"},
                    {300, 400, "$10.00"}},
                   "Northwind Widgets Ltd"},
        // The customer comes first on the page; the issuer signs at the foot.
        SenderCase{"CustomerFirst",
                   {{40, 40, "Billed to:"},
                    {40, 55, "Contoso Trading GmbH"},
                    {40, 70, "Hauptstrasse 5, 10115 Berlin"},
                    {350, 40, "Products provided by:"},
                    {350, 55, "Fabrikam Inc."},
                    {350, 70, "www.fabrikam.example"},
                    {40, 300, "Total"},
                    {300, 300, "$10.00"}},
                   "Fabrikam Inc."},
        // A letter: the return line over the window names the sender.
        SenderCase{"ReturnLine",
                   {{60, 150, "Tailspin Toys GmbH \xE2\x80\xA2 Am Markt 3 \xE2\x80\xA2 91244 Musterstadt"},
                    {60, 170, "Contoso Trading GmbH"},
                    {60, 185, "Hauptstrasse 5"},
                    {60, 200, "10115 Berlin"},
                    {350, 150, "Rechnung"},
                    {350, 170, "Datum 05.07.2023"},
                    {300, 400, "Gesamtbetrag"},
                    {450, 400, "119,00 \xE2\x82\xAC"}},
                   "Tailspin Toys GmbH"},
        // "Seller:" names it, even without a legal form.
        SenderCase{"SellerLabel",
                   {{40, 60, "Seller:"},
                    {300, 60, "Buyer:"},
                    {40, 75, "Greenleaf Studio Anna Berg"},
                    {300, 75, "Contoso Trading GmbH"},
                    {40, 300, "Total: 5.00 EUR"}},
                   "Greenleaf Studio Anna Berg"},
        // A till receipt: a name stamped on top, then the shop with its registration number.
        SenderCase{"ReceiptHeader",
                   {{20, 10, "LEE MEI LING"},
                    {20, 25, "KEDAI RUNCIT SRI MAJU SDN BHD"},
                    {20, 40, "(123456-K)"},
                    {20, 55, "NO. 5, JALAN MERAH 2,"},
                    {20, 70, "45000 KAMPAR"},
                    {20, 90, "CASH BILL"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "KEDAI RUNCIT SRI MAJU SDN BHD"},
        // The name runs over two lines, the legal form alone on the second.
        SenderCase{"NameOverTwoLines",
                   {{40, 20, "GOLDEN LEAF TRADING"},
                    {70, 33, "SDN BHD"},
                    {40, 48, "(123456-K)"},
                    {20, 63, "NO. 5, JALAN MERAH 2,"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "GOLDEN LEAF TRADING SDN BHD"},
        // A comma read into the name does not cut it in two.
        SenderCase{"StrayComma",
                   {{40, 20, "KENCANA, INTERNATIONAL SDN BHD"},
                    {40, 35, "(654321-A)"},
                    {20, 50, "LOT 7, JALAN BATU"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "KENCANA INTERNATIONAL SDN BHD"},
        // The name's start above, its last word and the legal form in cells of the next line.
        SenderCase{"FormInCellsUnderTheName",
                   {{40, 20, "SUNRISE BOOK"},
                    {30, 35, "CO."},
                    {80, 35, "(M) SDN BHD"},
                    {40, 50, "(Company No. 4321-W)"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "SUNRISE BOOK CO. (M) SDN BHD"},
        // A bracket opened in the cell before belongs to the name.
        SenderCase{"BracketFromTheCellBefore",
                   {{40, 20, "MR. KEDAI"},
                    {150, 20, "(TAMAN JAYA) SDN BHD"},
                    {40, 35, "(CO-REG: 1234-A)"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "MR. KEDAI (TAMAN JAYA) SDN BHD"},
        // A name whose first words stand in the cell before, cut after "Of".
        SenderCase{"JoiningWordInTheCellBefore",
                   {{40, 20, "House Of"},
                    {110, 20, "Golden Noodles Sdn Bhd"},
                    {40, 35, "(987654-T)"},
                    {20, 50, "LOT 7, JALAN BATU"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "House Of Golden Noodles Sdn Bhd"},
        // Opening hours set with dashes are not a return line.
        SenderCase{"OpeningHoursUnderTheHeader",
                   {{40, 20, "CEMPAKA SERVICES SDN BHD (123456-K)"},
                    {40, 35, "NO. 5, JALAN MERAH 2,"},
                    {40, 50, "45000 KAMPAR"},
                    {40, 65, "OPENING HOURS"},
                    {40, 80, "MON - FRI 0900 HRS - 1800 HRS"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "CEMPAKA SERVICES SDN BHD",
                   true},
        // The town and the country under the street are the address, not the name over it.
        SenderCase{"CountryUnderTheAddress",
                   {{40, 20, "BLUE HERON TAILORS"},
                    {40, 35, "8 MILL LANE,"},
                    {40, 50, "2040 NORTHTON"},
                    {40, 65, "NEW ZEALAND"},
                    {40, 80, "Company Reg No. 5566778"},
                    {20, 300, "TOTAL: 6.35"}},
                   "BLUE HERON TAILORS",
                   true},
        // Words set far apart by the shop's own spacing are one name with its legal form.
        SenderCase{"WideSpacedWords",
                   {{40, 20, "PEARL"},
                    {110, 20, "RIVER"},
                    {180, 20, "TRADING"},
                    {300, 20, "CO"},
                    {20, 150, "Supplied by SHOP SUPPLY CO. LTD"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "PEARL RIVER TRADING CO",
                   true},
        // A legal form read one letter off still makes a company name.
        SenderCase{"LegalFormOneLetterOff",
                   {{40, 20, "ORCHID ENTERFRISE", 10, 55},
                    {40, 35, "Site:"},
                    {120, 35, "3827"},
                    {40, 50, "LOT 7, JALAN BATU"},
                    {40, 65, "Telephone:"},
                    {120, 65, "03-1234 5678"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "ORCHID ENTERFRISE",
                   true},
        // A logo read as letters with no confidence is not the name, however large.
        SenderCase{"LogoReadAsLetters",
                   {{60, 5, "ADE AG", 24, 20},
                    {40, 35, "LOTUS PERMAI SDN BHD"},
                    {40, 50, "Reg No: 1234567-W"},
                    {40, 65, "LOT 7, JALAN BATU"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "LOTUS PERMAI SDN BHD",
                   true},
        // Forms that open a name: the clause they open is the name.
        SenderCase{"FormOpensTheName",
                   {{40, 20, "RESTORAN SERI WANGI"},
                    {40, 35, "NO. 5, JALAN MERAH 2,"},
                    {40, 50, "GST ID : 001122334455"},
                    {40, 120, "SIMPLIFIED TAX INVOICE"},
                    {40, 140, "MEJA BIRU FURNITURE (M) SDN BHD"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "RESTORAN SERI WANGI",
                   true},
        // A number may open a shop's name at the head of the page; "S/B" is a legal form.
        SenderCase{"NumberOpensTheName",
                   {{40, 20, "24 HOUR MART S/B (765432-X)"},
                    {40, 35, "LOT 7, JALAN BATU,"},
                    {40, 50, "45000 KAMPAR"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "24 HOUR MART S/B",
                   true},
        // A trade name run by a company is printed with it.
        SenderCase{"TradeNameOwnedByACompany",
                   {{40, 20, "BLUE DOOR BISTRO owned by HARBOUR TRADING"},
                    {40, 35, "NO. 5, JALAN MERAH 2,"},
                    {40, 50, "(GST Reg. No : 001122334455)"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "BLUE DOOR BISTRO owned by HARBOUR TRADING",
                   true},
        // Letters a scan misreads in a name are mended: the legal form, "!" for "I", the yen sign for "Y".
        SenderCase{"MisreadLettersOfAName",
                   {{40, 20, "KEDA! A.B.\xC2\xA5. SON BHD"},
                    {40, 35, "(123456-K)"},
                    {40, 50, "LOT 7, JALAN BATU,"},
                    {20, 300, "TOTAL: RM 6.35"}},
                   "KEDAI A.B.Y. SDN BHD",
                   true},
        // A stamp over the letterhead: the shop thanked at the foot.
        SenderCase{"ThankedAtTheFoot",
                   {{40, 200, "TAX INVOICE"},
                    {40, 220, "COUNTER 1"},
                    {20, 300, "TOTAL: RM 6.35"},
                    {40, 700, "Thank you for shopping at GREEN LEAF"},
                    {120, 712, "GROCER"}},
                   "GREEN LEAF GROCER",
                   true}),
    [](const testing::TestParamInfo<SenderCase>& i) { return i.param.name; });

// ---------------------------------------------------------------- the type

TEST(DocumentType, RealWorldCuesInSeveralLanguages) {
    struct Case {
        std::string text, type;
    } cases[] = {
        {"RECHNUNG\nRechnungsnummer 42\nRechnungsdatum 01.02.2023\nGesamtbetrag 10,00 \xE2\x82\xAC", "Invoice"},
        {"FACTURE\nDate de facture 01/02/2023\nTotal TTC 10,00 \xE2\x82\xAC", "Invoice"},
        {"Tax Invoice\nInvoice number 7\nBill to: Contoso\nAmount due $5.00", "Invoice"},
        {"SIMPLIFIED TAX INVOICE\nCashier: 3\nTOTAL 5.00\nCASH 10.00\nCHANGE 5.00\nTHANK YOU, PLEASE COME AGAIN",
         "Receipt"},
        {"OFFICIAL RECEIPT\nReceived with thanks\nAmount paid $50.00", "Receipt"},
        {"RESIDENTIAL LEASE AGREEMENT\nLandlord: A\nTenant: B\nMonthly rent $900", "Lease"},
    };
    for (const auto& c : cases) EXPECT_EQ(field(readText(c.text), "document_type"), c.type) << c.text;
}

// ---------------------------------------------------------------- confidence

std::vector<Run> cleanInvoice(const std::string& date, const std::string& currency) {
    return {{40, 40, "INVOICE", 18},
            {40, 80, "Northwind Widgets Ltd"},
            {300, 80, "Bill to"},
            {40, 95, "12 Harbour Road"},
            {300, 95, "Contoso Trading GmbH"},
            {40, 110, "info@northwind-widgets.example"},
            {300, 150, "Invoice date"},
            {420, 150, date},
            {300, 400, "Subtotal"},
            {420, 400, currency + "100.00"},
            {300, 415, "Tax"},
            {420, 415, currency + "8.00"},
            {300, 430, "Total"},
            {420, 430, currency + "108.00"}};
}

TEST(Confidence, OnlyWhatIsClearlyReadIsFiledAutomatically) {
    const auto good = read({positioned(cleanInvoice("March 3, 2023", "$"))});
    EXPECT_EQ(field(good, "tenant_or_vendor"), "Northwind Widgets Ltd");
    EXPECT_EQ(field(good, "date"), "2023-03-03");
    EXPECT_EQ(field(good, "total_amount"), "108");
    EXPECT_GE(confidence(good), 75);

    // The same document with a date that reads both ways and nothing on the page to settle it.
    const auto ambiguous = read({positioned(cleanInvoice("04/05/2023", ""))});
    EXPECT_LT(confidence(ambiguous), 75);

    // A scan whose total was read once, with nothing to back it up, waits for a person.
    auto scan = positioned({{20, 10, "KEDAI RUNCIT SRI MAJU SDN BHD"},
                            {20, 25, "(123456-K)"},
                            {20, 40, "NO. 5, JALAN MERAH 2, 45000 KAMPAR"},
                            {20, 60, "RECEIPT"},
                            {20, 80, "Date: 26/11/2019"},
                            {20, 300, "TOTAL: RM 6.35"}},
                           200, 600, true);
    const auto scanned = read({scan});
    EXPECT_EQ(field(scanned, "total_amount"), "6.35");
    EXPECT_LT(confidence(scanned), 75);
}
