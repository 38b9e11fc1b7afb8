// fake_sidecar: a stand-in for the packaged backend, launched by the supervisor in tests.
//
// Copy it to <dir>/vellumar_backend (or <dir>/backend/vellumar_backend, or a folder's
// venv/bin/python or venv/bin/uvicorn) and point the supervisor at <dir>. It is driven
// by its environment, which the test sets in its own process (the child inherits it):
//
//   port            "--port N" argument, else FAKE_SIDECAR_PORT, else VELLUMAR_PORT;
//                   without one (or with FAKE_SIDECAR_NO_HTTP=1) it serves nothing
//   HTTP            GET /api/health -> {"service":FAKE_SIDECAR_SERVICE|"vellumar",
//                   "version":"test","status":"ok","auth_required":<token set>};
//                   GET /api/schema -> a small schema. When VELLUMAR_API_TOKEN is set,
//                   everything but /api/health needs a matching X-Vellumar-Token (else 401)
//   FAKE_SIDECAR_OUTPUT / FAKE_SIDECAR_STDERR
//                   raw text written to stdout / stderr once it listens (line endings as given)
//   FAKE_SIDECAR_READY=1
//                   then prints "INFO:     Application startup complete."
//   FAKE_SIDECAR_EXIT_CODE=N [FAKE_SIDECAR_EXIT_AFTER_MS=M]
//                   exits with N (after M ms); without it, runs until ended
//   FAKE_SIDECAR_IGNORE_TERM=1
//                   ignores SIGTERM (only SIGKILL ends it), and so does its grandchild
//   FAKE_SIDECAR_CHILD=1
//                   starts one grandchild (a copy of itself that only waits), to test
//                   that a whole tree is ended
//   FAKE_SIDECAR_INFO=<file>
//                   writes {"pid","child_pid","cwd","args","env":{VELLUMAR_*, PYTHON*}} there
//                   (atomically) once it has started
//
// It never outlives its test: it exits when the process named by VELLUMAR_PARENT_PID is
// gone, and after FAKE_SIDECAR_MAX_SECONDS (default 300) in any case.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool processGone(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

void writeAll(FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void waitForever(long parentPid, int maxSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (processGone(parentPid)) std::_Exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const long parentPid = std::atol(env("VELLUMAR_PARENT_PID").c_str());
    const int maxSeconds =
        env("FAKE_SIDECAR_MAX_SECONDS").empty() ? 300 : std::atoi(env("FAKE_SIDECAR_MAX_SECONDS").c_str());
    if (env("FAKE_SIDECAR_IGNORE_TERM") == "1") std::signal(SIGTERM, SIG_IGN);

    if (env("FAKE_SIDECAR_ROLE") == "grandchild") waitForever(parentPid, maxSeconds);

    long childPid = 0;
    if (env("FAKE_SIDECAR_CHILD") == "1") {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("FAKE_SIDECAR_ROLE", "grandchild", 1);
            ::execv("/proc/self/exe", argv);
            std::_Exit(127);
        }
        childPid = pid;
    }

    std::vector<std::string> args(argv + 1, argv + argc);
    int port = 0;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--port") port = std::atoi(args[i + 1].c_str());
    if (port == 0) port = std::atoi(env("FAKE_SIDECAR_PORT").c_str());
    if (port == 0) port = std::atoi(env("VELLUMAR_PORT").c_str());
    if (env("FAKE_SIDECAR_NO_HTTP") == "1") port = 0;

    const std::string token = env("VELLUMAR_API_TOKEN");
    const std::string service = env("FAKE_SIDECAR_SERVICE").empty() ? "vellumar" : env("FAKE_SIDECAR_SERVICE");

    httplib::Server server;
    std::thread serving;
    if (port > 0) {
        server.set_keep_alive_max_count(1);
        server.Get("/api/health", [&](const httplib::Request&, httplib::Response& res) {
            nlohmann::ordered_json body = {
                {"service", service}, {"version", "test"}, {"status", "ok"}, {"auth_required", !token.empty()}};
            res.set_content(body.dump(), "application/json");
        });
        server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
            if (token.empty() || req.path == "/api/health") return httplib::Server::HandlerResponse::Unhandled;
            if (req.get_header_value("X-Vellumar-Token") == token) return httplib::Server::HandlerResponse::Unhandled;
            res.status = 401;
            res.set_content(R"({"detail":"Invalid or missing API token."})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Get("/api/schema", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"industry":"test","incoming_dir":"","fields_to_extract":{"confidence_score":"0-100"},)"
                            R"("folder_structure":"{document_type}"})",
                            "application/json");
        });
        if (!server.bind_to_port("127.0.0.1", port)) {
            writeAll(stderr, "fake_sidecar: port " + std::to_string(port) + " is taken\n");
            std::_Exit(98);
        }
        serving = std::thread([&] { server.listen_after_bind(); });
    }

    if (const std::string infoPath = env("FAKE_SIDECAR_INFO"); !infoPath.empty()) {
        nlohmann::ordered_json info;
        info["pid"] = static_cast<long>(::getpid());
        info["child_pid"] = childPid;
        char cwd[4096] = {0};
        info["cwd"] = ::getcwd(cwd, sizeof(cwd)) ? std::string(cwd) : std::string();
        info["args"] = args;
        nlohmann::ordered_json vars = nlohmann::ordered_json::object();
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            const std::string name = entry.substr(0, eq);
            if (name.rfind("VELLUMAR_", 0) == 0 || name.rfind("PYTHON", 0) == 0) vars[name] = entry.substr(eq + 1);
        }
        info["env"] = vars;
        const std::string tmp = infoPath + ".tmp";
        std::ofstream(tmp) << info.dump();
        std::rename(tmp.c_str(), infoPath.c_str());
    }

    writeAll(stdout, env("FAKE_SIDECAR_OUTPUT"));
    writeAll(stderr, env("FAKE_SIDECAR_STDERR"));
    if (env("FAKE_SIDECAR_READY") == "1") writeAll(stdout, "INFO:     Application startup complete.\n");

    if (!env("FAKE_SIDECAR_EXIT_CODE").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("FAKE_SIDECAR_EXIT_AFTER_MS").c_str())));
        std::_Exit(std::atoi(env("FAKE_SIDECAR_EXIT_CODE").c_str()));
    }
    waitForever(parentPid, maxSeconds);
}
