// Nothing waits behind the model: only moving a file and committing it is serialised.
#include "backend_harness.h"
#include "fake_ollama.h"
#include "ollama/ollama_runtime.h"

#include <condition_variable>
#include <future>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

// Extraction that stops, for the files it is told to hold, until the gate opens: stands for
// a model that takes minutes.
class GatedExtractor final : public MetadataExtractor {
public:
    GatedExtractor(Json metadata, std::set<std::string> held)
        : _metadata(std::move(metadata)), _held(std::move(held)) {}
    ~GatedExtractor() override { open(); }

    Extraction extract(const nlohmann::ordered_json&, const std::vector<PageText>&, const std::string& name) override {
        std::unique_lock lock(_mu);
        _entered.insert(name);
        _cv.notify_all();
        if (_held.count(name) || _held.count("*")) _cv.wait(lock, [&] { return _open; });
        Extraction e;
        e.metadata = _metadata;
        e.engine = "fake";
        return e;
    }
    void open() {
        std::lock_guard lock(_mu);
        _open = true;
        _cv.notify_all();
    }
    bool waitEntered(size_t n) {
        std::unique_lock lock(_mu);
        return _cv.wait_for(lock, 10s, [&] { return _entered.size() >= n; });
    }

private:
    Json _metadata;
    std::set<std::string> _held;
    std::mutex _mu;
    std::condition_variable _cv;
    std::set<std::string> _entered;
    bool _open = false;
};

// Opens a gate when the test leaves, also on a failed assertion, so nothing hangs.
struct OpenOnExit {
    std::function<void()> open;
    ~OpenOnExit() { open(); }
};

enum class SlowStep { Reprocess, InboxFiling, Embedding };

std::string slowStepName(const testing::TestParamInfo<SlowStep>& info) {
    switch (info.param) {
    case SlowStep::Reprocess: return "Reprocess";
    case SlowStep::InboxFiling: return "InboxFiling";
    case SlowStep::Embedding: return "Embedding";
    }
    return "Unknown";
}

class ReviewWhileBusy : public testing::TestWithParam<SlowStep> {};

} // namespace

// Approve, reject and delete answer while another document is with the model (re-processed
// or filed from the inbox) or being embedded for search.
TEST_P(ReviewWhileBusy, ApproveRejectAndDeleteDoNotWait) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(40)));
    for (const char* n : {"approve.pdf", "reject.pdf", "delete.pdf", "busy.pdf"})
        ASSERT_TRUE(h.fileNow(h.dropPdf(n, {std::string("text of ") + n})).ok());
    std::map<std::string, int64_t> ids;
    for (const auto& d : h.app->store().documents()) ids[d.originalName] = d.id;

    auto gate = std::make_shared<GatedExtractor>(leaseMetadata(40), std::set<std::string>{"*"});
    std::mutex hookMu;
    std::condition_variable hookCv;
    bool hookEntered = false, hookOpen = false;
    OpenOnExit release{[&] {
        gate->open();
        std::lock_guard lock(hookMu);
        hookOpen = true;
        hookCv.notify_all();
    }};
    std::future<bool> slow;
    switch (GetParam()) {
    case SlowStep::Reprocess:
        h.useExtractor(gate);
        slow = std::async(std::launch::async, [&] {
            httplib::Client c("127.0.0.1", h.app->port());
            c.set_read_timeout(30, 0);
            auto r =
                c.Post(("/api/documents/" + std::to_string(ids["busy.pdf"]) + "/reprocess").c_str(), "", "text/plain");
            return r && r->status == 200;
        });
        ASSERT_TRUE(gate->waitEntered(1));
        break;
    case SlowStep::InboxFiling: {
        h.useExtractor(gate);
        fs::path p = h.dropPdf("incoming.pdf", {"another document"});
        slow = std::async(std::launch::async, [&h, p] { return h.fileNow(p).ok(); });
        ASSERT_TRUE(gate->waitEntered(1));
        break;
    }
    case SlowStep::Embedding: {
        h.app->pipeline().setPagesIndexedHook([&](int64_t, const PdfText&) {
            std::unique_lock lock(hookMu);
            hookEntered = true;
            hookCv.notify_all();
            hookCv.wait(lock, [&] { return hookOpen; });
        });
        fs::path p = h.dropPdf("incoming.pdf", {"another document"});
        slow = std::async(std::launch::async, [&h, p] { return h.fileNow(p).ok(); });
        std::unique_lock lock(hookMu);
        ASSERT_TRUE(hookCv.wait_for(lock, 10s, [&] { return hookEntered; }));
        break;
    }
    }

    auto answered = [&](std::function<httplib::Result(httplib::Client&)> call) {
        auto f = std::async(std::launch::async, [&h, call] {
            httplib::Client c("127.0.0.1", h.app->port());
            c.set_read_timeout(30, 0);
            auto r = call(c);
            return r ? r->status : -1;
        });
        if (f.wait_for(5s) != std::future_status::ready) {
            release.open(); // let it finish before saying so
            return -2;
        }
        return f.get();
    };
    EXPECT_EQ(answered([](httplib::Client& c) {
                  return c.Post("/api/triage/approve",
                                dumpJson(Json{{"filename", "approve.pdf"}, {"metadata", leaseMetadata(95)}}),
                                "application/json");
              }),
              200);
    EXPECT_EQ(answered([](httplib::Client& c) { return c.Delete("/api/triage/reject/reject.pdf"); }), 200);
    const std::string del = "/api/documents/" + std::to_string(ids["delete.pdf"]) + "?delete_file=true";
    EXPECT_EQ(answered([&](httplib::Client& c) { return c.Delete(del.c_str()); }), 200);

    release.open();
    ASSERT_EQ(slow.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(slow.get());
}

INSTANTIATE_TEST_SUITE_P(SlowSteps, ReviewWhileBusy,
                         testing::Values(SlowStep::Reprocess, SlowStep::InboxFiling, SlowStep::Embedding),
                         slowStepName);

// A document deleted while it was re-processed stays deleted: no row and no page text come
// back when the late reading ends.
TEST(ReviewWhileBusy, DeletedDuringReprocessStaysDeleted) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(40)));
    ASSERT_TRUE(h.fileNow(h.dropPdf("gone.pdf", {"rent roll for the quarter"})).ok());
    const int64_t id = h.app->store().documents().front().id;
    auto gate = std::make_shared<GatedExtractor>(leaseMetadata(95), std::set<std::string>{"*"});
    OpenOnExit release{[&] { gate->open(); }};
    h.useExtractor(gate);
    auto slow = std::async(std::launch::async, [&] {
        return h.post("/api/documents/" + std::to_string(id) + "/reprocess", Json::object());
    });
    ASSERT_TRUE(gate->waitEntered(1));
    httplib::Client c("127.0.0.1", h.app->port());
    auto r = c.Delete(("/api/documents/" + std::to_string(id) + "?delete_file=true").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    release.open();
    auto late = slow.get();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 404) << late->body;
    EXPECT_TRUE(h.app->store().documents().empty());
    EXPECT_EQ(h.app->store().pageCount(), 0);
    EXPECT_TRUE(filesBelow(h.archive()).empty());
}

// The watcher reads several files at once, but commits them in the order it took them, and
// a copy of the same content read at the same time is still known as a duplicate.
TEST(ParallelFiling, ReadsTogetherCommitsInOrder) {
    HarnessOptions o = HarnessOptions::watching();
    o.workers = 2;
    o.stable = 300ms;
    BackendHarness h(o);
    h.app->watcher().setActive(false);
    auto gate = std::make_shared<GatedExtractor>(leaseMetadata(90), std::set<std::string>{"a.pdf"});
    OpenOnExit release{[&] { gate->open(); }};
    h.useExtractor(gate);
    h.dropPdf("a.pdf", {"the same lease"});
    h.dropPdf("b.pdf", {"the same lease"});
    ASSERT_TRUE(waitFor([&] { return h.app->watcher().inbox().size() == 2; }));
    h.app->watcher().setActive(true);
    // Both are being read, the first one still with the model...
    ASSERT_TRUE(gate->waitEntered(2));
    std::this_thread::sleep_for(300ms);
    // ...and the second, read already, waits for its turn.
    EXPECT_TRUE(h.app->store().documents().empty());
    release.open();
    ASSERT_TRUE(waitFor([&] { return h.app->store().documents().size() == 2; }));
    auto docs = h.app->store().documents(); // newest first
    EXPECT_EQ(docs[1].originalName, "a.pdf");
    EXPECT_EQ(docs[0].originalName, "b.pdf");
    EXPECT_LT(docs[1].filedSeq.value_or(0), docs[0].filedSeq.value_or(0));
    EXPECT_FALSE(docs[1].duplicateOf.has_value());
    EXPECT_EQ(docs[0].duplicateOf, docs[1].id);
}

namespace {

// A server that takes connections and never answers: a remote model host that hangs.
class SilentServer {
public:
    SilentServer() {
        _server.Get("/.*", [this](const httplib::Request&, httplib::Response&) {
            std::unique_lock lock(_mu);
            ++_waiting;
            _cv.notify_all();
            _cv.wait(lock, [&] { return _stop; });
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~SilentServer() {
        {
            std::lock_guard lock(_mu);
            _stop = true;
            _cv.notify_all();
        }
        _server.stop();
        _thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    bool waitForCaller() {
        std::unique_lock lock(_mu);
        return _cv.wait_for(lock, 10s, [&] { return _waiting > 0; });
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mu;
    std::condition_variable _cv;
    int _waiting = 0;
    bool _stop = false;
};

} // namespace

// While the model host hangs on a question, the address can be changed and the new host's
// models are known at once; the hung answer, when it comes, is not taken for the new host.
TEST(ModelSnapshot, HungHostBlocksNeitherAddressChangeNorOthers) {
    SilentServer silent;
    FakeOllama fake;
    fake.setModels({{"llama3.1:latest"}});
    fake.start();
    OllamaRuntime::Options opt;
    opt.cacheFor = 60s;
    OllamaRuntime runtime(OllamaClient(silent.url()), opt);
    auto hung = std::async(std::launch::async, [&] { return runtime.snapshot(); });
    ASSERT_TRUE(silent.waitForCaller());

    auto quick = std::async(std::launch::async, [&] {
        runtime.setClient(OllamaClient(fake.url()));
        return runtime.snapshot();
    });
    ASSERT_EQ(quick.wait_for(1s), std::future_status::ready);
    EXPECT_NE(hung.wait_for(0s), std::future_status::ready); // the old question is still open
    auto sel = quick.get();
    EXPECT_TRUE(sel.online);
    EXPECT_EQ(sel.chatModel, "llama3.1:latest");

    EXPECT_FALSE(hung.get().online);
    EXPECT_TRUE(runtime.snapshot().online); // the new host's answer stayed
}
