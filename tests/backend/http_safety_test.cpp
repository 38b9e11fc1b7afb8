// The service under hostile requests: web pages cannot drive it, deeply nested bodies do
// not bring it down, and idle connections or many event streams never starve /api/health.
#include "backend_harness.h"
#include "test_config.h"

#include "http/http_util.h"
#include "ollama/ollama_platform.h"
#include "store/sqlite.h"
#include "util/hash.h"

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain TCP connection to the service, for what an ordinary client would never do.
class RawConnection {
public:
    // Opens a blocking loopback socket whose receive timeout turns a silent service into a return
    // from recv instead of a hang. For example, 3000 ms becomes {3 s, 0 µs} and 1500 ms becomes {1
    // s, 500000 µs}. A failed connect does not throw; it only leaves `connected` false, which the
    // tests assert on.
    explicit RawConnection(int port, int timeoutMs = 3000) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    // Skips the close when close() has already set the descriptor to -1, so the descriptor is
    // never closed twice.
    ~RawConnection() {
        if (_fd >= 0) ::close(_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // MSG_NOSIGNAL makes a send on a socket the service has already closed fail with an error
    // instead of raising SIGPIPE, which would end the whole test process. The result is true only
    // when the whole string went out in this single call.
    bool send(const std::string& s) {
        return ::send(_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // What arrives until `stop` is seen, the peer closes, or the timeout passes.
    std::string receiveUntil(const std::string& stop) {
        // Accumulates bytes across reads, because a response can arrive split over several recv
        // calls.
        std::string got;
        char buf[4096];
        // The stop text is searched in everything received so far, so a marker split across two
        // reads is still found.
        while (got.find(stop) == std::string::npos) {
            ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                // recv gives 0 on an orderly close and -1 on reset or on the receive timeout. Only
                // the first two count as the peer closing, which lets tests tell "the service cut
                // us" from "nothing came within the timeout".
                closedByPeer = n == 0 || errno == ECONNRESET;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    // Lets a test drop its side mid-request. The -1 keeps the destructor from closing the
    // descriptor again.
    void close() {
        ::close(_fd);
        _fd = -1;
    }
    // Set once by the constructor.
    bool connected = false;
    // Meaningful only after receiveUntil has returned early.
    bool closedByPeer = false;

private:
    // Stays -1 once close() has run.
    int _fd = -1;
};

// The Host header carries the real port, because the service refuses any other Host (see the web
// page test). Without a Connection header, HTTP/1.1 keeps the connection open for further
// requests.
std::string getRequest(int port, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Array brackets only, for example nested(3) is "[[[]]]", which is three levels.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// Each body is valid JSON apart from its depth, so the 413 can only come from the nesting check,
// and the detail must name the 64-level limit.
TEST(HttpSafety, DeeplyNestedBodiesAreRefusedAndTheServiceStaysUp) {
    BackendHarness h;
    // Deep enough to bring down a recursive parser, small enough for every route's body limit.
    const std::string deep = nested(30000);
    struct Case {
        const char* path;
        std::string body;
    };
    // One route gets the bare array as its whole body, so the depth check applies before any field
    // is looked at.
    for (const auto& c : std::vector<Case>{
             {"/api/feedback", R"({"text":"hi","telemetry":{"x":)" + deep + "}}"},
             {"/api/chat", R"({"query":"q","history":)" + deep + "}"},
             {"/api/triage/approve", R"({"filename":"a.pdf","metadata":{"x":)" + deep + "}}"},
             {"/api/route", R"({"filename":"a.pdf","metadata":{"x":)" + deep + "}}"},
             {"/api/schema", R"({"industry":"x","fields_to_extract":{"a":)" + deep + "}}"},
             {"/api/ollama/setup", deep},
         }) {
        auto r = h.client->Post(c.path, c.body, "application/json");
        // ASSERT rather than EXPECT: once the service is gone, the remaining cases cannot be
        // meaningful.
        ASSERT_TRUE(r) << c.path << ": no answer (the service went down)";
        EXPECT_EQ(r->status, 413) << c.path;
        EXPECT_NE(Json::parse(r->body)["detail"].get<std::string>().find("deeper than 64"), std::string::npos);
    }
    // At the limit (64 levels, counting the body and telemetry objects) it is an ordinary body.
    auto ok =
        h.client->Post("/api/feedback", R"({"text":"hi","telemetry":{"x":)" + nested(62) + "}}", "application/json");
    // The inner 62 levels plus the body and telemetry objects make exactly 64, so this is accepted
    // with 200 while one more level would be refused.
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
    // Health is still answered after all the refused bodies.
    EXPECT_EQ(h.get("/api/health")->status, 200);
}

// Only brackets outside strings count, and the result is the deepest nesting reached.
TEST(HttpSafety, JsonDepthCountsOnlyStructure) {
    struct Case {
        std::string text;
        size_t depth;
    };
    // {"a":[1,{"b":[]}]} goes object, array, object, array, giving 4. A bracket inside a string,
    // even after an escaped quote, adds nothing. In ["\\", [[]]] the escaped backslash does not
    // hide the closing quote, so [[]] counts and the total is 3. Stray closers at the start still
    // leave the two later openers counted, giving 2.
    for (const auto& c : std::vector<Case>{{"1", 0},
                                           {"{}", 1},
                                           {R"({"a":[1,{"b":[]}]})", 4},
                                           {R"(["[[[[", "\"[[["])", 1},
                                           {R"(["\\", [[]]])", 3},
                                           {"]]]][[", 2}}) {
        EXPECT_EQ(http::jsonDepth(c.text), c.depth) << c.text;
    }
    // With a limit of 64, a 1000-level input reports 65, one past the limit, rather than its full
    // depth.
    EXPECT_EQ(http::jsonDepth(nested(1000), 64), 65u);
}

// The case table checks the content type, the Host and the Origin. Anything but JSON gives 415. A
// Host that is not a loopback name with the service's own port gives 403. Any Origin header,
// including the service's own, gives 403.
TEST(HttpSafety, WebPagesCannotDriveTheService) {
    // No token: a backend started by hand, the case where nothing else stands in the way.
    BackendHarness h;
    const std::string port = std::to_string(h.app->port());
    const std::string dirBody = R"({"incoming_dir":"/tmp/elsewhere"})";
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string contentType;
        int status;
    };
    for (const auto& c : std::vector<Case>{
             {"simple cross-site form post", {}, "text/plain", 415},
             {"form encoded", {}, "application/x-www-form-urlencoded", 415},
             {"no content type", {}, "", 415},
             {"rebound host name", {{"Host", "evil.example:" + port}}, "application/json", 403},
             {"loopback on another port", {{"Host", "127.0.0.1:1"}}, "application/json", 403},
             {"host without port", {{"Host", "localhost"}}, "application/json", 403},
             {"browser origin", {{"Origin", "http://evil.example"}}, "application/json", 403},
             {"opaque origin", {{"Origin", "null"}}, "application/json", 403},
             {"own origin", {{"Origin", "http://127.0.0.1:" + port}}, "application/json", 403},
         }) {
        // Every refusal carries a non-empty detail.
        auto r = h.client->Post("/api/watcher/directory", c.headers, dirBody, c.contentType.c_str());
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_FALSE(Json::parse(r->body)["detail"].get<std::string>().empty()) << c.what;
    }
    // The folder is still the configured one, so none of the refused posts changed it.
    EXPECT_EQ(BackendHarness::json(h.get("/api/schema"))["incoming_dir"], "./Incoming");

    // What our own clients send still works.
    for (const std::string& host : {"127.0.0.1:" + port, "localhost:" + port, "LocalHost:" + port, "[::1]:" + port}) {
        // Accepted Host forms include a differently cased name and the bracketed IPv6 loopback
        // address, each with the service's port.
        auto r = h.client->Get("/api/health", {{"Host", host}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << host;
    }
    // Parameters after the media type, such as a charset, do not make JSON unacceptable.
    auto r = h.client->Post("/api/watcher/directory", dirBody, "application/json; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(h.postEmpty("/api/watcher/toggle")->status, 200); // no body, no content type needed
}

// Health must stay answerable with 200 idle connections and 50 open event streams.
TEST(HttpSafety, IdleConnectionsAndEventStreamsNeverStarveHealth) {
    BackendHarness h;
    const int port = h.app->port();
    std::vector<std::unique_ptr<RawConnection>> idle, streams;
    // These connect but never send anything.
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(idle.back()->connected);
    }
    for (int i = 0; i < 50; ++i) {
        streams.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(streams.back()->send(getRequest(port, "/api/events")));
    }
    // Waits for each stream's 200 head and first event, so all 50 streams are really held open
    // before health is asked.
    for (auto& s : streams) ASSERT_NE(s->receiveUntil("event: watcher_status").find("200 OK"), std::string::npos);
    // A separate client with 2 s limits makes a starved service fail the assertion instead of
    // hanging the test.
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(2, 0);
    c.set_read_timeout(2, 0);
    for (int i = 0; i < 5; ++i) {
        auto r = c.Get("/api/health");
        ASSERT_TRUE(r) << "no answer while 200 idle connections and 50 event streams are open";
        EXPECT_EQ(r->status, 200);
    }
}

// Fills the event hub to its maximum, one stream at a time, each confirmed before the next.
TEST(HttpSafety, EventStreamsAreBoundedAndAClosedOneIsNoticedAtOnce) {
    BackendHarness h;
    const int port = h.app->port();
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (size_t i = 0; i < EventHub::kMaxClients; ++i) {
        streams.push_back(std::make_unique<RawConnection>(port));
        streams.back()->send(getRequest(port, "/api/events"));
        ASSERT_NE(streams.back()->receiveUntil("event: watcher_status").find("200 OK"), std::string::npos) << i;
    }
    RawConnection extra(port);
    extra.send(getRequest(port, "/api/events"));
    // Reads up to the end of the JSON refusal body, which must be a 503 with a detail.
    std::string answer = extra.receiveUntil("}");
    EXPECT_NE(answer.find("503"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"detail\""), std::string::npos) << answer;
    // One reader goes away; its place is free again well before any keep-alive comment.
    streams.front()->close();
    // Polls the hub's own count. The freed place has to show within 2 s of the reader leaving.
    ASSERT_TRUE(
        waitFor([&] { return h.app->hub().clientCount() < EventHub::kMaxClients; }, std::chrono::milliseconds(2000)));
    RawConnection again(port);
    again.send(getRequest(port, "/api/events"));
    // The freed place is usable by a new stream.
    EXPECT_NE(again.receiveUntil("event: watcher_status").find("200 OK"), std::string::npos);
}

// Short timeouts make the cuts happen well inside the 3 s receive timeout of RawConnection.
TEST(HttpSafety, SilentAndSlowConnectionsAreCut) {
    TempDir dir;
    BackendConfig cfg = testConfig(dir.path);
    cfg.http.idle = std::chrono::milliseconds(300);
    cfg.http.head = std::chrono::milliseconds(600);
    cfg.http.request = std::chrono::milliseconds(600);
    BackendApp app(cfg);
    app.start();
    // This connection never sends a byte. closedByPeer shows the service closed it rather than the
    // read timing out.
    RawConnection silent(app.port());
    silent.receiveUntil("never");
    EXPECT_TRUE(silent.closedByPeer);

    // A request that trickles in a byte at a time is cut once its time is up.
    RawConnection slow(app.port());
    // Roughly 50 bytes sent 60 ms apart take about 3 s, far past the 600 ms head and request
    // limits.
    const std::string request = getRequest(app.port(), "/api/health");
    auto start = std::chrono::steady_clock::now();
    for (char ch : request) {
        // A failed send means the service has already closed the connection, so the loop stops
        // early.
        if (!slow.send(std::string(1, ch))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Caps the trickle at 3 s whatever happens.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) break;
    }
    std::string got = slow.receiveUntil("never");
    // No response may have been produced for the partial request.
    EXPECT_EQ(got.find("200 OK"), std::string::npos);
    EXPECT_TRUE(slow.closedByPeer);

    // A prompt client on the same service is served, and kept alive between requests.
    RawConnection prompt(app.port());
    // Three requests on one socket, each answered, show that keep-alive still works under the 300
    // ms idle limit. Each read stops at a key of the health body.
    for (int i = 0; i < 3; ++i) {
        prompt.send(getRequest(app.port(), "/api/health"));
        EXPECT_NE(prompt.receiveUntil("\"auth_required\"").find("200 OK"), std::string::npos);
    }
    app.stop();
}

// Every process entry of the status route is checked for the names shown. None may contain any of
// the four listed strings.
TEST(HttpSafety, LandingScreenNamesWhatReallyRuns) {
    BackendHarness h;
    auto p = BackendHarness::json(h.get("/api/system/status"))["processes"];
    EXPECT_EQ(p["api"]["name"], "Vellumar Engine");
    EXPECT_EQ(p["database"]["name"], "SQLite Store & Schema");
    EXPECT_EQ(p["vector_index"]["name"], "SQLite Full-Text Index");
    for (const auto& [id, entry] : p.items())
        for (const char* other : {"FastAPI", "ChromaDB", "ONNX", "watchfiles"})
            EXPECT_EQ(dumpJson(entry).find(other), std::string::npos) << id << " names " << other;
}

// The fake executable prints its environment and then a marker, so the log shows exactly what the
// child inherited.
TEST(HttpSafety, OllamaServeDoesNotInheritTheAccessToken) {
    TempDir dir;
    fs::path fake = dir.path / "ollama";
    writeBytes(fake.string(), "#!/bin/sh\nenv\necho END-OF-ENV\n");
    fs::permissions(fake, fs::perms::owner_all);
    fs::path log = dir.path / "serve.log";
    ::setenv("VELLUMAR_API_TOKEN", "secret-token-value", 1);
    auto spawned = ollama_platform::startServe(fake.string(), "127.0.0.1:11999", log.string());
    ::unsetenv("VELLUMAR_API_TOKEN");
    // The start reports errors as text. It must be empty.
    ASSERT_TRUE(spawned.error.empty()) << spawned.error;
    // Waiting for the marker means the whole environment has been written before it is searched.
    ASSERT_TRUE(waitFor([&] { return readFile(log).find("END-OF-ENV") != std::string::npos; }));
    std::string env = readFile(log);
    EXPECT_EQ(env.find("secret-token-value"), std::string::npos);
    // The listen address reaches the child through its environment, while the token set in this
    // process does not.
    EXPECT_NE(env.find("OLLAMA_HOST=127.0.0.1:11999"), std::string::npos);
    EXPECT_NE(env.find("PATH="), std::string::npos) << "the rest of the environment is passed on";
    // Waits for the child to exit, ignoring the result.
    waitFor([&] { return !ollama_platform::isRunning(spawned.pid); });
}

// The head announces a 4 MiB file but only about 256 KiB follow, so the request can never
// complete.
TEST(HttpSafety, AnUploadCutOffMidwayLeavesNothingStaged) {
    BackendHarness h;
    const fs::path staging = h.data() / ".vellumar" / "uploads";
    const std::string head = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.pdf\"\r\n"
                             "Content-Type: application/pdf\r\n\r\n";
    const std::string tail = "\r\n--B--\r\n";
    // Counted in Content-Length, yet never sent in full.
    const size_t pdfSize = 4 * 1024 * 1024;
    const std::string sent = "%PDF-1.4\n" + std::string(256 * 1024, 'x');

    RawConnection c(h.app->port());
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.send("POST /api/extract HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(h.app->port()) +
                       "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                       std::to_string(head.size() + pdfSize + tail.size()) + "\r\n\r\n" + head + sent));
    // What has arrived is on disk already (not held in memory) ...
    ASSERT_TRUE(waitFor([&] {
        auto files = filesBelow(staging);
        std::error_code ec;
        // More than 128 KiB in a single staged file means the body is written as it arrives. The
        // error_code keeps a file vanishing mid-check from throwing.
        return files.size() == 1 && fs::file_size(staging / files[0], ec) > 128 * 1024 && !ec;
    })) << "the upload was not written to the staging folder as it arrived";
    // ... and goes when the client is gone before the end.
    c.close();
    // Closing before the announced length is reached removes the partial file.
    EXPECT_TRUE(waitFor([&] { return filesBelow(staging).empty(); }));
    // The cut-off upload leaves the service serving.
    EXPECT_EQ(h.get("/api/health")->status, 200);
}

// Staged files are named by the SHA-256 hex of their bytes plus ".pdf", which is how the test
// finds them on disk.
TEST(HttpSafety, StagedUploadsNeverRoutedExpireAfterADay) {
    TempDir dir;
    BackendConfig cfg = testConfig(dir.path);
    fs::path staged, fresh;
    {
        BackendApp app(cfg);
        app.start();
        Json response;
        ASSERT_TRUE(app.pipeline().stageUpload("old.pdf", textPdfBytes({"old upload"})).ok());
        ASSERT_TRUE(app.pipeline().stageUpload("new.pdf", textPdfBytes({"new upload"})).ok());
        staged = app.paths().staging / (sha256Hex(textPdfBytes({"old upload"})) + ".pdf");
        fresh = app.paths().staging / (sha256Hex(textPdfBytes({"new upload"})) + ".pdf");
        ASSERT_TRUE(fs::exists(staged));
        app.stop();
    }
    {
        // With the service stopped, the old upload's record is backdated 25 hours, just past a
        // day.
        SqliteConnection db((dir.path / "knowledge_base.db").string(), false);
        db.exec("UPDATE uploads SET created_at = datetime('now', '-25 hours') WHERE original_name = 'old.pdf'");
    }
    // Checked right after start, so the expiry has run by the time start returns. The old file and
    // record are gone, while the fresh ones stay.
    BackendApp app(cfg);
    app.start();
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(app.store().uploadNamed("old.pdf"));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(app.store().uploadNamed("new.pdf"));
    app.stop();
}

// Answers given before the body was read say that the connection ends: a client that kept
// it for its next request would otherwise meet end-of-file.
TEST(HttpSafety, RefusalsBeforeTheBodyAnnounceTheClose) {
    // With a token required, each case is refused from its head alone, before the body is read.
    BackendHarness h(HarnessOptions::withToken("secret"));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(h.app->port()) + "\r\n";
    const std::string body = "{\"text\":\"hello\"}";
    struct Case {
        const char* name;
        std::string headers;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"no token", host + "Content-Type: application/json\r\n", " 401 "},
        {"web page", host + "X-Vellumar-Token: secret\r\nOrigin: http://evil\r\nContent-Type: application/json\r\n",
         " 403 "},
        {"not json", host + "X-Vellumar-Token: secret\r\nContent-Type: text/plain\r\n", " 415 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(h.app->port());
        ASSERT_TRUE(conn.connected);
        ASSERT_TRUE(conn.send("POST /api/feedback HTTP/1.1\r\n" + c.headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        // Reads only up to the blank line ending the response head.
        std::string reply = conn.receiveUntil("\r\n\r\n");
        EXPECT_NE(reply.find(c.status), std::string::npos) << reply;
        std::string head = reply;
        // Lowercased, so the header is found whatever case the service writes it in.
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_NE(head.find("connection: close"), std::string::npos) << reply;
    }
    // The library's client reads that and opens a new connection for the next request.
    httplib::Client c("127.0.0.1", h.app->port());
    // The first post lacks the token and gets 401. The health request after it must still be
    // answered on a fresh connection.
    c.set_keep_alive(true);
    EXPECT_EQ(c.Post("/api/feedback", body, "application/json")->status, 401);
    auto next = c.Get("/api/health");
    ASSERT_TRUE(next) << httplib::to_string(next.error());
    EXPECT_EQ(next->status, 200);
}

// The same upload routed by several requests at once is filed once; the others learn that it
// is no longer waiting (404), none fails inside.
TEST(HttpSafety, SimultaneousRoutesOfOneUploadFileItOnce) {
    // One staged upload is routed by ten concurrent requests.
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(60)));
    httplib::MultipartFormDataItems items = {
        {"file", textPdfBytes({"uploaded lease"}), "lease.pdf", "application/pdf"}};
    ASSERT_EQ(h.client->Post("/api/extract", items)->status, 200);
    std::vector<std::thread> threads;
    std::mutex mu;
    std::map<int, int> statuses;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", h.app->port());
            c.set_read_timeout(30, 0);
            auto r = c.Post("/api/route", dumpJson(Json{{"filename", "lease.pdf"}, {"metadata", leaseMetadata(90)}}),
                            "application/json");
            std::lock_guard lock(mu);
            // A request with no answer at all is counted under -1, so it shows up as neither 200
            // nor 404.
            ++statuses[r ? r->status : -1];
        });
    for (auto& t : threads) t.join();
    // Exactly one winner, nine 404s, one stored document and one archived file: no duplicates, and
    // no 500 or -1.
    EXPECT_EQ(statuses[200], 1);
    EXPECT_EQ(statuses[404], 9);
    EXPECT_EQ(h.app->store().documents().size(), 1u);
    EXPECT_EQ(filesBelow(h.archive()), std::vector<std::string>{"Lease/12_Oak_Road/lease.pdf"});
}

// Changing the monitored folder changes only that: a schema saved while the change is under
// way keeps its fields.
TEST(SchemaStore, UpdateIsOneStepUnderTheLock) {
    // The other thread's save starts while update still holds the lock. The 200 ms sleep gives it
    // time to block, so it lands after update and its industry survives.
    BackendHarness h;
    std::thread other;
    h.app->schemas().update([&](Schema& s) {
        other = std::thread([&] {
            Schema saved = h.app->schemas().current();
            saved.industry = "Saved meanwhile";
            h.app->schemas().save(saved);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the save waits, not overwritten
        s.incomingDir = "./Elsewhere";
    });
    other.join();
    EXPECT_EQ(h.app->schemas().current().industry, "Saved meanwhile");
    // The route changes the folder and nothing else.
    Schema s = h.app->schemas().current();
    // A folder structure saved beforehand must survive the directory route.
    s.folderStructure = "{document_type}/{date}";
    h.app->schemas().save(s);
    auto r = h.post("/api/watcher/directory", Json{{"incoming_dir", "./Inbox2"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(h.app->schemas().current().folderStructure, "{document_type}/{date}");
    EXPECT_EQ(h.app->schemas().current().industry, "Saved meanwhile");
    EXPECT_EQ(h.app->schemas().current().incomingDir, "./Inbox2");
}

// Each route takes the body its content needs and refuses a larger one from its head alone
// (413, before reading a byte of it), so memory is bounded by the request, not the sender.
TEST(HttpSafety, BodiesBeyondTheirRouteLimitAreRefusedUnread) {
    // Each case sends only a head and four body bytes. The refusal has to come from the
    // Content-Length, or with chunked encoding from the missing length (411), without waiting for
    // the rest.
    BackendHarness h;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(h.app->port()) + "\r\n";
    struct Case {
        const char* method;
        const char* path;
        const char* headers;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"POST", "/api/chat", "Content-Length: 62914560\r\n", " 413 "},
        {"POST", "/api/feedback", "Content-Length: 524288000\r\n", " 413 "},
        {"POST", "/api/schema", "Content-Length: 5000000\r\n", " 413 "},
        {"POST", "/api/watcher/directory", "Content-Length: 1000000\r\n", " 413 "},
        {"POST", "/api/chat", "Transfer-Encoding: chunked\r\n", " 411 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.headers);
        RawConnection conn(h.app->port());
        ASSERT_TRUE(conn.connected);
        // Only the head and the start of the body: the answer must not wait for the rest.
        ASSERT_TRUE(conn.send(std::string(c.method) + " " + c.path + " HTTP/1.1\r\n" + host +
                              "Content-Type: application/json\r\n" + c.headers + "\r\n[[[["));
        // Stops at the end of the JSON refusal body.
        std::string reply = conn.receiveUntil("}");
        EXPECT_NE(reply.find(c.status), std::string::npos) << reply;
        EXPECT_NE(reply.find("\"detail\""), std::string::npos) << reply;
    }
    // Within its limit a body is taken as before.
    auto ok = h.post("/api/feedback", Json{{"text", std::string(20000, 'a')}, {"os", "linux"}, {"route", "/"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
}

// The PDF of a document waiting in review is sent from the disk, whole or a range of it.
TEST(HttpSafety, ReviewPdfIsStreamedWithRanges) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(40)));
    // With this metadata the filed PDF waits in manual review, and its bytes there are what the
    // route must return.
    ASSERT_TRUE(h.fileNow(h.dropPdf("view.pdf", {"a document to look at", "its second page"})).ok());
    const std::string bytes = readFile(h.manualReview() / "view.pdf");
    auto whole = h.get("/api/triage/pdf/view.pdf");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, bytes);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/pdf");
    // The range is inclusive at both ends, so bytes 10 to 99 are 90 bytes, matched by substr(10,
    // 90) with status 206.
    auto part = h.client->Get("/api/triage/pdf/view.pdf", {{"Range", "bytes=10-99"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, bytes.substr(10, 90));
}

// Connections that send their request head a byte at a time hold no thread: with far more of
// them than there are threads, health answers at once, and each is cut when its head time
// is up.
TEST(HttpSafety, SlowHeadSendersNeverStarveHealth) {
    TempDir dir;
    BackendConfig cfg = testConfig(dir.path);
    // Only 4 threads, against 40 slow connections.
    cfg.http.maxThreads = 4;
    cfg.http.head = std::chrono::milliseconds(1500);
    BackendApp app(cfg);
    app.start();
    const std::string head = "GET /api/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        // A 4 s receive timeout outlasts the 1.5 s head time, so closedByPeer really reflects the
        // cut.
        slow.push_back(std::make_unique<RawConnection>(app.port(), 4000));
        // Only the first 10 bytes of the request line go out at first.
        ASSERT_TRUE(slow.back()->send(head.substr(0, 10)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    httplib::Client c("127.0.0.1", app.port());
    c.set_connection_timeout(1, 0);
    c.set_read_timeout(1, 0);
    for (int i = 0; i < 5; ++i) {
        // Each round adds one more byte to every connection, bytes 10 to 14 over the five rounds,
        // so none is idle while health must answer within 500 ms.
        for (auto& s : slow) s->send(head.substr(10 + static_cast<size_t>(i), 1));
        auto t0 = std::chrono::steady_clock::now();
        auto r = c.Get("/api/health");
        ASSERT_TRUE(r) << "no answer while 40 connections send their head slowly";
        EXPECT_EQ(r->status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    }
    // The heads never reach their blank line, so each connection must be closed by the service
    // once its 1.5 s head time is up.
    for (auto& s : slow) {
        s->receiveUntil("never");
        EXPECT_TRUE(s->closedByPeer);
    }
    app.stop();
}
