// Learned senders: marks read from the page, profiles learned from what a person confirmed,
// applied to the next document of the same sender, corrected, forgotten, kept across restarts.
#include "backend_harness.h"
#include "pipeline/sender_learning.h"

namespace {

// Wraps the text as a single page numbered 1, which is how every test that needs no word boxes
// hands a document to the learner.
std::vector<PageText> pagesOf(const std::string& text) {
    PageText p;
    p.page = 1;
    p.text = text;
    return {p};
}

// Checks presence only, through SenderMark's equality on kind and value; the order of the marks
// and any duplicates make no difference.
bool hasMark(const std::vector<SenderMark>& marks, const std::string& kind, const std::string& value) {
    return std::find(marks.begin(), marks.end(), SenderMark{kind, value}) != marks.end();
}

// What a reader without any knowledge of the sender makes of a receipt: date and total only.
Json pageOnly(int confidence) {
    // The three fields a profile can fill start as null, so a test can see which ones apply()
    // filled, while date and total carry the page's own values.
    Json m = Json::object();
    m["document_type"] = nullptr;
    m["property_address"] = nullptr;
    m["tenant_or_vendor"] = nullptr;
    m["date"] = "2024-06-02";
    m["total_amount"] = "12.50";
    m["confidence_score"] = confidence;
    return m;
}

// The metadata a person approved, at confidence 100. Its date 2024-05-01 and total 30.00 differ
// from pageOnly's 2024-06-02 and 12.50, so a test can tell a taught value from a value read off
// the page. Type and address have defaults, so most callers vary only the vendor.
Json confirmed(const std::string& vendor, const std::string& type = "Receipt",
               const std::string& address = "4 Mill Lane") {
    Json m = Json::object();
    m["document_type"] = type;
    m["property_address"] = address;
    m["tenant_or_vendor"] = vendor;
    m["date"] = "2024-05-01";
    m["total_amount"] = "30.00";
    m["confidence_score"] = 100;
    return m;
}

// A shop's receipt: the lines that stay the same from one receipt to the next, then its own.
std::string receipt(const std::string& marks, const std::string& own = "Date: 02/06/2024\nTOTAL 12.50") {
    // Every receipt starts with the same customer line, so the lines two senders share are never
    // only their own; the default own lines print pageOnly's date and total.
    return "Pat Customer\n" + marks + "\n" + own;
}

// The date and total of confirmed(), as the receipt it was confirmed for prints them.
const std::string kTaughtDay = "Date: 01/05/2024\nTOTAL 30.00";

// A letterhead with a name, a street, a postcode, a labelled VAT number and a phone: marks of
// different strength that the SenderMatch cases take away or alter one at a time.
const std::string kHardware = "HILLSIDE HARDWARE LTD\n12 Quarry Road\nNorthby NB1 2CD\nVAT No: GB 123 4567 89\n"
                              "Tel: 01632 960123";

} // namespace

TEST(SenderMarks, ReadsStableMarksOfTheSender) {
    const auto marks = sender_marks::read(pagesOf(
        "ACME SUPPLIES SDN BHD (654321-K)\nUnit 5, Harbour Park\nGST ID: 0003 0602 0352\n"
        "Phone: +44 (0)1632 960555  Fax 01632-960556\nsales@acme-supplies.example  www.Acme-Supplies.example/shop\n"
        "Questions? j.smith1970@gmail.com\nInvoice No: 99887766  Date: 2024-03-01\nTEL 03-1234567 / 012-7654321"));
    // The bracketed company number loses its hyphen: "654321-K" is read as "654321K".
    EXPECT_TRUE(hasMark(marks, "tax_id", "654321K")) << "company number beside the name";
    // A lower-case suffix comes back upper-case: "(AB1234567-k)" is read as "AB1234567K".
    EXPECT_TRUE(
        hasMark(sender_marks::read(pagesOf("Top Line Trading\n(AB1234567-k)\nMain Road")), "tax_id", "AB1234567K"));
    EXPECT_TRUE(hasMark(marks, "tax_id", "000306020352")) << "labelled tax number, spaces dropped";
    // Phone marks keep the digits without a leading zero: "+44 (0)1632 960555" gives
    // "4401632960555", and "01632-960556" gives "1632960556".
    EXPECT_TRUE(hasMark(marks, "phone", "4401632960555"));
    EXPECT_TRUE(hasMark(marks, "phone", "1632960556"));
    EXPECT_TRUE(hasMark(marks, "phone", "31234567")) << "two numbers under one label";
    EXPECT_TRUE(hasMark(marks, "phone", "127654321"));
    EXPECT_TRUE(hasMark(marks, "email", "acme-supplies.example"));
    EXPECT_TRUE(hasMark(marks, "web", "acme-supplies.example"));
    // The address on a public mail domain is kept whole, so that its shared domain never marks one
    // sender.
    EXPECT_TRUE(hasMark(marks, "email", "j.smith1970@gmail.com")) << "a public mail domain is nobody's mark";
    EXPECT_FALSE(hasMark(marks, "email", "gmail.com"));
    for (const auto& m : marks) EXPECT_NE(m.value, "99887766") << "a document number is not the sender's";
    // Only the presence of a letterhead mark is checked here; its value is not pinned down.
    ASSERT_TRUE(std::any_of(marks.begin(), marks.end(), [](const SenderMark& m) { return m.kind == "letterhead"; }));

    // OCR's forms of a labelled number, and a number whose label OCR lost in the letterhead.
    const auto scanned = sender_marks::read(
        pagesOf("Harbour Stationers\nGST ID. NOs 0004 5566 7788\nCo Reg No s OO12 3456 789\nG5? 1D ; 004455667788\n"
                "Invoice No: 900100200300"));
    // "0004 5566 7788" is joined to "000455667788", and the stray word between the label and the
    // digits is skipped.
    EXPECT_TRUE(hasMark(scanned, "tax_id", "000455667788")) << "OCR's 'NOs' is not part of the number";
    // The letter O is kept as read; sameNumber is what treats it as 0 when numbers are compared.
    EXPECT_TRUE(hasMark(scanned, "tax_id", "OO123456789"));
    // The third argument allows a slipped digit. With false, only O for 0 is forgiven. With true,
    // one differing position out of twelve still matches, but a number that differs in several
    // positions does not.
    EXPECT_TRUE(sender_marks::sameNumber("OO123456789", "00123456789", false)) << "O read for 0";
    EXPECT_TRUE(sender_marks::sameNumber("000455667788", "000455667738", true)) << "one slip in twelve";
    EXPECT_FALSE(sender_marks::sameNumber("000455667788", "000455667738", false));
    EXPECT_FALSE(sender_marks::sameNumber("000455667788", "000499667138", true)) << "three are another number";
    // A long run of digits under a label that cannot be read still becomes a mark of kind
    // "number".
    EXPECT_TRUE(hasMark(scanned, "number", "004455667788"));
    for (const auto& m : scanned) EXPECT_NE(m.value, "900100200300") << "a document number is not the sender's";
    // A labelled phone yields only a phone mark, never a bare "number" mark for the same digits.
    for (const auto& m : sender_marks::read(pagesOf("Harbour Stationers\nTel: 01632960123")))
        EXPECT_NE(m.kind, "number") << "a phone number is one mark, not two";

    // The printed name is found despite OCR slips, within a longer line, or by its first words
    // when a scan lost the end; a name not on the page is not.
    auto pages = pagesOf("ACME SUPPLlES SDN BND (12345-K)\nUnit 5\nHARB0UR STATIONERS #\nHarbour Trading");
    // The result is the name's own words, upper-cased and joined, not the page's text. The slips
    // in "SUPPLlES" and "BND" are forgiven.
    EXPECT_EQ(sender_marks::printedName(pages, "Acme Supplies Sdn Bhd"),
              std::optional<std::string>("ACMESUPPLIESSDNBHD"));
    // Only the leading words that were found are returned: "Books" is absent from the page, so the
    // result is "HARBOURSTATIONERS".
    EXPECT_EQ(sender_marks::printedName(pages, "Harbour Stationers & Books"),
              std::optional<std::string>("HARBOURSTATIONERS"));
    // Two of the four words are found here, against two of three for "Harbour Stationers & Books"
    // just above.
    EXPECT_EQ(sender_marks::printedName(pages, "Harbour Stationers & Bookbinders Ltd"), std::nullopt)
        << "the words found must hold most of the name";
    // Two of the three words stand alone on a line here, and the name is still not reported.
    EXPECT_EQ(sender_marks::printedName(pages, "Harbour Trading Company"), std::nullopt);
    EXPECT_EQ(sender_marks::printedName(pages, "Riverside Books"), std::nullopt);
}

// One match case: the label names it in test output, page is the receipt offered after teaching,
// and applied says whether the profile should fill the fields.
struct MatchCase {
    const char* label;
    std::string page;
    bool applied;
};
// gtest finds this overload by argument lookup, so a failing case shows its label instead of raw
// bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

class SenderMatch : public ::testing::TestWithParam<MatchCase> {};

// One approval teaches; which later pages count as the same sender.
TEST_P(SenderMatch, NeedsMoreThanOneWeakMark) {
    TempDir dir;
    // Each case opens a fresh database in its own temp dir, so a profile learned in one case never
    // reaches another.
    Store store((dir.path / "kb.db").string());
    SenderLearning learning(store);
    Schema schema = schema::defaults();
    // The profile is taught from kHardware with the taught day's date and total, and learn() must
    // report success.
    ASSERT_TRUE(learning.learn(schema, pagesOf(receipt(kHardware, kTaughtDay)), confirmed("Hillside Hardware"), 1));

    Json m = pageOnly(50);
    // 75 is the same line the other tests use to tell whether a document files by itself.
    auto applied = learning.apply(schema, pagesOf(GetParam().page), m, 75);
    if (GetParam().applied) {
        EXPECT_EQ(m["tenant_or_vendor"], "Hillside Hardware");
        EXPECT_EQ(m["document_type"], "Receipt");
        EXPECT_EQ(m["property_address"], "4 Mill Lane");
        EXPECT_EQ(m["date"], "2024-06-02") << "dates come from the page";
        EXPECT_EQ(m["total_amount"], "12.50") << "totals come from the page";
        // Only the three sender fields are listed, in this order; date and total never are.
        EXPECT_EQ(applied.fields, (std::vector<std::string>{"document_type", "property_address", "tenant_or_vendor"}));
        // A match lifts the score from 50 to at least 75.
        EXPECT_GE(m["confidence_score"].get<int>(), 75);
    } else {
        // Without a match, m is left exactly as the reader produced it, score included.
        EXPECT_EQ(m, pageOnly(50));
        EXPECT_TRUE(applied.fields.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SenderMatch,
    ::testing::Values(
        MatchCase{"the same receipt layout", receipt(kHardware), true},
        MatchCase{"tax number alone (strong)", receipt("Some Other Header\nVAT No: GB 123 4567 89"), true},
        MatchCase{"phone and letterhead",
                  receipt("HILLSIDE HARDWARE LTD\n12 Quarry Road\nNorthby NB1 2CD\nTel 01632 960123"), true},
        MatchCase{"printed name and letterhead, OCR slips",
                  receipt("HILLSlDE HARDWARE LTD\n12 Quarry Rd\nNorthby NB1 2CD"), true},
        MatchCase{"letterhead lines alone (weak): another shop in the same street",
                  receipt("Quarry Road Traders\n12 Quarry Road\nNorthby NB1 2CD"), false},
        MatchCase{"tax number with one digit misread, alone", receipt("Some Other Header\nVAT No: GB 123 4567 80"),
                  false},
        MatchCase{"tax number with one digit misread, and the printed name",
                  receipt("Hillside Hardware Ltd\nVAT No: GB 123 4567 80"), true},
        MatchCase{"phone alone (medium)", receipt("Corner Bakery\nMarket Square\nTel: 01632 960123"), false},
        MatchCase{"tax number read with letters for digits (strong)",
                  receipt("Some Other Header\nVAT No: GB I23 4S67 89"), true},
        MatchCase{"the name inside a longer line, and the letterhead",
                  receipt("** HILLSIDE HARDWARE LTD ** (4455-K)\n12 Quarry Rd.\nNorthby NB1 2CD"), true},
        MatchCase{"the name inside a longer line alone (medium)",
                  receipt("Sold by Hillside Hardware Ltd\nMarket Square"), false},
        MatchCase{"only the customer's own name", receipt("Riverside Books\nHigh Street 3\nVAT No: GB 999 0000 11"),
                  false}));

// Empty strings stand for null in the read and expected fields. The taught page always sits below
// kHardware, so the sender matches and only the date, the total and the filing vary.
struct LayoutCase {
    const char* label;
    std::string taughtPage;          // what the confirmed receipt printed below its letterhead
    std::string page;                // the next receipt
    std::string readDate, readTotal; // what the page reader made of it
    std::string date, total;         // after the profile
    bool files;                      // confident enough to file by itself
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class SenderLayout : public ::testing::TestWithParam<LayoutCase> {};

// Dates and totals come from the page; what the sender's earlier receipt taught is how to
// read them, and whether the profile may file the document alone.
TEST_P(SenderLayout, ReadsDatesAndTotalsTheWayTheSenderPrintsThem) {
    // In every case the taught receipt was confirmed as 2024-05-01 and 30.00, so the learner can
    // match those values against the printed lines.
    const LayoutCase& c = GetParam();
    TempDir dir;
    Store store((dir.path / "kb.db").string());
    SenderLearning learning(store);
    Schema schema = schema::defaults();
    // The result of learn() is not asserted, since the case with nothing taught about the date
    // must still learn the sender.
    learning.learn(schema, pagesOf(receipt(kHardware, c.taughtPage)), confirmed("Hillside Hardware"), 1);
    Json m = pageOnly(50);
    // An empty read date becomes JSON null, which models a reader that found no date.
    m["date"] = c.readDate.empty() ? Json() : Json(c.readDate);
    m["total_amount"] = c.readTotal.empty() ? Json() : Json(c.readTotal);
    learning.apply(schema, pagesOf(receipt(kHardware, c.page)), m, 75);
    EXPECT_EQ(m["date"], c.date.empty() ? Json() : Json(c.date));
    EXPECT_EQ(m["total_amount"], c.total.empty() ? Json() : Json(c.total));
    // m.dump() is printed on failure, so a wrong filing decision shows the whole metadata.
    EXPECT_EQ(m["confidence_score"].get<int>() >= 75, c.files) << m.dump();
}

// In the second case, "01/05/2024" taught day-first, so the reader's 2024-03-04 from "03/04/2024"
// becomes 2024-04-03. In the third, "05/01/2024" taught month-first, so 2024-04-03 becomes
// 2024-03-04. In the fourth, "TOTAL ROUNDED" stood before 30.00, so 9.97 becomes 10.00 but still
// does not file. Ambiguous totals, an untaught date or a date the layout disagrees with keep the
// value as read and do not file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SenderLayout,
    ::testing::Values(LayoutCase{"reader agrees with the layout", kTaughtDay, "Date: 02/06/2024\nTOTAL 12.50",
                                 "2024-06-02", "12.50", "2024-06-02", "12.50", true},
                      LayoutCase{"day and month read the other way round", kTaughtDay, "Date: 03/04/2024\nTOTAL 12.50",
                                 "2024-03-04", "12.50", "2024-04-03", "12.50", true},
                      LayoutCase{"month first, as taught", "Date: 05/01/2024\nTOTAL 30.00",
                                 "Date: 03/04/2024\nTOTAL 12.50", "2024-04-03", "12.50", "2024-03-04", "12.50", true},
                      LayoutCase{"reader took the subtotal", "SUBTOTAL 29.98\nTOTAL ROUNDED 30.00\nDate: 01/05/2024",
                                 "SUBTOTAL 9.97\nTOTAL ROUNDED 10.00\nDate: 02/06/2024", "2024-06-02", "9.97",
                                 "2024-06-02", "10.00", false},
                      LayoutCase{"the taught words stand before two different amounts", kTaughtDay,
                                 "TOTAL 9.00\nDate: 02/06/2024\nTOTAL 12.50", "2024-06-02", "12.50", "2024-06-02",
                                 "12.50", false},
                      LayoutCase{"the taught words stood before two amounts already", kTaughtDay + "\nTOTAL 27.00 1.62",
                                 "Date: 02/06/2024\nTOTAL 12.50", "2024-06-02", "12.50", "2024-06-02", "12.50", false},
                      LayoutCase{"nothing taught about the date", "TOTAL 30.00", "Date: 02/06/2024\nTOTAL 12.50",
                                 "2024-06-02", "12.50", "2024-06-02", "12.50", false},
                      LayoutCase{"a different date than the layout reads", kTaughtDay, "Date: 02/06/2024\nTOTAL 12.50",
                                 "2023-01-09", "12.50", "2023-01-09", "12.50", false}));

// One case of OCR doubt. dateSourceKnown defaults to true, so only the cases without a date source
// spell it out.
struct DoubtCase {
    const char* label;
    bool ocr;
    int dateWordConfidence; // OCR's confidence in the word the date was read from
    std::string printed, read;
    bool files;
    bool dateSourceKnown = true;
};
void PrintTo(const DoubtCase& c, std::ostream* os) { *os << c.label; }

class SenderDoubt : public ::testing::TestWithParam<DoubtCase> {};

// A profile settles the sender, never a digit OCR may have misread: the date and total still
// have to be read surely for the document to file by itself.
TEST_P(SenderDoubt, DigitsOcrWasUnsureOfKeepTheDocumentForReview) {
    const DoubtCase& c = GetParam();
    TempDir dir;
    Store store((dir.path / "kb.db").string());
    SenderLearning learning(store);
    Schema schema = schema::defaults();
    learning.learn(schema, pagesOf(receipt(kHardware, kTaughtDay)), confirmed("Hillside Hardware"), 1);

    // The third argument marks the page as OCR or text layer; it decides which confidences are
    // given to the words below.
    PageText page(1, receipt(kHardware, "Date: " + c.printed + "\nTOTAL 12.50"), c.ocr);
    // Every word of a text-layer page gets this confidence, whatever the case asks for.
    const int textLayer = 100;
    // Each word holds its text, four box coordinates, two values these tests leave fixed, and a
    // confidence. The date word takes the case's confidence, and the others take sure values.
    page.words = {{"Date:", 10, 100, 40, 110, 0, false, c.ocr ? 95 : textLayer},
                  {c.printed, 45, 100, 95, 110, 0, false, c.ocr ? c.dateWordConfidence : textLayer},
                  {"TOTAL", 10, 120, 40, 130, 0, false, c.ocr ? 96 : textLayer},
                  {"12.50", 60, 120, 90, 130, 0, false, c.ocr ? 91 : textLayer}};
    // Each field names its page and boxes. The boxes repeat the date word's and the total word's
    // coordinates, which is what links a field to the confidence of the words it was read from.
    const Json sources = {{"date", {{"page", 1}, {"boxes", {{45, 100, 95, 110}}}}},
                          {"total_amount", {{"page", 1}, {"boxes", {{60, 120, 90, 130}}}}}};
    Json m = pageOnly(50);
    m["date"] = c.read;
    learning.apply(schema, {page}, m, 75,
                   c.dateSourceKnown ? sources : Json{{"total_amount", sources["total_amount"]}});
    EXPECT_EQ(m["tenant_or_vendor"], "Hillside Hardware");
    // The date is left as read in every case; only the decision to file depends on how sure its
    // digits are.
    EXPECT_EQ(m["date"], c.read);
    EXPECT_EQ(m["confidence_score"].get<int>() >= 75, c.files) << m.dump();
}

// A sure scan files, while an unsure word or a date still to come holds the document. A text layer
// files even when the date's words are unknown, but a scan whose date words are unknown does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SenderDoubt,
    ::testing::Values(
        DoubtCase{"OCR sure of the date", true, 93, "02/06/2024", "2024-06-02", true},
        DoubtCase{"OCR unsure of the date", true, 44, "02/06/2024", "2024-06-02", false},
        DoubtCase{"a date still to come", true, 95, "02/06/2091", "2091-06-02", false},
        DoubtCase{"a text layer has nothing to doubt", false, 0, "02/06/2024", "2024-06-02", true},
        DoubtCase{"a scan's date from words not known", true, 93, "02/06/2024", "2024-06-02", false, false},
        DoubtCase{"a text layer's date from words not known", false, 0, "02/06/2024", "2024-06-02", true, false}));

TEST(SenderLearning, AClearlyStrongerSenderWinsOverAStrayMarkOfAnother) {
    TempDir dir;
    Store store((dir.path / "kb.db").string());
    SenderLearning learning(store);
    Schema schema = schema::defaults();
    const std::string north = "Northgate Timber\nQuay Street 5\nVAT No: GB 111 2222 33\nTel: 01632 960111";
    // North carries three marks: a number, a phone and a letterhead. South carries only a mail
    // domain.
    learning.learn(schema, pagesOf(receipt(north)), confirmed("North Ltd"), 0);
    learning.learn(schema, pagesOf(receipt("Bay Kitchens\nHill Road 9\nsales@south.example")), confirmed("South Ltd"),
                   0);

    // North's number, phone and letterhead against South's mail address alone.
    Json m = pageOnly(50);
    auto applied = learning.apply(schema, pagesOf(receipt(north + "\nsales@south.example")), m, 75);
    // clashNames is printed when a clash is wrongly reported.
    EXPECT_FALSE(applied.clash) << applied.clashNames;
    EXPECT_EQ(m["tenant_or_vendor"], "North Ltd");

    // North's number alone against South's mail address: as strong as each other.
    Json even = pageOnly(50);
    // A tax number and a mail address belong to different profiles here, and neither outweighs the
    // other.
    applied = learning.apply(schema, pagesOf(receipt("VAT No: GB 111 2222 33\nsales@south.example")), even, 75);
    EXPECT_TRUE(applied.clash);
    // On a clash, no profile's vendor is written and the score stays below 75, so the document
    // goes to review.
    EXPECT_EQ(even["tenant_or_vendor"], nullptr);
    EXPECT_LT(even["confidence_score"].get<int>(), 75);
}

TEST(SenderLearningFlow, OneApprovalFilesTheNextReceiptWithLearnedFields) {
    BackendHarness h(HarnessOptions::withToken("t0ken"));
    // The fake reader returns pageOnly(50) for every document, so the page alone never files and
    // any filing comes from the profile.
    h.useExtractor(std::make_shared<FakeExtractor>(pageOnly(50)));
    // With no profile yet, a score of 50 leaves the first receipt in review.
    ASSERT_EQ(h.fileNow(h.dropPdf("first.pdf", {receipt(kHardware, kTaughtDay)}))->doc.status, "pending_review");
    // Approving through the API is what teaches the profile here.
    auto ok =
        h.post("/api/triage/approve", Json{{"filename", "first.pdf"}, {"metadata", confirmed("Hillside Hardware")}});
    ASSERT_EQ(ok->status, 200) << ok->body;

    // The second receipt prints the default date and total, not the taught ones.
    auto next = h.fileNow(h.dropPdf("second.pdf", {receipt(kHardware)}));
    ASSERT_TRUE(next.ok()) << next.detail();
    EXPECT_EQ(next->doc.status, "completed");
    // The folder is the type, then the address with its spaces turned into underscores: "4 Mill
    // Lane" becomes "4_Mill_Lane".
    EXPECT_EQ(next->doc.folder, "Receipt/4_Mill_Lane");
    EXPECT_EQ(next->doc.metadata["tenant_or_vendor"], "Hillside Hardware");
    EXPECT_EQ(next->doc.metadata["total_amount"], "12.50");
    auto rec = h.app->pipeline().records().record(next->doc);
    EXPECT_EQ(rec["learned_fields"], Json::parse(R"(["document_type","property_address","tenant_or_vendor"])"));
    // Fields filled by the profile are recorded as {"learned": true} in the record's
    // field_sources.
    EXPECT_EQ(rec["field_sources"]["tenant_or_vendor"], Json({{"learned", true}})) << rec["field_sources"].dump();
    EXPECT_NE(rec["field_sources"]["total_amount"], Json({{"learned", true}})) << "the total is the page's";

    auto list = BackendHarness::json(h.get("/api/senders"));
    ASSERT_EQ(list["senders"].size(), 1u) << list.dump();
    EXPECT_EQ(list["senders"][0]["name"], "Hillside Hardware");
    EXPECT_EQ(list["senders"][0]["document_type"], "Receipt");
    // The count covers both the approved receipt and the one the profile filled.
    EXPECT_EQ(list["senders"][0]["documents"], 2) << "learned from one, filled one";
    EXPECT_FALSE(list["senders"][0]["last_used"].get<std::string>().empty());
    // A plain client sends no token, so the harness's token requirement must refuse it.
    EXPECT_EQ(httplib::Client("127.0.0.1", h.app->port()).Get("/api/senders")->status, 401) << "token required";

    // Another shop's receipt is not touched.
    auto other = h.fileNow(h.dropPdf("other.pdf", {receipt("Corner Bakery\nMarket Square\nVAT: GB 555 1111 22")}));
    // Its VAT number and lines share nothing with the profile, so it stays in review with nothing
    // learned.
    EXPECT_EQ(other->doc.status, "pending_review");
    EXPECT_TRUE(other->doc.learnedFields.empty());
}

TEST(SenderLearningFlow, ForgettingStopsTheProfile) {
    BackendHarness h(HarnessOptions::withToken("t0ken"));
    h.useExtractor(std::make_shared<FakeExtractor>(pageOnly(50)));
    // Files a receipt and then approves it as the given vendor, which teaches one profile per
    // call.
    auto teach = [&](const std::string& name, const std::string& marks, const std::string& vendor) {
        ASSERT_TRUE(h.fileNow(h.dropPdf(name, {receipt(marks)})).ok());
        auto ok = h.post("/api/triage/approve", Json{{"filename", name}, {"metadata", confirmed(vendor)}});
        ASSERT_EQ(ok->status, 200) << ok->body;
    };
    teach("a.pdf", kHardware, "Hillside Hardware");
    teach("b.pdf", "Corner Bakery\nMarket Square\nVAT: GB 555 1111 22", "Corner Bakery");
    auto list = BackendHarness::json(h.get("/api/senders"))["senders"];
    ASSERT_EQ(list.size(), 2u);
    // The id is picked by name, since the order of the listing is not relied on.
    const int64_t hardware = list[0]["name"] == "Hillside Hardware" ? list[0]["id"] : list[1]["id"];

    EXPECT_EQ(h.del("/api/senders/" + std::to_string(hardware))->status, 200);
    // A second delete of the same id, or an id that is not a number, answers 404.
    EXPECT_EQ(h.del("/api/senders/" + std::to_string(hardware))->status, 404);
    EXPECT_EQ(h.del("/api/senders/abc")->status, 404);
    auto after = h.fileNow(h.dropPdf("c.pdf", {receipt(kHardware)}));
    EXPECT_EQ(after->doc.status, "pending_review");
    EXPECT_EQ(after->doc.metadata["tenant_or_vendor"], nullptr);

    auto bakery = h.fileNow(h.dropPdf("d.pdf", {receipt("Corner Bakery\nMarket Square\nVAT: GB 555 1111 22")}));
    EXPECT_EQ(bakery->doc.metadata["tenant_or_vendor"], "Corner Bakery") << "the other profile stays";
    // DELETE without an id removes every remaining profile and reports how many it removed; only
    // the bakery's was left.
    auto all = BackendHarness::json(h.del("/api/senders"));
    EXPECT_EQ(all["count"], 1);
    EXPECT_TRUE(BackendHarness::json(h.get("/api/senders"))["senders"].empty());
    auto gone = h.fileNow(h.dropPdf("e.pdf", {receipt("Corner Bakery\nMarket Square\nVAT: GB 555 1111 22")}));
    // After forgetting them all, the bakery's receipt gets no vendor.
    EXPECT_EQ(gone->doc.metadata["tenant_or_vendor"], nullptr);
}

TEST(SenderLearningFlow, ClashingProfilesSendTheDocumentToReviewUntilTheUserSays) {
    BackendHarness h;
    // The page reader alone would file it: only the clash holds it back.
    Json sure = confirmed("From the page", "Invoice", "1 Page Street");
    sure["confidence_score"] = 90;
    h.useExtractor(std::make_shared<FakeExtractor>(sure));
    // Profiles are taught straight into the pipeline's own learner, the one the filing below
    // consults.
    SenderLearning& learning = h.app->pipeline().senders();
    Schema schema = schema::defaults();
    learning.learn(schema, pagesOf(receipt("North Office\nVAT No: GB 111 2222 33")), confirmed("North Ltd"), 0);
    learning.learn(schema, pagesOf(receipt("South Office\nsales@south.example")), confirmed("South Ltd"), 0);

    const std::string both = "North Office\nVAT No: GB 111 2222 33\nsales@south.example";
    auto doc = h.fileNow(h.dropPdf("both.pdf", {receipt(both)}));
    EXPECT_EQ(doc->doc.status, "pending_review");
    // The page's vendor is kept as read, and no profile's value replaces it.
    EXPECT_EQ(doc->doc.metadata["tenant_or_vendor"], "From the page") << "no guess between two senders";
    EXPECT_TRUE(doc->doc.learnedFields.empty());

    // The user says whose it is: the marks go to that sender, and the next one files.
    auto ok = h.post("/api/triage/approve", Json{{"filename", "both.pdf"}, {"metadata", confirmed("South Ltd")}});
    // The approval teaches South with these marks, so the tax number that was North's no longer
    // wins over South.
    ASSERT_EQ(ok->status, 200) << ok->body;
    Json m = pageOnly(50);
    auto applied = learning.apply(schema, pagesOf(receipt(both)), m, 75);
    EXPECT_FALSE(applied.clash);
    EXPECT_EQ(m["tenant_or_vendor"], "South Ltd");
}

TEST(SenderLearningFlow, CorrectionsReplaceLearnedValuesAndVaryingFieldsStopBeingLearned) {
    BackendHarness h;
    // The first receipt teaches type Invoice, and the later approvals correct it.
    h.useExtractor(std::make_shared<FakeExtractor>(pageOnly(50)));
    auto approve = [&](const std::string& name, const Json& metadata) {
        auto ok = h.post("/api/triage/approve", Json{{"filename", name}, {"metadata", metadata}});
        ASSERT_EQ(ok->status, 200) << ok->body;
    };
    ASSERT_TRUE(h.fileNow(h.dropPdf("1.pdf", {receipt(kHardware)})).ok());
    approve("1.pdf", confirmed("Hillside Hardware", "Invoice", "4 Mill Lane"));

    // Filled from the profile but held in review (the page itself read badly); the user corrects it.
    h.useExtractor(std::make_shared<FakeExtractor>(pageOnly(10)));
    auto second = h.fileNow(h.dropPdf("2.pdf", {receipt(kHardware)}));
    ASSERT_EQ(second->doc.status, "pending_review");
    ASSERT_EQ(second->doc.metadata["document_type"], "Invoice");
    ASSERT_EQ(second->doc.learnedFields.size(), 3u);
    // The approval changes both the type and the address of fields the profile had filled.
    approve("2.pdf", confirmed("Hillside Hardware", "Receipt", "9 Other Way"));

    // The corrected type sticks; the address was the profile's too, so it is corrected as well.
    Json m = pageOnly(50);
    Schema schema = schema::defaults();
    // A fresh apply shows what the corrections made of the profile.
    h.app->pipeline().senders().apply(schema, pagesOf(receipt(kHardware)), m, 75);
    EXPECT_EQ(m["document_type"], "Receipt");
    EXPECT_EQ(m["property_address"], "9 Other Way");

    // An address the page gave, confirmed different from the profile's: it varies per document.
    Json fromPage = pageOnly(10);
    fromPage["property_address"] = "77 Page Road";
    h.useExtractor(std::make_shared<FakeExtractor>(fromPage));
    // The reader now gives an address of its own, at a score too low to file.
    auto third = h.fileNow(h.dropPdf("3.pdf", {receipt(kHardware)}));
    // A value the page gives is not overwritten by the profile's.
    EXPECT_EQ(third->doc.metadata["property_address"], "77 Page Road") << "the page says otherwise";
    // The confirmed address differs from the profile's again, but this time it came from the page.
    approve("3.pdf", confirmed("Hillside Hardware", "Receipt", "77 Page Road"));
    Json later = pageOnly(60);
    auto applied = h.app->pipeline().senders().apply(schema, pagesOf(receipt(kHardware)), later, 75);
    // Because the address varies between documents, it is no longer learned.
    EXPECT_EQ(later["property_address"], nullptr);
    EXPECT_EQ(applied.fields, (std::vector<std::string>{"document_type", "tenant_or_vendor"}));
    // With the address left empty, the score stays below 75 even though two fields were filled.
    EXPECT_LT(later["confidence_score"].get<int>(), 75) << "an empty field keeps it in review";
}

TEST(SenderLearningFlow, ProfilesSurviveARestart) {
    TempDir dir;
    // Both apps are built from the same config and data dir, which is what lets the second one see
    // the first one's profiles.
    auto config = [&] {
        BackendConfig cfg;
        cfg.dataDir = dir.path;
        cfg.port = 0;
        cfg.startWatcher = false;
        cfg.ollamaUrl = "http://127.0.0.1:9";
        return cfg;
    };
    {
        BackendApp app(config());
        app.start();
        app.pipeline().senders().learn(app.schemas().current(), pagesOf(receipt(kHardware)),
                                       confirmed("Hillside Hardware"), 0);
        app.stop();
    }
    BackendApp app(config());
    app.start();
    // The profile is read back through listing() after the restart.
    auto list = app.pipeline().senders().listing()["senders"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Hillside Hardware");
    Json m = pageOnly(50);
    // A profile that was reloaded is applied just like a fresh one.
    app.pipeline().senders().apply(app.schemas().current(), pagesOf(receipt(kHardware)), m, 75);
    EXPECT_EQ(m["tenant_or_vendor"], "Hillside Hardware");
    app.stop();
}

TEST(SenderLearning, PartyFieldComesFromTheSchema) {
    // Each preset's field set gives its party field, in the presets' order.
    auto presets = schema::presets();
    std::vector<std::string> got;
    for (const auto& p : presets) {
        Schema s;
        s.fieldsToExtract = p["fields_to_extract"];
        got.push_back(SenderLearning::partyField(s));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"tenant_or_vendor", "client_name", "vendor_name", "provider_name"}));
    Schema custom;
    custom.fieldsToExtract = Json{{"issuer_name", "Who issued it"}, {"amount", "Total"}};
    // In a custom schema, issuer_name is chosen as the party field.
    EXPECT_EQ(SenderLearning::partyField(custom), "issuer_name");
    custom.fieldsToExtract = Json{{"date", "When"}, {"amount", "Total"}};
    // When no field fits as a party field, the result is an empty string.
    EXPECT_EQ(SenderLearning::partyField(custom), "");
}
