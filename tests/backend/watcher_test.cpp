// The inbox watcher and the event stream.
#include "backend_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Reads the event stream on a thread and keeps what arrived.
class EventReader {
public:
    EventReader(int port, httplib::Headers headers) : _client("127.0.0.1", port) {
        _client.set_read_timeout(5, 0);
        _thread = std::thread([this, headers] {
            _client.Get("/api/events", headers, [this](const char* data, size_t len) {
                std::lock_guard lock(_mu);
                _text.append(data, len);
                return !_stop.load();
            });
        });
    }
    ~EventReader() {
        _stop = true;
        _client.stop();
        _thread.join();
    }
    std::string text() {
        std::lock_guard lock(_mu);
        return _text;
    }
    bool has(const std::string& s) { return text().find(s) != std::string::npos; }

private:
    httplib::Client _client;
    std::thread _thread;
    std::mutex _mu;
    std::string _text;
    std::atomic<bool> _stop{false};
};

} // namespace

TEST(Watcher, FilesAStableDropAndSendsEvents) {
    BackendHarness h(HarnessOptions::withToken("t", true));
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    EventReader events(h.app->port(), h.headers);
    ASSERT_TRUE(waitFor([&] { return events.has("event: watcher_status"); }));

    fs::path src = h.dropPdf("lease.pdf");
    ASSERT_TRUE(waitFor([&] { return events.has("event: documents_changed"); }));
    EXPECT_FALSE(fs::exists(src));
    std::string t = events.text();
    EXPECT_NE(t.find("\"status\":\"processing\",\"current_file\":\"lease.pdf\""), std::string::npos);
    EXPECT_NE(t.find("routed"), std::string::npos);
    EXPECT_NE(t.find("Successfully organized lease.pdf -> Organized_Archives/Lease/12_Oak_Road/lease.pdf"),
              std::string::npos);
    ASSERT_TRUE(waitFor([&] { return events.has(": keep-alive"); }));
}

TEST(Watcher, FileStillBeingWrittenIsNotTaken) {
    BackendHarness h(HarnessOptions::watching());
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    std::string bytes = textPdfBytes({"a document that arrives slowly"});
    fs::path path = h.inbox() / "slow.pdf";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // First half, then a pause much longer than the stability window while still open.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(h.app->store().documents().empty());
    ASSERT_EQ(::write(fd, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2),
              static_cast<ssize_t>(bytes.size() - bytes.size() / 2));
    ::close(fd);
    ASSERT_TRUE(waitFor([&] { return !h.app->store().documents().empty(); }));
    auto doc = h.app->store().documents().front();
    EXPECT_EQ(doc.status, "completed"); // whole file, not a truncated one
    EXPECT_EQ(readFile(h.app->pipeline().fileOf(doc)), bytes);
}

TEST(Watcher, StatusListsInboxAndSubfoldersAndScanProcessesWhilePaused) {
    BackendHarness h(HarnessOptions::watching());
    h.app->watcher().setActive(false);
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    h.dropPdf("a.pdf", {"a"});
    h.dropPdf("2024/march/b.pdf", {"b"});
    writeBytes((h.inbox() / "notes.txt").string(), "not a pdf");
    ASSERT_TRUE(waitFor([&] { return h.app->watcher().inbox().size() == 2; }));
    auto s = BackendHarness::json(h.get("/api/watcher/status"));
    EXPECT_EQ(s["active"], false);
    EXPECT_EQ(s["status"], "paused");
    EXPECT_EQ(s["incoming_dir"], "./Incoming");
    EXPECT_EQ(s["incoming_files"].size(), 2u);
    EXPECT_EQ(s["subfolders_watched"], 2);
    EXPECT_EQ(s["incoming_details"][0]["rel_path"], "2024/march/b.pdf");
    EXPECT_EQ(s["incoming_details"][0]["name"], "b.pdf");
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["incoming_queue_count"], 2);

    auto scan = h.postEmpty("/api/watcher/scan");
    ASSERT_EQ(scan->status, 200) << scan->body;
    auto processed = Json::parse(scan->body)["processed"];
    EXPECT_EQ(processed.size(), 2u);
    EXPECT_TRUE(filesBelow(h.inbox()) == std::vector<std::string>{"notes.txt"});
    // Read at once: filed files are out of the inbox listing without waiting for a poll.
    EXPECT_EQ(BackendHarness::json(h.get("/api/watcher/status"))["incoming_files"].size(), 0u);
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["total_docs_processed"], 2);
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["incoming_queue_count"], 0);

    auto t = BackendHarness::json(h.postEmpty("/api/watcher/toggle"));
    EXPECT_EQ(t["active"], true);
    EXPECT_EQ(t["status"], "idle");
}

TEST(Watcher, DataFolderAsInboxIsRefusedAndNeverRead) {
    BackendHarness h(HarnessOptions::watching());
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    ASSERT_EQ(h.post("/api/watcher/directory", Json{{"incoming_dir", "."}})->status, 422);
    // A configuration saved before that check: the watcher takes nothing from the data folder.
    ASSERT_TRUE(h.fileNow(h.dropPdf("filed.pdf", {"filed"})).ok());
    Schema s = h.app->schemas().current();
    s.incomingDir = ".";
    h.app->schemas().save(s);
    h.app->watcher().inboxChanged();
    writeTextPdf((h.data() / "top.pdf").string(), {"top"});
    EXPECT_EQ(BackendHarness::json(h.postEmpty("/api/watcher/scan"))["processed"].size(), 0u);
    EXPECT_EQ(h.app->store().documents().size(), 1u);
    EXPECT_TRUE(fs::exists(h.data() / "top.pdf"));
    EXPECT_TRUE(fs::exists(h.archive() / "Lease" / "12_Oak_Road" / "filed.pdf"));
    bool said = false;
    for (const auto& l : h.app->store().recentLogs(100))
        said = said || (l.type == "ERROR" && l.message.find("data folder") != std::string::npos);
    EXPECT_TRUE(said);
}

TEST(EventHub, StuckClientNeverBlocksPublishing) {
    EventHub hub(10);
    auto stuck = hub.subscribe(); // never reads
    auto live = hub.subscribe();
    for (int i = 0; i < 1000; ++i) hub.publish("log", Json{{"message", std::to_string(i)}});
    auto frame = hub.next(*live, std::chrono::milliseconds(10));
    ASSERT_TRUE(frame);
    // Only the newest ten are kept for each client.
    EXPECT_NE(frame->find("\"990\""), std::string::npos);
    EXPECT_EQ(frame->find("\"989\""), std::string::npos);
    EXPECT_NE(frame->find("\"999\""), std::string::npos);
    EXPECT_EQ(stuck->dropped, 990u);
    hub.shutdown();
    EXPECT_FALSE(hub.next(*live, std::chrono::milliseconds(10)));
}

namespace {

struct PiecesCase {
    const char* name;
    int pieces;         // the PDF is appended in this many pieces, the file closed in between
    int written;        // how many of them are ever written
    int pauseMs;        // between pieces: longer than the stability window
    const char* status; // what the one document filed ends as
};

class WrittenInPieces : public testing::TestWithParam<PiecesCase> {};

} // namespace

// A program that appends to a PDF and closes it between appends: the file is filed once,
// whole, when it is complete; one that never completes goes to review once, after the
// waiting limit, as it is. Never a fragment, never a second copy.
TEST_P(WrittenInPieces, FiledOnceAndWhole) {
    const auto& c = GetParam();
    BackendHarness h(HarnessOptions::watching());
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    const std::string bytes = textPdfBytes({"a document a scanner writes piece by piece"});
    const fs::path path = h.inbox() / "scan.pdf";
    const size_t piece = bytes.size() / static_cast<size_t>(c.pieces);
    std::string written;
    for (int i = 0; i < c.written; ++i) {
        const size_t from = static_cast<size_t>(i) * piece;
        const size_t len = i + 1 == c.pieces ? bytes.size() - from : piece;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data() + from, len), static_cast<ssize_t>(len));
        ::close(fd);
        written.append(bytes, from, len);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    }
    ASSERT_TRUE(waitFor([&] { return !fs::exists(path) && !h.app->store().documents().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto docs = h.app->store().documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].status, c.status);
    EXPECT_EQ(readFile(h.app->pipeline().fileOf(docs[0])), written);
    EXPECT_EQ(filesBelow(h.archive()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenInPieces,
                         testing::Values(PiecesCase{"Completed", 8, 8, 300, "completed"},
                                         PiecesCase{"NeverCompleted", 8, 3, 300, "pending_review"}),
                         [](const testing::TestParamInfo<PiecesCase>& i) { return std::string(i.param.name); });

// A filing that failed (here: the archive cannot be written) is tried again by itself, with
// growing pauses, and the status says which file waits and why.
TEST(Watcher, FailedFilingIsRetriedAndSaidInTheStatus) {
    BackendHarness h(HarnessOptions::watching());
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::create_directories(h.archive());
    writeBytes((h.archive() / "Lease").string(), "a file where the folder should be");
    fs::path src = h.dropPdf("lease.pdf", {"waits for space"});
    Json waiting;
    ASSERT_TRUE(waitFor([&] {
        waiting = BackendHarness::json(h.get("/api/watcher/status"))["waiting_files"];
        return waiting.is_array() && !waiting.empty();
    }));
    EXPECT_EQ(waiting[0]["rel_path"], "lease.pdf");
    EXPECT_FALSE(waiting[0]["reason"].get<std::string>().empty());
    EXPECT_TRUE(fs::exists(src));
    // The cause goes away; the file is filed without being touched.
    fs::remove(h.archive() / "Lease");
    ASSERT_TRUE(waitFor([&] { return h.app->store().documents().size() == 1; }));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_TRUE(BackendHarness::json(h.get("/api/watcher/status"))["waiting_files"].empty());
    bool said = false;
    for (const auto& l : h.app->store().recentLogs(200))
        said = said || l.message.find("is waiting in the monitored folder") != std::string::npos;
    EXPECT_TRUE(said);
}
