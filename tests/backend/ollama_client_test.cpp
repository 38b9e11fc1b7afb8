/*
 * Exercises OllamaClient against a FakeOllama HTTP server on loopback: version, tag listing,
 * generate, chat and embed requests, how failures map onto OllamaError kinds, prompt-sized
 * time-outs and streamed model pulls. Before each test the fixture starts the fake with three
 * models of different capabilities. OllamaRuntime is then checked for how it picks chat, vision
 * and embedding models from those. Requests the client sent are read back with requestsTo, so
 * tests assert both on the reply and on the JSON body that went out. A last test covers
 * isLoopbackHttpUrl.
 */
#include "fake_ollama.h"
#include "ollama/ollama_client.h"
#include "ollama/ollama_runtime.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A loopback port with nothing listening on it.
int closedPort() {
    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads the
    // chosen port back. listen is never called, so a connection to that port is refused, which
    // gives the Unreachable case without hard-coding a port number.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound but never listening, then released
    // ntohs turns the port from network byte order into a host integer.
    return ntohs(addr.sin_port);
}

class OllamaClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One model per capability mix: tools, vision, and embedding only. The runtime test below
        // depends on exactly these capability lists; sizes are in bytes.
        fake.setModels({{"llama3.1:latest", 4'700'000'000, "llama", {"completion", "tools"}},
                        {"gemma3:4b", 3'300'000'000, "gemma3", {"completion", "vision"}},
                        {"nomic-embed-text:latest", 274'000'000, "nomic-bert", {"embedding"}}});
        fake.start();
    }
    FakeOllama fake;
};

} // namespace

TEST_F(OllamaClientTest, GenerateSendsSchemaFormatWithoutStreamingAndReturnsText) {
    OllamaClient client(fake.url());
    EXPECT_EQ(client.version(), std::optional<std::string>("0.6.5"));
    const auto tags = client.tags();
    ASSERT_EQ(tags.size(), 3u);
    // tags keeps the order the server lists models in, so index 1 is the second model set up
    // above.
    EXPECT_EQ(tags[1].name, "gemma3:4b");
    EXPECT_EQ(tags[1].size, 3'300'000'000);

    fake.queueReply(FakeOllama::Reply::ok(R"({"a":"b"})"));
    const json schema{{"type", "object"}, {"properties", {{"a", {{"type", "string"}}}}}};
    // Arguments: model, prompt, format schema, options, time-out and system prompt. The result is
    // the model's raw response text, not parsed JSON.
    EXPECT_EQ(client.generate("llama3.1:latest", "hello", schema, {}, 10s, "sys"), R"({"a":"b"})");
    const auto sent = fake.requestsTo("/api/generate").at(0).body;
    EXPECT_EQ(sent["model"], "llama3.1:latest");
    EXPECT_EQ(sent["prompt"], "hello");
    EXPECT_EQ(sent["system"], "sys");
    // stream is false, so the client waits for one complete reply instead of reading chunks.
    EXPECT_EQ(sent["stream"], false);
    EXPECT_EQ(sent["format"], schema);

    fake.queueReply(FakeOllama::Reply::ok("Hi there"));
    // Messages are (role, content) pairs, sent in the order given.
    EXPECT_EQ(client.chat("gemma3:4b", {{"system", "s"}, {"user", "q"}}), "Hi there");
    const auto chatSent = fake.requestsTo("/api/chat").at(0).body;
    EXPECT_EQ(chatSent["messages"].size(), 2u);
    EXPECT_EQ(chatSent["messages"][1]["content"], "q");

    // embed returns one vector per input, in input order. The fake derives each vector
    // deterministically from its text, 16 values here, which is why exact equality can be checked.
    const auto vectors = client.embed("nomic-embed-text:latest", {"rent invoice", "lease"});
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0], FakeOllama::embeddingFor("rent invoice", 16));
}

TEST_F(OllamaClientTest, FailuresBecomeTypedErrorsWithClearMessages) {
    // A refused connection makes version() return empty rather than throw, while generate throws
    // with kind Unreachable.
    OllamaClient absent("http://127.0.0.1:" + std::to_string(closedPort()));
    EXPECT_FALSE(absent.version().has_value());
    try {
        absent.generate("llama3.1", "x", nullptr, {}, 5s);
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_EQ(e.kind(), OllamaError::Kind::Unreachable);
        EXPECT_NE(std::string(e.what()).find("not reachable"), std::string::npos);
    }

    OllamaClient client(fake.url());
    try {
        // The fake has no model "mistral", so the reply maps to ModelMissing, and the message
        // quotes the name.
        client.generate("mistral", "x", nullptr, {}, 5s);
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_EQ(e.kind(), OllamaError::Kind::ModelMissing);
        EXPECT_NE(std::string(e.what()).find("'mistral' is not installed"), std::string::npos);
    }

    // An HTTP 500 carrying an Ollama error body becomes Kind::Http, and the server's own error
    // text is kept in the message.
    fake.queueReply(FakeOllama::Reply::raw(500, R"({"error":"llama runner process has terminated"})"));
    try {
        client.chat("gemma3:4b", {{"user", "q"}}, nullptr, 5s);
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_EQ(e.kind(), OllamaError::Kind::Http);
        EXPECT_NE(std::string(e.what()).find("llama runner process has terminated"), std::string::npos);
    }

    // A hung model: the call gives up after its time-out instead of blocking the caller.
    fake.queueReply(FakeOllama::Reply::ok("late", 5000ms));
    try {
        // The reply is delayed 5000 ms against a 1 s time-out, so the call must end with Timeout
        // well before the reply arrives.
        client.generate("gemma3:4b", "x", nullptr, {}, 1s);
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_EQ(e.kind(), OllamaError::Kind::Timeout);
    }
}

TEST_F(OllamaClientTest, TimeoutGrowsWithThePromptUpToACap) {
    EXPECT_LT(OllamaClient::timeoutForPrompt(100), OllamaClient::timeoutForPrompt(20000));
    // A huge argument hits the cap of exactly 600 seconds.
    EXPECT_EQ(OllamaClient::timeoutForPrompt(100'000'000), std::chrono::seconds(600));
}

TEST_F(OllamaClientTest, PullReportsSummedByteProgressAndErrors) {
    OllamaClient client(fake.url());
    // Layer sizes of 4000 and 1000 bytes; the final progress must sum them to 5000. The empty last
    // field means the pull succeeds.
    fake.setPullScript({{4000, 1000}, 4, 0ms, ""});
    std::vector<PullProgress> seen;
    // Returning true keeps the pull going; every update is recorded.
    client.pull("llama3.2:1b", [&](const PullProgress& p) {
        seen.push_back(p);
        return true;
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().status, "pulling manifest");
    // completedBytes must never decrease from one update to the next.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].completedBytes, seen[i - 1].completedBytes);
    }
    EXPECT_EQ(seen.back().status, "success");
    EXPECT_EQ(seen.back().completedBytes, 5000);
    EXPECT_EQ(seen.back().totalBytes, 5000);
    EXPECT_EQ(fake.requestsTo("/api/pull").at(0).body["model"], "llama3.2:1b");
    bool listed = false;
    // After a successful pull the model shows up in tags.
    for (const auto& t : client.tags()) listed = listed || t.name == "llama3.2:1b";
    EXPECT_TRUE(listed);

    // A non-empty error text in the script makes pull throw, with the server's text in the
    // message.
    fake.setPullScript({{4000, 1000}, 2, 0ms, "max retries exceeded: connection reset"});
    try {
        client.pull("llama3.1", [](const PullProgress&) { return true; });
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_NE(std::string(e.what()).find("connection reset"), std::string::npos);
    }
    try {
        client.pull("missing-model", [](const PullProgress&) { return true; });
        FAIL() << "no error";
    } catch (const OllamaError& e) {
        EXPECT_EQ(e.kind(), OllamaError::Kind::ModelMissing);
    }
    // Cancelling from the progress callback stops the pull.
    fake.setPullScript({{4000}, 50, 0ms, ""});
    // The callback returns true only while completedBytes is 0. The first update with bytes
    // therefore returns false, and pull throws OllamaError instead of returning normally.
    EXPECT_THROW(client.pull("llama3.1", [](const PullProgress& p) { return p.completedBytes == 0; }), OllamaError);
}

TEST_F(OllamaClientTest, RuntimePicksChatVisionAndEmbeddingModels) {
    // Only gemma3 lists vision and only nomic lists embedding, so each has one candidate for its
    // role.
    OllamaRuntime runtime(OllamaClient(fake.url()), OllamaRuntime::Options{});
    auto sel = runtime.snapshot();
    EXPECT_TRUE(sel.online);
    EXPECT_EQ(sel.chatModel, std::optional<std::string>("llama3.1:latest"));
    EXPECT_EQ(sel.visionModel, std::optional<std::string>("gemma3:4b"));
    EXPECT_EQ(sel.embeddingModel, std::optional<std::string>("nomic-embed-text:latest"));
    EXPECT_EQ(sel.available.size(), 3u);

    // Only an embedding model: no chat model to use.
    fake.setModels({{"nomic-embed-text:latest", 1, "nomic-bert", {"embedding"}}});
    // true is passed right after the fake's models changed, so this snapshot reflects the new
    // list. An embedding-only list yields neither a chat nor a vision model.
    sel = runtime.snapshot(true);
    EXPECT_FALSE(sel.chatModel.has_value());
    EXPECT_FALSE(sel.visionModel.has_value());

    fake.stop();
    // Once the server is stopped the snapshot reports offline and an empty available list.
    sel = runtime.snapshot(true);
    EXPECT_FALSE(sel.online);
    EXPECT_TRUE(sel.available.empty());
}

TEST(OllamaUrl, OnlyLoopbackAddressesAreAccepted) {
    EXPECT_TRUE(isLoopbackHttpUrl("http://127.0.0.1:11434"));
    EXPECT_TRUE(isLoopbackHttpUrl("http://localhost:11434"));
    EXPECT_FALSE(isLoopbackHttpUrl("http://localhost.example.com:11434"));
    EXPECT_FALSE(isLoopbackHttpUrl("http://10.0.0.2:11434"));
    EXPECT_FALSE(isLoopbackHttpUrl("https://127.0.0.1:11434"));
}
