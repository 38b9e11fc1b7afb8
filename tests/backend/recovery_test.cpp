// A crash at any step of filing leaves every file in exactly one place after a restart.
#include "backend_harness.h"

#include "util/hash.h"

namespace {

struct Crash : std::runtime_error {
    Crash() : std::runtime_error("simulated crash") {}
};

} // namespace

class CrashDuringFiling : public ::testing::TestWithParam<std::string> {};

TEST_P(CrashDuringFiling, RestartCompletesOrRollsBack) {
    TempDir dir;
    fs::path src;
    std::string bytes;
    const std::string step = GetParam();
    {
        BackendConfig cfg;
        cfg.dataDir = dir.path;
        cfg.port = 0;
        cfg.startWatcher = false;
        BackendApp app(cfg);
        app.start();
        app.extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
        src = app.paths().dataDir / "Incoming" / "lease.pdf";
        writeTextPdf(src.string(), {"crash test"});
        bytes = readFile(src);
        app.pipeline().filer().stepHook = [&](const std::string& s) {
            if (s == step) throw Crash();
        };
        EXPECT_THROW(app.pipeline().fileFromInbox(src, "lease.pdf"), Crash);
        app.pipeline().filer().stepHook = nullptr;
        app.stop();
    }
    BackendConfig cfg;
    cfg.dataDir = dir.path;
    cfg.port = 0;
    cfg.startWatcher = false;
    BackendApp app(cfg);
    app.start();
    fs::path dest = app.paths().archiveRoot / "Lease" / "12_Oak_Road" / "lease.pdf";
    auto docs = app.store().documents();
    bool filed = step == "published" || step == "committed" || step == "deleted";
    if (filed) {
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(readFile(dest), bytes);
        EXPECT_FALSE(fs::exists(src));
        EXPECT_EQ(app.pipeline().fileOf(docs[0]), dest);
    } else {
        EXPECT_TRUE(docs.empty());
        EXPECT_EQ(readFile(src), bytes);
        EXPECT_FALSE(fs::exists(dest));
    }
    // Nothing half-written is left behind, and the journal is closed.
    for (const auto& f : filesBelow(app.paths().archiveRoot))
        EXPECT_EQ(f.find(".vellumar-part"), std::string::npos) << f;
    EXPECT_TRUE(app.store().openJournal().empty());
    app.stop();
}

INSTANTIATE_TEST_SUITE_P(Steps, CrashDuringFiling,
                         ::testing::Values("intent", "copied", "published", "committed", "deleted"));

TEST(Recovery, ChangedSourceFailsVerificationAndStaysPut) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path src = h.dropPdf("moving.pdf", {"v1"});
    h.app->pipeline().filer().stepHook = [&](const std::string& s) {
        // Someone rewrites the file between our hash and the copy.
        if (s == "intent") writeTextPdf(src.string(), {"v2 with other bytes"});
    };
    auto out = h.fileNow(src);
    h.app->pipeline().filer().stepHook = nullptr;
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(filesBelow(h.archive() / "Lease").empty());
    EXPECT_TRUE(h.app->store().documents().empty());
}
