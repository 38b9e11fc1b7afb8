/*
 * Drives OllamaSetup, the background job that can install Ollama, start it and pull models,
 * together with the status bodies built from it. Each setup gets an OllamaRuntime whose cacheFor
 * is zero, so every status read asks the server again. findBinary is injected, so each test
 * decides whether an Ollama binary is present: none, or the built fake_ollama executable. startJob
 * returns the first status or an error kind, and follow then polls status() until running is no
 * longer true. Tests cover byte progress, refusal of a concurrent job, failure phases, input
 * validation, starting and stopping a local server, and the processEntry and modelsBody JSON.
 */
#include "fake_ollama.h"
#include "ollama/ollama_setup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Same as the bind-to-port-0 trick: the port is free once closed. It is later either left empty or
// used by a server that setup itself starts.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::shared_ptr<OllamaRuntime> runtimeFor(const std::string& url) {
    OllamaRuntime::Options o;
    // With no caching, online state and model lists change as soon as the server does.
    o.cacheFor = 0ms;
    return std::make_shared<OllamaRuntime>(OllamaClient(url), o);
}

OllamaSetup::Options noBinary() {
    OllamaSetup::Options o;
    // A finder that returns nothing, i.e. no Ollama binary on this machine.
    o.findBinary = [] { return std::optional<std::string>(); };
    return o;
}

// Polls the job until it ends, keeping every status seen.
std::vector<ordered_json> follow(OllamaSetup& setup) {
    std::vector<ordered_json> seen;
    // Gives up after 60 s. Otherwise it stops at the first status whose running is not true, so
    // back() is the job's final state.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        seen.push_back(setup.status());
        if (seen.back()["running"] != true) break;
        std::this_thread::sleep_for(5ms);
    }
    return seen;
}

} // namespace

TEST(OllamaSetup, JobPullsModelsWithByteProgressAndRefusesASecondJob) {
    FakeOllama fake;
    // Two layers, 3000 and 2000 bytes, with 15 ms steps, so the 5 ms polling can catch partial
    // progress.
    fake.setPullScript({{3000, 2000}, 5, 15ms, ""});
    fake.start();
    OllamaSetup setup(runtimeFor(fake.url()), noBinary());

    // Install and start are requested, but the fake is already online, so the job goes straight to
    // pulling_model.
    const auto started =
        setup.startJob(json{{"install_ollama", true}, {"start_ollama", true}, {"models", {"llama3.1"}}});
    ASSERT_TRUE(started.ok());
    EXPECT_EQ((*started)["phase"], "pulling_model");
    EXPECT_EQ((*started)["running"], true);
    // A second job while one runs is refused with Conflict.
    EXPECT_EQ(setup.startJob(json{{"models", {"gemma3:4b"}}}).kind(), ErrorKind::Conflict);

    const auto seen = follow(setup);
    bool sawPartial = false;
    for (const auto& s : seen) {
        // Only statuses with progress strictly between 0 and 1 while running count as partial.
        if (s["running"] == true && s["phase"] == "pulling_model" && s["progress"].is_number() &&
            s["progress"].get<double>() > 0 && s["progress"].get<double>() < 1) {
            sawPartial = true;
            EXPECT_EQ(s["model"], "llama3.1");
            // Layers are counted as Ollama announces them, so the total grows from 3000 to 5000.
            EXPECT_GE(s["total_bytes"].get<long long>(), 3000);
            EXPECT_GT(s["completed_bytes"].get<long long>(), 0);
            EXPECT_LE(s["completed_bytes"].get<long long>(), s["total_bytes"].get<long long>());
        }
    }
    EXPECT_TRUE(sawPartial);
    const auto& last = seen.back();
    EXPECT_EQ(last["running"], false);
    EXPECT_EQ(last["phase"], "completed");
    // The final status is complete: full progress, all bytes, no error, and the pulled model
    // active and listed.
    EXPECT_EQ(last["progress"], 1.0);
    EXPECT_EQ(last["completed_bytes"], 5000);
    EXPECT_TRUE(last["error"].is_null());
    EXPECT_EQ(last["status_text"], "Ollama is ready with llama3.1.");
    EXPECT_EQ(last["active_model"], "llama3.1");
    EXPECT_EQ(last["available_models"], json::array({"llama3.1"}));
    EXPECT_EQ(last["ollama_online"], true);
    EXPECT_EQ(last["ollama_installed"], true);

    // A model already installed is not pulled again.
    fake.clearRequests();
    ASSERT_EQ(setup.startJob(json{{"models", {"llama3.1"}}}).kind(), ErrorKind::None);
    EXPECT_EQ(follow(setup).back()["phase"], "completed");
    EXPECT_TRUE(fake.requestsTo("/api/pull").empty());
}

TEST(OllamaSetup, FailuresEndInPhaseErrorWithAMessage) {
    FakeOllama fake;
    // The pull fails after its steps with this text, which must end up in the job's error.
    fake.setPullScript({{3000}, 2, 0ms, "max retries exceeded"});
    fake.start();
    OllamaSetup setup(runtimeFor(fake.url()), noBinary());
    ASSERT_EQ(setup.startJob(json{{"models", {"llama3.1"}}}).kind(), ErrorKind::None);
    auto last = follow(setup).back();
    EXPECT_EQ(last["phase"], "error");
    EXPECT_EQ(last["running"], false);
    EXPECT_NE(last["error"].get<std::string>().find("max retries exceeded"), std::string::npos);
    // processEntry embeds the job status under setup_job, so the failure also shows in the process
    // list.
    EXPECT_EQ(setup.processEntry()["setup_job"]["phase"], "error");

    // No Ollama anywhere on Linux: it cannot be installed for the user; say how to do it.
    OllamaSetup absent(runtimeFor("http://127.0.0.1:" + std::to_string(freePort())), noBinary());
    const auto started =
        absent.startJob(json{{"install_ollama", true}, {"start_ollama", true}, {"models", json::array()}});
    ASSERT_TRUE(started.ok());
    EXPECT_EQ((*started)["phase"], "installing_ollama");
    last = follow(absent).back();
    EXPECT_EQ(last["phase"], "error");
    EXPECT_NE(last["error"].get<std::string>().find("Install it by hand"), std::string::npos);
    // Neither a binary nor a running server exists, so Ollama is reported as not installed.
    EXPECT_EQ(last["ollama_installed"], false);
}

TEST(OllamaSetup, BadRequestsAreRefused) {
    FakeOllama fake;
    fake.start();
    OllamaSetup setup(runtimeFor(fake.url()), noBinary());
    // Rejected bodies: shell metacharacters and a path-traversal name, models given as a string,
    // install_ollama not a boolean, and an array instead of an object. Each gets Invalid, and no
    // job starts.
    for (const auto& body : {json{{"models", {"llama3.1; rm -rf ~"}}}, json{{"models", {"../x"}}},
                             json{{"models", "llama3.1"}}, json{{"install_ollama", "yes"}}, json::array()}) {
        EXPECT_EQ(setup.startJob(body).kind(), ErrorKind::Invalid) << body.dump();
    }
    EXPECT_FALSE(setup.jobRunning());
    // A namespace prefix, a tag after the colon, dots, hyphens and underscores are all valid in a
    // model name.
    EXPECT_TRUE(OllamaSetup::validModelName("library/llama3.1:8b-instruct-q4_K_M"));
}

TEST(OllamaSetup, StartsOllamaServeAndReportsIt) {
    const int port = freePort();
    // The built fake_ollama executable stands in for the ollama binary that setup launches.
    const std::string binary = std::string(VELLUMAR_TEST_BIN_DIR) + "/fake_ollama";
    ASSERT_TRUE(std::filesystem::exists(binary));
    OllamaSetup::Options o;
    o.findBinary = [binary] { return std::optional<std::string>(binary); };
    OllamaSetup setup(runtimeFor("http://127.0.0.1:" + std::to_string(port)), o);

    // The binary is found but nothing listens yet, so the entry shows installed, offline and a
    // warning.
    auto entry = setup.processEntry();
    EXPECT_EQ(entry["status"], "warning");
    EXPECT_EQ(entry["installed"], true);
    EXPECT_EQ(entry["online"], false);
    EXPECT_EQ(entry["detail"], "Ollama is installed but not running — click Start Ollama or run `ollama serve`");

    const auto reply = setup.startService();
    ASSERT_TRUE(reply.ok()) << reply.detail();
    EXPECT_EQ((*reply)["message"], "Started local Ollama engine.");
    EXPECT_EQ((*reply)["ollama_online"], true);
    // Calling it again while the server is up reports that it is already running.
    EXPECT_EQ(setup.startService()->at("message"), "Ollama is already running.");

    entry = setup.processEntry();
    // The started server lists no chat model here, so the entry stays a warning and ready() is
    // false.
    EXPECT_EQ(entry["status"], "warning");
    EXPECT_EQ(entry["detail"], "Ollama online, but no local chat model installed (pull llama3.1)");
    EXPECT_FALSE(setup.ready());
    // Stops the process this setup launched; afterwards nothing answers on the port.
    setup.stopStartedService();
    EXPECT_FALSE(OllamaClient("http://127.0.0.1:" + std::to_string(port)).version().has_value());

    // The job starts it as well when it is installed but not running.
    ASSERT_EQ(setup.startJob(json{{"models", json::array()}})->at("phase"), "starting_ollama");
    const auto last = follow(setup).back();
    EXPECT_EQ(last["phase"], "completed") << last.dump();
    EXPECT_EQ(last["ollama_online"], true);
    setup.stopStartedService();
}

TEST(OllamaSetup, StatusBodiesCarryTheFieldsTheScreensRead) {
    FakeOllama fake;
    fake.setModels({{"llama3.1:latest"}, {"gemma3:4b", 1, "gemma3", {"completion", "vision"}}});
    fake.start();
    OllamaSetup setup(runtimeFor(fake.url()), noBinary());
    const auto entry = setup.processEntry();
    EXPECT_EQ(entry["status"], "ready");
    // With a chat and a vision model online, the entry is ready, and the detail names both.
    EXPECT_EQ(entry["detail"], "Online · llama3.1:latest · Vision: gemma3:4b");
    EXPECT_EQ(entry["setup_job"]["running"], false);
    EXPECT_EQ(entry["setup_job"]["phase"], "idle");
    EXPECT_TRUE(setup.ready());

    // The retrieval label is passed through unchanged as embedding_engine.
    const auto models = setup.modelsBody("SQLite FTS5 (BM25)");
    EXPECT_EQ(models["ollama_online"], true);
    EXPECT_EQ(models["ollama_installed"], true);
    EXPECT_EQ(models["active_model"], "llama3.1:latest");
    EXPECT_EQ(models["vision_model"], "gemma3:4b");
    EXPECT_EQ(models["embedding_engine"], "SQLite FTS5 (BM25)");
    EXPECT_EQ(models["available_models"].size(), 2u);

    fake.stop();
    const auto offline = setup.modelsBody("SQLite FTS5 (BM25)");
    EXPECT_EQ(offline["ollama_online"], false);
    // With no binary and no reachable server, installed is false too.
    EXPECT_EQ(offline["ollama_installed"], false);
    EXPECT_TRUE(offline["active_model"].is_null());
    EXPECT_EQ(setup.processEntry()["detail"],
              "Ollama is not installed — use Setup Ollama, or install it from ollama.com");
    // Starting is refused with Unavailable when there is no binary to launch.
    EXPECT_EQ(setup.startService().kind(), ErrorKind::Unavailable);
}
