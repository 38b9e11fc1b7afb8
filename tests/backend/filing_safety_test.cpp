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
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_EQ(readFile(out->dest), v1);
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
             {".", 422},
             {data.string(), 422},
             {root.path.string(), 422},
             {"..", 422},
             {(root.path / "link-to-root").string(), 422},
             {(root.path / "link-to-root" / "data").string(), 422},
             {(root.path / "link-to-archive" / "Lease").string(), 422},
             {"./Organized_Archives", 422},
             {"./.vellumar/uploads", 422},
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
    ASSERT_TRUE(first.ok()) << first.detail();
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

namespace {

// What stands where a filed document was when someone deletes it.
enum class InPlace {
    FolderLinkedElsewhere, // its folder became a link to a folder outside, holding another file of that name
    FileIsALink,           // a link to a file outside, of the same content
    OtherContent,          // the file was rewritten, same size
    FiledThroughUsersLink, // the folder was a link (another disk) before filing: the filed file itself
};

struct DeleteCase {
    const char* name;
    InPlace inPlace;
    bool fromTriage; // DELETE /api/triage/reject/{name}, else DELETE /api/documents/{id}?delete_file=true
    int status;
};

class DeleteThroughLinks : public testing::TestWithParam<DeleteCase> {};

} // namespace

// A delete removes only the file the record names (no link in its place, the size and
// SHA-256 it was filed with); anything else is kept, with a detail and a log line.
TEST_P(DeleteThroughLinks, OnlyTheFiledFileIsDeleted) {
    const auto& c = GetParam();
    BackendHarness h;
    TempDir outside;
    const int confidence = c.fromTriage ? 40 : 90;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(confidence)));
    const fs::path folder = c.fromTriage ? h.manualReview() : h.archive() / "Lease";
    const fs::path rel = c.fromTriage ? fs::path("lease.pdf") : fs::path("12_Oak_Road") / "lease.pdf";
    if (c.inPlace == InPlace::FiledThroughUsersLink) {
        fs::create_directories(outside.path / "disk");
        fs::create_directories(folder.parent_path());
        fs::remove_all(folder); // the service made Manual_Review as a folder at start
        fs::create_directory_symlink(outside.path / "disk", folder);
    }
    ASSERT_TRUE(h.fileNow(h.dropPdf("lease.pdf", {"the filed lease"})).ok());
    const auto doc = h.app->store().documents().front();
    const std::string filed = readFile(h.app->pipeline().fileOf(doc));
    const std::string other = textPdfBytes({"the other lease"});
    fs::path victim; // a file outside the data folder that must survive
    switch (c.inPlace) {
    case InPlace::FolderLinkedElsewhere:
        victim = outside.path / "elsewhere" / rel;
        fs::create_directories(victim.parent_path());
        writeBytes(victim.string(), other);
        fs::remove_all(folder);
        fs::create_directory_symlink(outside.path / "elsewhere", folder);
        break;
    case InPlace::FileIsALink:
        victim = outside.path / "copy.pdf";
        writeBytes(victim.string(), filed);
        fs::remove(folder / rel);
        fs::create_symlink(victim, folder / rel);
        break;
    case InPlace::OtherContent: {
        std::string changed = filed;
        changed[changed.size() / 2] = changed[changed.size() / 2] == 'x' ? 'y' : 'x';
        writeBytes((folder / rel).string(), changed);
        victim = folder / rel;
        break;
    }
    case InPlace::FiledThroughUsersLink: break;
    }
    const std::string victimBefore = victim.empty() ? std::string() : readFile(victim);

    auto r = c.fromTriage ? h.del("/api/triage/reject/lease.pdf")
                          : h.del("/api/documents/" + std::to_string(doc.id) + "?delete_file=true");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 200) {
        EXPECT_FALSE(fs::exists(outside.path / "disk" / rel));
        EXPECT_TRUE(h.app->store().documents().empty());
        return;
    }
    EXPECT_NE(BackendHarness::json(r)["detail"].get<std::string>().find("kept"), std::string::npos) << r->body;
    EXPECT_EQ(readFile(victim), victimBefore);
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / rel)));
    EXPECT_EQ(h.app->store().documents().size(), 1u); // the record stays with its file
    EXPECT_TRUE(logHas(h.app->store(), "WARN", "Did not delete"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteThroughLinks,
                         testing::Values(DeleteCase{"ArchiveFolderLinkedOut", InPlace::FolderLinkedElsewhere, false,
                                                    409},
                                         DeleteCase{"TriageFolderLinkedOut", InPlace::FolderLinkedElsewhere, true, 409},
                                         DeleteCase{"FileReplacedByLink", InPlace::FileIsALink, false, 409},
                                         DeleteCase{"TriageFileReplacedByLink", InPlace::FileIsALink, true, 409},
                                         DeleteCase{"ContentChanged", InPlace::OtherContent, false, 409},
                                         DeleteCase{"UsersOwnLinkedDisk", InPlace::FiledThroughUsersLink, false, 200},
                                         DeleteCase{"UsersOwnLinkedTriage", InPlace::FiledThroughUsersLink, true, 200}),
                         [](const testing::TestParamInfo<DeleteCase>& i) { return std::string(i.param.name); });

// The service's own upload folder is never used through a link: nothing is staged there and
// nothing found there is deleted.
TEST(FilingSafety, UploadFolderReachedThroughALinkIsNeverUsed) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(60)));
    TempDir outside;
    const fs::path staging = h.data() / ".vellumar" / "uploads";
    fs::remove_all(staging);
    const fs::path old = outside.path / "old.pdf";
    writeBytes(old.string(), textPdfBytes({"someone else's file"}));
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(48));
    fs::create_directory_symlink(outside.path, staging);

    httplib::MultipartFormDataItems items = {{"file", textPdfBytes({"uploaded"}), "up.pdf", "application/pdf"}};
    auto r = h.client->Post("/api/extract", items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500) << r->body;
    EXPECT_NE(r->body.find("link"), std::string::npos) << r->body;
    EXPECT_EQ(h.app->pipeline().expireStagedUploads(), 0);
    EXPECT_EQ(filesBelow(outside.path), std::vector<std::string>{"old.pdf"});
}

namespace {

struct RenameCase {
    const char* name;
    const char* step; // the filing step after which the original is renamed
    const char* to;   // its new path below the inbox
};

class RenamedWhileFiling : public testing::TestWithParam<RenameCase> {};

} // namespace

// An inbox file renamed (or moved into a subfolder) while it is being filed is still the
// original: it is deleted once its copy is filed, and never filed a second time.
TEST_P(RenamedWhileFiling, FiledOnce) {
    const auto& c = GetParam();
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path src = h.dropPdf("lease.pdf", {"renamed while it was filed"});
    fs::path renamed = h.inbox() / c.to;
    h.app->pipeline().filer().stepHook = [&](const std::string& s) {
        if (s != c.step) return;
        fs::create_directories(renamed.parent_path());
        fs::rename(src, renamed);
    };
    auto out = h.fileNow(src);
    h.app->pipeline().filer().stepHook = nullptr;
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(processedByScan(h), 0u);
    EXPECT_EQ(h.app->store().documents().size(), 1u);
    EXPECT_EQ(filesBelow(h.archive()), std::vector<std::string>{"Lease/12_Oak_Road/lease.pdf"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RenamedWhileFiling,
                         testing::Values(RenameCase{"AfterCopy", "copied", "Lease 2024.pdf"},
                                         RenameCase{"AfterPublish", "published", "tidy/lease.pdf"},
                                         RenameCase{"AfterCommit", "committed", "renamed.pdf"}),
                         [](const testing::TestParamInfo<RenameCase>& i) { return std::string(i.param.name); });
