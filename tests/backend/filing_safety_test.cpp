// Filing never repeats itself and never takes the archive back in: originals that cannot be
// deleted are filed once and remembered, a source replaced during filing is not deleted,
// and the monitored folder can never reach the service's own data folder.
#include "backend_harness.h"
#include "test_config.h"

#include "util/hash.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Makes the files of a folder impossible to delete for this process: a read-only folder for
// an ordinary user, the immutable flag for root. Undone on destruction.
class UndeletableFolder {
public:
    explicit UndeletableFolder(const fs::path& dir) : _dir(dir) {
        fs::path probe = dir / ".probe";
        writeBytes(probe.string(), "x");
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        _mode = true;
        if (probeDeletable(probe)) {
            fs::permissions(dir, fs::perms::owner_all);
            _mode = false;
            writeBytes(probe.string(), "x");
            setImmutable(true);
            if (probeDeletable(probe)) setImmutable(false);
        }
        ok = fs::exists(probe);
    }
    ~UndeletableFolder() { unlock(); }
    void unlock() {
        if (_immutable) setImmutable(false);
        if (_mode) fs::permissions(_dir, fs::perms::owner_all);
        _mode = false;
        std::error_code ec;
        fs::remove(_dir / ".probe", ec);
    }
    bool ok = false;

private:
    static bool probeDeletable(const fs::path& p) { return ::unlink(p.c_str()) == 0; }
    void setImmutable(bool on) {
        int fd = ::open(_dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) _immutable = on;
        }
        ::close(fd);
    }
    fs::path _dir;
    bool _mode = false;
    bool _immutable = false;
};

size_t processedByScan(BackendHarness& h) {
    auto r = h.postEmpty("/api/watcher/scan");
    return r && r->status == 200 ? Json::parse(r->body)["processed"].size() : 999;
}

bool logHas(Store& store, const std::string& type, const std::string& text) {
    for (const auto& l : store.recentLogs(1000))
        if (l.type == type && l.message.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(FilingSafety, UndeletableOriginalIsFiledOnceAndRememberedAcrossRestarts) {
    auto opts = HarnessOptions::watching();
    auto h = std::make_unique<BackendHarness>(opts);
    h->useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path locked = h->inbox() / "share";
    fs::create_directories(locked);
    fs::path src = locked / "receipt.pdf";
    writeTextPdf(src.string(), {"receipt that cannot be moved"});
    UndeletableFolder lock(locked);
    if (!lock.ok) GTEST_SKIP() << "cannot make a folder undeletable here";

    ASSERT_TRUE(waitFor([&] { return h->app->store().documents().size() >= 1; }));
    // Several more passes of the watcher and two manual scans: nothing is filed again.
    EXPECT_EQ(processedByScan(*h), 0u);
    EXPECT_EQ(processedByScan(*h), 0u);
    EXPECT_EQ(h->app->store().documents().size(), 1u);
    EXPECT_EQ(filesBelow(h->archive() / "Lease").size(), 1u);
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(waitFor([&] { return logHas(h->app->store(), "WARN", "could not be removed"); }));

    // A restart remembers it by path and content.
    BackendConfig cfg = testConfig(h->data(), true);
    h->app->stop();
    h->app = std::make_unique<BackendApp>(cfg);
    h->app->start();
    h->app->extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    h->client = std::make_unique<httplib::Client>("127.0.0.1", h->app->port());
    h->client->set_read_timeout(30, 0);
    EXPECT_EQ(processedByScan(*h), 0u);
    EXPECT_EQ(h->app->store().documents().size(), 1u);

    // New content under the same name is a new document.
    lock.unlock();
    writeTextPdf(src.string(), {"a different receipt now"});
    ASSERT_TRUE(waitFor([&] { return h->app->store().documents().size() == 2; }));
    EXPECT_FALSE(fs::exists(src));
}

TEST(FilingSafety, SourceReplacedDuringFilingIsNotDeleted) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path src = h.dropPdf("draft.pdf", {"version one"});
    std::string v1 = readFile(src);
    std::string v2 = textPdfBytes({"version two, saved by rename"});
    h.app->pipeline().filer().stepHook = [&](const std::string& s) {
        if (s != "committed") return;
        // An editor saves the new version by writing a temporary file and renaming it over.
        writeBytes((src.string() + ".tmp"), v2);
        fs::rename(src.string() + ".tmp", src);
    };
    auto out = h.fileNow(src);
    h.app->pipeline().filer().stepHook = nullptr;
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(readFile(out.dest), v1);
    ASSERT_TRUE(fs::exists(src)) << "the new version was deleted";
    EXPECT_EQ(readFile(src), v2);
}

TEST(FilingSafety, RecoveryDoesNotDeleteANewFileOfTheSameName) {
    TempDir dir;
    fs::path src;
    std::string v2 = textPdfBytes({"a new file with the old name"});
    BackendConfig cfg = testConfig(dir.path);
    {
        BackendApp app(cfg);
        app.start();
        app.extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
        src = app.paths().dataDir / "Incoming" / "lease.pdf";
        writeTextPdf(src.string(), {"the old file"});
        app.pipeline().filer().stepHook = [](const std::string& s) {
            if (s == "committed") throw std::runtime_error("simulated crash");
        };
        EXPECT_THROW(app.pipeline().fileFromInbox(src, "lease.pdf"), std::runtime_error);
        app.pipeline().filer().stepHook = nullptr;
        app.stop();
    }
    // While the service was down, the user saved another file under the same name.
    fs::remove(src);
    writeBytes(src.string(), v2);
    BackendApp app(cfg);
    app.start();
    EXPECT_TRUE(app.store().openJournal().empty());
    ASSERT_TRUE(fs::exists(src)) << "recovery deleted a file it never copied";
    EXPECT_EQ(readFile(src), v2);
    EXPECT_EQ(app.store().documents().size(), 1u);
    app.stop();
}

TEST(FilingSafety, InboxCannotReachTheDataFolder) {
    TempDir root;
    fs::path data = root.path / "data";
    fs::create_directories(data);
    fs::create_directory_symlink(root.path, root.path / "link-to-root");
    fs::create_directory_symlink(data / "Organized_Archives", root.path / "link-to-archive");
    BackendConfig cfg = testConfig(data);
    BackendApp app(cfg);
    app.start();
    httplib::Client c("127.0.0.1", app.port());
    struct Case {
        std::string dir;
        int status;
    };
    for (const auto& [dir, status] : std::vector<Case>{
             {".", 400},
             {data.string(), 400},
             {root.path.string(), 400},
             {"..", 400},
             {(root.path / "link-to-root").string(), 400},
             {(root.path / "link-to-root" / "data").string(), 400},
             {(root.path / "link-to-archive" / "Lease").string(), 400},
             {"./Organized_Archives", 400},
             {"./.vellumar/uploads", 400},
             {(root.path / "elsewhere").string(), 200},
             {"./Incoming", 200},
         }) {
        auto r = c.Post("/api/watcher/directory", dumpJson(Json{{"incoming_dir", dir}}), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status) << dir << ": " << r->body;
        if (status != 200) {
            EXPECT_FALSE(Json::parse(r->body)["detail"].get<std::string>().empty()) << dir;
        }
    }
    app.stop();
}

TEST(FilingSafety, WatcherNeverDescendsIntoTheDataFolderThroughALink) {
    TempDir root;
    BackendConfig cfg = testConfig(root.path / "data", true);
    BackendApp app(cfg);
    app.start();
    app.extractors().set(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path src = app.paths().dataDir / "Incoming" / "lease.pdf";
    writeTextPdf(src.string(), {"filed once"});
    auto first = app.pipeline().fileFromInbox(src, "lease.pdf");
    ASSERT_TRUE(first.ok) << first.error;
    // An inbox saved before the folder checks existed: a link to a folder that holds the data folder.
    fs::create_directory_symlink(root.path, root.path / "link");
    Schema s = app.schemas().current();
    s.incomingDir = (root.path / "link").string();
    app.schemas().save(s);
    app.watcher().inboxChanged();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(app.watcher().scanNow().size(), 0u);
    EXPECT_EQ(app.store().documents().size(), 1u);
    EXPECT_EQ(filesBelow(app.paths().archiveRoot / "Lease"), (std::vector<std::string>{"12_Oak_Road/lease.pdf"}));
    app.stop();
}
