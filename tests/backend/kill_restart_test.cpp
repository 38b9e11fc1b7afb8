// Kills the real service at random points while it files 200 PDFs, restarts it each time,
// and checks that every file ends in exactly one place, byte-identical, with the
// database agreeing with the disk and every document searchable. Along the way inbox files
// are renamed while the service files them, and (as root) the disk fills up for a moment.
#include "backend_harness.h"
#include "small_disk.h"

#include "store/store.h"
#include "util/hash.h"

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t startService(const fs::path& dataDir) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string bin = std::string(VELLUMAR_TEST_BIN_DIR) + "/vellumar_backend";
        std::string dir = dataDir.string();
        execl(bin.c_str(), bin.c_str(), "--port", "0", "--data-dir", dir.c_str(), "--poll-ms", "20", "--stable-ms",
              "40", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void killHard(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

TEST(KillRestart, EveryFileEndsInExactlyOnePlace) {
    const std::string bin = std::string(VELLUMAR_TEST_BIN_DIR) + "/vellumar_backend";
    if (!fs::exists(bin)) GTEST_SKIP() << "vellumar_backend is not built";
    TempDir dir;
    SmallDisk disk(dir.path, "256m"); // the service, a child, shares this mount
    fs::path inbox = dir.path / "Incoming";
    fs::create_directories(inbox);
    std::map<std::string, std::string> expected; // sha -> bytes
    for (int i = 0; i < 200; ++i) {
        // Every third file is a complete lease (filed), the rest go to manual review.
        std::string text = i % 3 == 0 ? "LEASE AGREEMENT\nDate: 2024-01-02\nProperty Address: " + std::to_string(i) +
                                            " Main Street\nTenant: Ann Lee\nRent: $900.00\nlease tenant landlord"
                                      : "Scan number " + std::to_string(i);
        std::string bytes = textPdfBytes({text});
        expected[sha256Hex(bytes)] = bytes;
        writeBytes((inbox / ("file_" + std::to_string(i) + ".pdf")).string(), bytes);
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay(30, 250);
    int renamed = 0, diskFull = 0;
    for (int round = 0; round < 25; ++round) {
        pid_t pid = startService(dir.path);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
        if (round % 4 == 1) {
            // Someone tidies names while the service files them.
            auto left = filesBelow(inbox);
            for (size_t i = 0; i < left.size() && i < 5; ++i) {
                std::error_code ec;
                fs::rename(inbox / left[i], inbox / ("renamed_" + std::to_string(round) + "_" + left[i]), ec);
                renamed += ec ? 0 : 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
        }
        if (disk.mounted && round % 6 == 3) {
            disk.fill();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            disk.free();
            ++diskFull;
        }
        killHard(pid);
        if (filesBelow(inbox).empty()) break;
    }
    // A last, undisturbed run finishes the job.
    pid_t pid = startService(dir.path);
    bool drained = waitFor([&] { return filesBelow(inbox).empty(); }, std::chrono::seconds(60));
    // Documents whose filing recovery finished get their page text indexed too.
    bool searchable = waitFor(
        [&] {
            Store peek((dir.path / "knowledge_base.db").string());
            return peek.documentsWithoutPages(0).empty();
        },
        std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(drained) << filesBelow(inbox).size() << " files left in the inbox";
    EXPECT_TRUE(searchable) << "documents without indexed page text remain";

    fs::path archive = dir.path / "Organized_Archives";
    std::map<std::string, int> seen;
    std::set<std::string> onDisk;
    for (const auto& rel : filesBelow(archive)) {
        EXPECT_EQ(rel.find(".vellumar-part"), std::string::npos) << rel;
        std::string bytes = readFile(archive / rel);
        std::string sha = sha256Hex(bytes);
        ASSERT_TRUE(expected.count(sha)) << rel << " is not one of the dropped files";
        EXPECT_EQ(bytes, expected[sha]);
        ++seen[sha];
        onDisk.insert((archive / rel).lexically_normal().string());
    }
    for (const auto& [sha, _] : expected)
        EXPECT_EQ(seen[sha], 1) << "file " << sha << " is in " << seen[sha] << " places";

    Store store((dir.path / "knowledge_base.db").string());
    EXPECT_TRUE(store.openJournal().empty());
    auto docs = store.documents();
    EXPECT_EQ(docs.size(), expected.size());
    std::set<std::string> inDb;
    for (const auto& d : docs) {
        fs::path file = paths::join(archive, d.folder) / d.name;
        inDb.insert(file.lexically_normal().string());
        EXPECT_EQ(sha256File(file).value_or(""), d.sha256) << file;
    }
    EXPECT_EQ(inDb, onDisk);
    int recovered = 0;
    for (const auto& l : store.recentLogs(1000))
        if (l.message.find("Recovered interrupted filing") != std::string::npos) ++recovered;
    std::cout << "[ info ] filings interrupted and recovered: " << recovered
              << ", files renamed while filed: " << renamed << ", moments of full disk: " << diskFull << "\n";
}
