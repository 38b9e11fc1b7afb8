#include "fake_ollama.h"
#include "ollama/ollama_runtime.h"
#include "pipeline/ocr.h"
#include "scan_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OcrTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vellumar-ocr-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST_F(OcrTest, TesseractReadsAScannedPageAt300Dpi) {
    const auto pdf = (dir / "scan.pdf").string();
    writeScannedPdf(pdf, {{"INVOICE 4711", "ACME PLUMBING", "TOTAL 250.00"}});
    PageOcr ocr; // no model runtime: Tesseract only
    const auto r = ocr.ocrPageDetailed(pdf, 0);
    EXPECT_EQ(r.engine, "tesseract");
    const auto text = upper(r.text);
    EXPECT_NE(text.find("INVOICE 4711"), std::string::npos) << r.text;
    EXPECT_NE(text.find("ACME PLUMBING"), std::string::npos) << r.text;
    EXPECT_NE(text.find("250.00"), std::string::npos) << r.text;
}

TEST_F(OcrTest, UnreadablePagesGoToTheVisionModelOrYieldNothing) {
    const auto pdf = (dir / "noise.pdf").string();
    writeScanImagesPdf(pdf, {noiseImage(400, 500)});

    // No vision model: nothing, with a reason, and no crash.
    PageOcr plain;
    const auto none = plain.ocrPageDetailed(pdf, 0);
    EXPECT_TRUE(none.text.empty());
    EXPECT_FALSE(none.warnings.empty());
    EXPECT_FALSE(plain.ocrPage(pdf, 0).has_value());
    EXPECT_FALSE(plain.ocrPage(pdf, 7).has_value());
    EXPECT_FALSE(plain.ocrPage((dir / "absent.pdf").string(), 0).has_value());

    FakeOllama fake;
    fake.setModels({{"gemma3:4b", 1, "gemma3", {"completion", "vision"}}});
    fake.start();
    auto runtime = std::make_shared<OllamaRuntime>(OllamaClient(fake.url()), OllamaRuntime::Options{});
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
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
}
