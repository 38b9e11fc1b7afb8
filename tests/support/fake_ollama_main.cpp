// Stand-in for the `ollama` executable: `fake_ollama serve` serves the fake API on the address
// in OLLAMA_HOST (as the real one does), with the models named in FAKE_OLLAMA_MODELS
// (comma-separated). Used to test starting the service and by end-to-end runs. When
// FAKE_OLLAMA_CHAT_REPLY is set, /api/chat answers with that text (e.g. "Rent is due [S1].").
// FAKE_OLLAMA_DELAYS makes endpoints slow: "/api/generate=20000,/api/embed=12000" (ms).
#include "fake_ollama.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "serve") {
        std::cout << "fake ollama version is 0.6.5" << std::endl;
        return 0;
    }
    std::string host = std::getenv("OLLAMA_HOST") ? std::getenv("OLLAMA_HOST") : "127.0.0.1:11434";
    const auto colon = host.rfind(':');
    const int port = colon == std::string::npos ? 11434 : std::atoi(host.c_str() + colon + 1);
    if (host.rfind("127.0.0.1", 0) != 0 && host.rfind("localhost", 0) != 0) {
        std::cerr << "fake ollama serves on loopback only" << std::endl;
        return 2;
    }
    FakeOllama fake;
    if (const char* models = std::getenv("FAKE_OLLAMA_MODELS")) {
        std::stringstream ss(models);
        std::string name;
        while (std::getline(ss, name, ',')) {
            if (name.empty()) continue;
            // Embedding models say so, as the real service reports them.
            if (name.find("embed") != std::string::npos)
                fake.addModel(FakeOllama::Model{name, 1000, "nomic-bert", {"embedding"}});
            else fake.addModel(FakeOllama::Model{name});
        }
    }
    if (const char* chatReply = std::getenv("FAKE_OLLAMA_CHAT_REPLY")) {
        const std::string text = chatReply;
        fake.setResponder([text](const std::string& path, const nlohmann::json&) {
            return path == "/api/chat" ? FakeOllama::Reply::ok(text) : FakeOllama::Reply{"{}"};
        });
    }
    if (const char* delays = std::getenv("FAKE_OLLAMA_DELAYS")) {
        std::stringstream ss(delays);
        std::string item;
        while (std::getline(ss, item, ',')) {
            const auto eq = item.find('=');
            if (eq == std::string::npos) continue;
            fake.setPathDelay(item.substr(0, eq), std::chrono::milliseconds(std::atoll(item.c_str() + eq + 1)));
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    try {
        fake.start(port);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    std::cout << "Listening on 127.0.0.1:" << fake.port() << std::endl;
    while (!g_stop) pause();
    fake.stop();
    return 0;
}
