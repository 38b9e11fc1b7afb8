// A crash at any step of filing leaves every file in exactly one place after a restart.
#include "backend_harness.h"
#include "small_disk.h"
#include "test_config.h"

#include "ollama/ollama_services.h"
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
        writeTextPdf(src.string(), {"crash test of the quarterly boiler inspection"});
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
        // Finished by recovery, and found by search like any other document.
        EXPECT_TRUE(waitFor([&] { return !app.ollama().index->search("boiler inspection", 5).empty(); }));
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
    EXPECT_FALSE(out.ok());
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(filesBelow(h.archive() / "Lease").empty());
    EXPECT_TRUE(h.app->store().documents().empty());
}

// A filing committed but not yet indexed when the process ended (no journal entry left):
// the next start finds the document without page text and indexes it.
TEST(Recovery, StartIndexesDocumentsThatHaveNoPageText) {
    TempDir dir;
    {
        BackendApp app(testConfig(dir.path));
        app.start();
        app.extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
        fs::path src = app.paths().dataDir / "Incoming" / "lease.pdf";
        writeTextPdf(src.string(), {"the chimney sweep invoice"});
        ASSERT_TRUE(app.pipeline().fileFromInbox(src, "lease.pdf").ok());
        app.store().replacePages(app.store().documents().front().id, {}); // as if cut off there
        ASSERT_TRUE(app.ollama().index->search("chimney sweep", 5).empty());
        app.stop();
    }
    BackendApp app(testConfig(dir.path));
    app.start();
    EXPECT_TRUE(waitFor([&] { return !app.ollama().index->search("chimney sweep", 5).empty(); }));
    app.stop();
}

// The disk fills at the moment the filing is recorded: the copy is taken back, the original
// stays, the failure is in the log, and once there is space again the file is filed once:
// one copy, one row, also after a restart.
TEST(Recovery, FullDiskAtCommitFilesOnce) {
    TempDir dir;
    SmallDisk disk(dir.path, "24m");
    if (!disk.mounted) GTEST_SKIP() << "needs root to mount a small disk";
    const fs::path data = dir.path / "data";
    fs::path src;
    std::string bytes;
    {
        BackendApp app(testConfig(data));
        app.start();
        app.extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
        src = app.paths().dataDir / "Incoming" / "lease.pdf";
        writeTextPdf(src.string(), {"filed when the disk was full"});
        bytes = readFile(src);
        app.pipeline().filer().stepHook = [&](const std::string& s) {
            if (s == "published") disk.fill();
        };
        auto out = app.pipeline().fileFromInbox(src, "lease.pdf");
        app.pipeline().filer().stepHook = nullptr;
        disk.free();
        EXPECT_FALSE(out.ok());
        EXPECT_TRUE(app.store().documents().empty());
        EXPECT_EQ(readFile(src), bytes);
        EXPECT_TRUE(filesBelow(app.paths().archiveRoot).empty());
        bool logged = false;
        for (const auto& l : app.log().recent(50))
            logged = logged || (l.type == "ERROR" && l.message.find("could not be recorded") != std::string::npos);
        EXPECT_TRUE(logged);
        // Space again: filed once, under its own name.
        auto again = app.pipeline().fileFromInbox(src, "lease.pdf");
        ASSERT_TRUE(again.ok()) << again.detail();
        app.stop();
    }
    BackendApp app(testConfig(data));
    app.start();
    EXPECT_EQ(app.store().documents().size(), 1u);
    EXPECT_EQ(filesBelow(app.paths().archiveRoot), std::vector<std::string>{"Lease/12_Oak_Road/lease.pdf"});
    EXPECT_FALSE(fs::exists(src));
    EXPECT_TRUE(app.store().openJournal().empty());
    // The line the full disk kept out of the database reached it afterwards.
    bool stored = false;
    for (const auto& l : app.store().recentLogs(200))
        stored = stored || l.message.find("could not be recorded") != std::string::npos;
    EXPECT_TRUE(stored);
    app.stop();
}
