// The backend run on its own, as scripts/run starts it on a machine without a display: it
// says where the user's files are, files a PDF saved into the inbox, and stops cleanly on
// Ctrl-C (SIGINT) without ever printing its token.
#include "backend_harness.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string text; // everything printed so far (stdout and stderr)

    // Reads until `needle` has been printed or the time is up.
    bool waitForText(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (text.find(needle) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return text.find(needle) != std::string::npos;
            text.append(buf, size_t(n));
        }
        return true;
    }
};

Child startBackend(const fs::path& dataDir, const std::string& token) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        setenv("VELLUMAR_DATA_DIR", dataDir.c_str(), 1);
        setenv("VELLUMAR_API_TOKEN", token.c_str(), 1);
        unsetenv("VELLUMAR_PARENT_PID");
        const std::string bin = std::string(VELLUMAR_TEST_BIN_DIR) + "/vellumar_backend";
        execl(bin.c_str(), bin.c_str(), "--port", "0", "--ollama-url", "http://127.0.0.1:9", "--poll-ms", "20",
              "--stable-ms", "40", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    return Child{pid, fds[0], {}};
}

} // namespace

TEST(HeadlessRun, SaysWhereFilesAreFilesTheInboxAndStopsOnCtrlC) {
    const std::string bin = std::string(VELLUMAR_TEST_BIN_DIR) + "/vellumar_backend";
    if (!fs::exists(bin)) GTEST_SKIP() << "vellumar_backend is not built";
    TempDir dir;
    const std::string token(64, 'a');
    Child child = startBackend(dir.path, token);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitForText("Application startup complete.", std::chrono::seconds(30))) << child.text;
    EXPECT_NE(child.text.find("Data folder: " + dir.path.string() + "\n"), std::string::npos) << child.text;
    const fs::path inbox = dir.path / "Incoming";
    EXPECT_NE(child.text.find("Inbox: " + inbox.string() + "\n"), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("Ollama: http://127.0.0.1:9\n"), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("Listening on http://127.0.0.1:"), std::string::npos) << child.text;

    writeTextPdf((inbox / "scan.pdf").string(), {"Some document text here"});
    // Into the archive, or into its Manual_Review folder (no model answers here).
    auto pdfsFiled = [&] {
        int n = 0;
        for (const auto& rel : filesBelow(dir.path / "Organized_Archives")) n += fs::path(rel).extension() == ".pdf";
        return n;
    };
    const bool filed = waitFor([&] { return filesBelow(inbox).empty() && pdfsFiled() == 1; });

    ::kill(child.pid, SIGINT);
    EXPECT_TRUE(child.waitForText("vellumar_backend: stopped.", std::chrono::seconds(10))) << child.text;
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ::close(child.out);
    EXPECT_TRUE(filed) << "inbox: " << filesBelow(inbox).size() << " file(s) left";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(child.text.find(token), std::string::npos) << "the token was printed";
}
