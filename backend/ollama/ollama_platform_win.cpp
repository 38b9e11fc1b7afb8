// Windows: Ollama installs per user under %LOCALAPPDATA%\Programs\Ollama; winget installs it
// without a download of our own.
#include "ollama/ollama_platform.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace ollama_platform {

namespace {

// Two passes: the first call measures the wide length n, the second fills the buffer; empty input
// returns before either call.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Runs a command line hidden and waits for it; returns its exit code, or -1.
long runHidden(std::wstring commandLine, DWORD waitMs) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // commandLine is taken by value because CreateProcessW may write into its buffer; -1 only when
    // the process cannot start.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        return -1;
    }
    // Waits at most waitMs before the exit code is read; code keeps 1 if that read fails.
    WaitForSingleObject(pi.hProcess, waitMs);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

} // namespace

std::optional<std::string> findOllamaBinary() {
    // A set VELLUMAR_OLLAMA_BIN is final: returned when the path exists, else nothing, with no
    // further search.
    if (const char* env = std::getenv("VELLUMAR_OLLAMA_BIN"); env && *env) {
        return fs::exists(env) ? std::optional<std::string>(env) : std::nullopt;
    }
    std::vector<fs::path> candidates;
    // The per-user install location is tried before any PATH entry, which is split on ';'.
    if (const char* local = std::getenv("LOCALAPPDATA")) {
        candidates.push_back(fs::path(local) / "Programs" / "Ollama" / "ollama.exe");
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string dir;
        while (std::getline(ss, dir, ';')) {
            if (!dir.empty()) candidates.push_back(fs::path(dir) / "ollama.exe");
        }
    }
    for (const auto& c : candidates) {
        std::error_code ec;
        // The first candidate that is a regular file wins; check errors count as not found.
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::nullopt;
}

std::string installOllama(const std::function<void(const std::string&)>& onStatus) {
    if (onStatus) onStatus("Installing Ollama with winget...");
    const long code = runHidden(L"winget install --id Ollama.Ollama -e --silent --accept-source-agreements "
                                L"--accept-package-agreements",
                                30 * 60 * 1000);
    // Success needs exit code 0 (winget gets 30 minutes) and a binary now found; otherwise the
    // message carries the code, -1 when winget could not start.
    if (code == 0 && findOllamaBinary()) return {};
    return "Ollama could not be installed automatically (winget exit code " + std::to_string(code) +
           "). Install it by hand from https://ollama.com/download/windows, then press Recheck.";
}

// logPath is unused here: the server's output is not captured.
Spawned startServe(const std::string& binary, const std::string& hostPort, const std::string&) {
    Spawned out;
    // Our environment without our token, with OLLAMA_HOST: a block of NUL-ended entries.
    std::wstring block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        // The block is a run of NUL-ended entries closed by an empty one, so each step skips an
        // entry and its NUL.
        for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
            std::wstring entry = e;
            size_t eq = entry.find(L'=', 1); // entries such as "=C:=C:\\" start with '='
            std::string name;
            // Names are narrowed to ASCII, other characters becoming '?', for passesToServe.
            for (wchar_t c : entry.substr(0, eq)) name.push_back(c < 128 ? static_cast<char>(c) : '?');
            if (passesToServe(name)) block += entry + L'\0';
        }
        FreeEnvironmentStringsW(env);
    }
    // Appended after the filter so the child always gets hostPort; the extra NUL ends the block.
    block += L"OLLAMA_HOST=" + widen(hostPort) + L'\0';
    block += L'\0';
    // Quoted so a path with spaces stays one program name.
    std::wstring cmd = L"\"" + widen(binary) + L"\" serve";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // CREATE_UNICODE_ENVIRONMENT because the block holds wide characters; DETACHED_PROCESS keeps
    // the server off our console.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si,
                        &pi)) {
        out.error = "could not run " + binary + " (error " + std::to_string(GetLastError()) + ")";
        return out;
    }
    // Both handles are closed at once; isRunning and stopProcess reopen the process by this id.
    out.pid = static_cast<long>(pi.dwProcessId);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return out;
}

bool isRunning(long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    // A zero wait timing out means the process is still running; a failed open counts as stopped.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

void stopProcess(long pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return;
    // No polite step here: the process is terminated at once, then given up to 5 s to end.
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

} // namespace ollama_platform
