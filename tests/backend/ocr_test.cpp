/*
 * Tests page OCR on synthetic scans: Tesseract on a clean page, a vision model reached through a
 * fake Ollama for an unreadable one, sheets fed turned or askew, page order in a multi-page scan,
 * and merging two readings of one page. Scans come from the fixture helpers and are written into a
 * per-test temporary directory. Expected word positions come from a typeset copy of the same
 * letter read back through poppler, carried onto the fed page by the same quarter turns and skew,
 * and compared with the read boxes by overlap. The extraction tests route PageTextExtractor's OCR
 * hook to a PageOcr and then run the heuristic field extractor on its pages.
 */
#include "config/schema.h"
#include "fake_ollama.h"
#include "ollama/ollama_runtime.h"
#include "pipeline/heuristic_extractor.h"
#include "pipeline/ocr.h"
#include "pipeline/ocr_image.h"
#include "pipeline/page_text_extractor.h"
#include "scan_fixtures.h"

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OcrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps directories of concurrent runs and of different tests
        // apart; TearDown removes the whole tree.
        dir = fs::temp_directory_path() / ("vellumar-ocr-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

std::string upper(std::string s) {
    // The cast to unsigned char keeps toupper away from negative char values, which it does not
    // accept.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST_F(OcrTest, TesseractReadsAScannedPageAt300Dpi) {
    const auto pdf = (dir / "scan.pdf").string();
    writeScannedPdf(pdf, {{"INVOICE 4711", "ACME PLUMBING", "TOTAL 250.00"}});
    PageOcr ocr; // no model runtime: Tesseract only
    // Page indices for ocrPageDetailed and ocrPage are zero-based here.
    const auto r = ocr.ocrPageDetailed(pdf, 0);
    EXPECT_EQ(r.engine, "tesseract");
    const auto text = upper(r.text);
    EXPECT_NE(text.find("INVOICE 4711"), std::string::npos) << r.text;
    EXPECT_NE(text.find("ACME PLUMBING"), std::string::npos) << r.text;
    EXPECT_NE(text.find("250.00"), std::string::npos) << r.text;
}

TEST_F(OcrTest, UnreadablePagesGoToTheVisionModelOrYieldNothing) {
    const auto pdf = (dir / "noise.pdf").string();
    // A noise image gives Tesseract nothing it can read, which is what sends the page onward.
    writeScanImagesPdf(pdf, {noiseImage(400, 500)});

    // No vision model: nothing, with a reason, and no crash.
    PageOcr plain;
    const auto none = plain.ocrPageDetailed(pdf, 0);
    EXPECT_TRUE(none.text.empty());
    EXPECT_FALSE(none.warnings.empty());
    // ocrPage gives no value alike for an unreadable page, a page past the end and a file that
    // does not exist.
    EXPECT_FALSE(plain.ocrPage(pdf, 0).has_value());
    EXPECT_FALSE(plain.ocrPage(pdf, 7).has_value());
    EXPECT_FALSE(plain.ocrPage((dir / "absent.pdf").string(), 0).has_value());

    FakeOllama fake;
    // The model is listed with the vision capability, which is what makes it eligible for page
    // images.
    fake.setModels({{"gemma3:4b", 1, "gemma3", {"completion", "vision"}}});
    fake.start();
    auto runtime = std::make_shared<OllamaRuntime>(OllamaClient(fake.url()), OllamaRuntime::Options{});
    // Padded on purpose: the expected text is trimmed.
    fake.queueReply(FakeOllama::Reply::ok("  Handwritten receipt 12.40  \n"));
    PageOcr withVision(runtime);
    const auto r = withVision.ocrPageDetailed(pdf, 0);
    EXPECT_EQ(r.text, "Handwritten receipt 12.40");
    EXPECT_EQ(r.engine, "gemma3:4b");
    const auto sent = fake.requestsTo("/api/generate").at(0).body;
    EXPECT_EQ(sent["model"], "gemma3:4b");
    ASSERT_EQ(sent["images"].size(), 1u);
    // A base64 PNG: the signature \x89PNG encodes as iVBOR.
    EXPECT_EQ(sent["images"][0].get<std::string>().rfind("iVBOR", 0), 0u);

    // The vision model failing leaves the page unread, with the reason.
    fake.queueReply(FakeOllama::Reply::raw(500, R"({"error":"out of memory"})"));
    const auto failed = withVision.ocrPageDetailed(pdf, 0);
    EXPECT_TRUE(failed.text.empty());
    bool mentioned = false;
    for (const auto& w : failed.warnings) mentioned = mentioned || w.find("out of memory") != std::string::npos;
    EXPECT_TRUE(mentioned);
}

TEST(Base64, EncodesAllPaddingLengths) {
    // Covers each remainder of the input length mod 3: 0 bytes gives nothing, 1 byte two '='
    // signs, 2 bytes one, 3 bytes none, and 4 bytes wraps round to two again.
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
}

namespace {

// Several of these words are the ones the scan test later looks up by position, and none repeats,
// so a map keyed by word holds one box each.
const std::vector<std::string> kLetter = {"INVOICE 4711",
                                          "ACME PLUMBING",
                                          "DATE 2024-03-15",
                                          "Kitchen sink repair and new fittings",
                                          "Labour for two hours on site",
                                          "TOTAL 250.00",
                                          "Thank you for your business"};

struct Box {
    double x0, y0, x1, y1;
};

// Intersection over union: boxes 0..10 and 5..15 on both axes share 5 by 5 = 25, union 100 + 100 -
// 25 = 175, giving about 0.14; disjoint boxes give 0.
double overlap(const Box& a, const Box& b) {
    const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (w <= 0 || h <= 0) return 0;
    const double inter = w * h;
    return inter / ((a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter);
}

// Where each word of the letter stands on the upright page, from the typeset text layer.
std::map<std::string, Box> typesetBoxes(const fs::path& dir) {
    // Words are keyed in upper case, matching how read words are compared later; a repeated word
    // would keep only its last box.
    const auto pdf = (dir / "typeset.pdf").string();
    writeTypesetPdf(pdf, {kLetter}, 28);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    std::map<std::string, Box> out;
    for (const auto& tb : page->text_list()) {
        const auto r = tb.bbox();
        const auto t = tb.text().to_utf8();
        out[upper(std::string(t.begin(), t.end()))] = {r.left(), r.top(), r.right(), r.bottom()};
    }
    return out;
}

// A point of the upright Letter page on the page as fed: turned clockwise by quarter turns
// (the page turning with it), then askew by `skew` degrees about the page's centre.
void place(double& x, double& y, int turns, double skew) {
    // A US Letter page in points; y runs down the page as in the poppler boxes.
    double w = 612, h = 792;
    for (int t = 0; t < turns; ++t) {
        // Quarter turn clockwise: (x, y) goes to (h - y, x), e.g. the top-left corner (0, 0) goes
        // to (792, 0), the top-right of the now landscape page, after which width and height swap.
        const double nx = h - y, ny = x;
        x = nx;
        y = ny;
        std::swap(w, h);
    }
    const double a = skew * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = w / 2, cy = h / 2, dx = x - cx, dy = y - cy;
    // Rotation about the centre in y-down coordinates, so a positive skew turns the page clockwise
    // as seen.
    x = cx + dx * c - dy * s;
    y = cy + dx * s + dy * c;
}

Box placed(const Box& b, int turns, double skew) {
    // All four corners are moved because under skew any of them can become the extreme; the result
    // is the axis-aligned box around them, larger than the word itself.
    double xs[4] = {b.x0, b.x1, b.x0, b.x1}, ys[4] = {b.y0, b.y0, b.y1, b.y1};
    for (int i = 0; i < 4; ++i) place(xs[i], ys[i], turns, skew);
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
            *std::max_element(ys, ys + 4)};
}

// How a sheet went through the scanner: clockwise quarter turns, skew in degrees, and whether the
// image is stored as JPEG.
struct Feed {
    const char* name;
    int turns;
    double skew;
    bool jpeg;
};

class ScanFeedTest : public OcrTest, public ::testing::WithParamInterface<Feed> {};

PdfText readThroughExtraction(const std::string& pdf) {
    // The shared_ptr captured by the hook keeps the OCR object alive for as long as the extractor
    // may call it.
    auto ocr = std::make_shared<PageOcr>();
    PageTextExtractor extractor;
    // The hook receives one-based page numbers while ocrPage counts from zero.
    extractor.setOcrHook([ocr](const std::string& path, int page) { return ocr->ocrPage(path, page - 1); });
    return extractor.extract(pdf);
}

} // namespace

// However the sheet went through the scanner, the page reads as upright: the same words, each
// boxed where it stands on the page as fed, and the same fields.
TEST_P(ScanFeedTest, ReadsAsUpright) {
    const Feed feed = GetParam();
    const auto truth = typesetBoxes(dir);
    ScanImage scan = typesetScan(kLetter);
    // Turn first, then skew, the same order place() applies to the expected boxes.
    scan = skewScan(turnScan(scan, feed.turns), feed.skew);
    scan.jpeg = feed.jpeg;
    const auto pdf = (dir / "scan.pdf").string();
    writeScanImagesPdf(pdf, {scan});

    const PdfText text = readThroughExtraction(pdf);
    ASSERT_EQ(text.pages.size(), 1u);
    const PageText& page = text.pages[0];
    EXPECT_TRUE(page.ocr);
    // An odd number of quarter turns leaves the page landscape, so 792 by 612.
    EXPECT_DOUBLE_EQ(page.width, feed.turns % 2 ? 792 : 612);
    EXPECT_DOUBLE_EQ(page.height, feed.turns % 2 ? 612 : 792);
    for (const std::string word : {"INVOICE", "4711", "ACME", "PLUMBING", "2024-03-15", "250.00"}) {
        const auto want = placed(truth.at(word), feed.turns, feed.skew);
        const PageWord* got = nullptr;
        // Comparison in upper case, since OCR may return mixed case; kLetter has no repeated word,
        // so the last match is the only one.
        for (const auto& w : page.words)
            if (upper(w.text) == word) got = &w;
        ASSERT_NE(got, nullptr) << word << " not read from:\n" << page.text;
        EXPECT_GT(overlap(want, {got->x0, got->y0, got->x1, got->y1}), 0.5)
            << word << " boxed at " << got->x0 << "," << got->y0 << " " << got->x1 << "," << got->y1 << ", stands at "
            << want.x0 << "," << want.y0 << " " << want.x1 << "," << want.y1;
        EXPECT_GT(got->confidence, 50) << word;
    }

    HeuristicExtractor fields;
    const auto schema = schema::presets()[2]["fields_to_extract"];
    const auto read = fields.extract(schema, text.pages, "scan.pdf").metadata;
    // The date in the letter is already ISO; the heuristic extractor is expected to give the total
    // as "250" rather than "250.00".
    EXPECT_EQ(read["date"], "2024-03-15");
    EXPECT_EQ(read["total_amount"], "250");
}

INSTANTIATE_TEST_SUITE_P(Feeds, ScanFeedTest,
                         ::testing::Values(Feed{"upright", 0, 0, false}, Feed{"quarter_turn", 1, 0, false},
                                           Feed{"upside_down", 2, 0, true}, Feed{"three_quarter_turns", 3, 0, false},
                                           Feed{"askew_clockwise", 0, 5, true},
                                           Feed{"askew_anticlockwise", 0, -5, false},
                                           Feed{"turned_and_askew", 1, -3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pages of a long scan are read side by side and come back in their own order.
TEST_F(OcrTest, PagesOfAScanComeBackInOrder) {
    const auto pdf = (dir / "pages.pdf").string();
    std::vector<ScanImage> pages;
    const std::vector<std::string> marks = {"ALPHA 1001", "BRAVO 2002", "CHARLIE 3003", "DELTA 4004"};
    // A distinct mark on each page shows whether a page came back in the wrong slot.
    for (const auto& m : marks) pages.push_back(typesetScan({m, "Page of a longer scanned letter"}));
    writeScanImagesPdf(pdf, pages);
    const PdfText text = readThroughExtraction(pdf);
    ASSERT_EQ(text.pages.size(), marks.size());
    EXPECT_TRUE(text.ocrUsed);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Page numbers in the result are one-based.
        EXPECT_EQ(text.pages[i].page, static_cast<int>(i + 1));
        EXPECT_NE(upper(text.pages[i].text).find(marks[i]), std::string::npos) << text.pages[i].text;
    }
}

namespace {

// A reading made of lines of (word, confidence): each line on its row (20 points apart down
// the page) and in its block.
struct LineSpec {
    int row;
    int block;
    std::vector<std::pair<std::string, int>> words;
};

// Geometry per word: x starts at 40, each word is 8 points per character wide with 6 points of
// gap, rows sit 20 points apart from y = 100; e.g. row 0 "TOTAL" spans 40..80 and "RM" 86..102,
// both from 100 to 110.
OcrReading readingOf(const std::vector<LineSpec>& lines) {
    OcrReading r;
    r.result.engine = "tesseract";
    for (std::size_t l = 0; l < lines.size(); ++l) {
        double x = 40;
        for (const auto& [text, conf] : lines[l].words) {
            PageWord w;
            w.text = text;
            w.confidence = conf;
            w.x0 = x;
            w.x1 = x + 8.0 * static_cast<double>(text.size());
            w.y0 = 100 + 20.0 * lines[l].row;
            w.y1 = w.y0 + 10;
            x = w.x1 + 6;
            r.result.words.push_back(w);
            // The line number is the index of the spec, not its row, so the two readings can
            // number the same row differently.
            r.line.push_back(static_cast<int>(l));
            r.block.push_back(lines[l].block);
        }
    }
    return r;
}

struct MergeCase {
    const char* name;
    std::vector<LineSpec> first, second;
    std::string text;
};

class MergeReadingsTest : public ::testing::TestWithParam<MergeCase> {};

} // namespace

// Two readings of a page cleaned two ways become one: line by line the surer reading, lines
// only the second found added in their place, the first's blocks kept apart.
TEST_P(MergeReadingsTest, KeepsTheSurerLine) {
    const MergeCase& c = GetParam();
    const OcrReading merged = mergeReadings(readingOf(c.first), readingOf(c.second));
    EXPECT_EQ(merged.result.text, c.text);
    // The words are the text's, in its order, each still boxed and with its own line.
    std::string fromWords;
    for (std::size_t i = 0; i < merged.result.words.size(); ++i) {
        // Rebuilds the text from the words alone: a newline where the line index changes, a space
        // otherwise.
        if (i > 0) fromWords += merged.line[i] != merged.line[i - 1] ? '\n' : ' ';
        fromWords += merged.result.words[i].text;
        EXPECT_GT(merged.result.words[i].x1, merged.result.words[i].x0);
    }
    std::string flat = c.text;
    // A block break shows as a blank line in the text, while the words only know line changes, so
    // repeated newlines collapse to one before comparing.
    flat.erase(std::unique(flat.begin(), flat.end(), [](char a, char b) { return a == '\n' && b == '\n'; }),
               flat.end());
    EXPECT_EQ(fromWords, flat);
    ASSERT_EQ(merged.line.size(), merged.result.words.size());
    ASSERT_EQ(merged.block.size(), merged.result.words.size());
}

// Per case: the second reading wins only the line where it is surer; on equal confidence the first
// stays; a line only the second found is slotted between its neighbours; a low-confidence line
// only the second found is dropped; and the first reading's block split survives while the
// second's surer words fill the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeReadingsTest,
    ::testing::Values(
        MergeCase{"second_surer_on_one_line",
                  {{0, 0, {{"TOTAL", 91}, {"RM", 88}, {"30.90", 90}}}, {1, 0, {{"CA5H", 41}, {"5l.0O", 38}}}},
                  {{0, 0, {{"TOTAL", 85}, {"RM", 80}, {"30.9)", 60}}}, {1, 0, {{"CASH", 90}, {"51.00", 87}}}},
                  "TOTAL RM 30.90\nCASH 51.00"},
        MergeCase{"first_kept_on_a_tie",
                  {{0, 0, {{"CHANGE", 80}, {"20.10", 80}}}},
                  {{0, 0, {{"CHANCE", 80}, {"20.10", 80}}}},
                  "CHANGE 20.10"},
        MergeCase{"line_only_second_found_goes_in_its_place",
                  {{0, 0, {{"INVOICE", 90}}}, {2, 0, {{"THANK", 90}, {"YOU", 90}}}},
                  {{0, 0, {{"INVOICE", 90}}}, {1, 0, {{"QTY", 85}, {"2", 85}}}, {2, 0, {{"THANK", 90}, {"YOU", 90}}}},
                  "INVOICE\nQTY 2\nTHANK YOU"},
        MergeCase{"specks_only_second_found_are_left_out",
                  {{0, 0, {{"INVOICE", 90}}}},
                  {{0, 0, {{"INVOICE", 90}}}, {3, 0, {{"ee", 30}, {"~", 20}}}},
                  "INVOICE"},
        MergeCase{"blocks_stay_apart",
                  {{0, 0, {{"SHOP", 90}}}, {1, 1, {{"TOTAL", 40}, {"9.0O", 30}}}},
                  {{0, 0, {{"SHOP", 90}}}, {1, 0, {{"TOTAL", 90}, {"9.00", 90}}}},
                  "SHOP\n\nTOTAL 9.00"}),
    [](const auto& info) { return std::string(info.param.name); });
