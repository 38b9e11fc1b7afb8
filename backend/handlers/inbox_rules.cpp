#include "handlers/inbox_rules.h"

#include "pipeline/path_safety.h"

namespace fs = std::filesystem;

std::optional<std::string> checkIncomingDir(const DataPaths& p, const std::string& dir) {
    if (dir.find_first_not_of(" \t\r\n") == std::string::npos) return "The monitored folder path cannot be empty.";
    if (dir.find('\0') != std::string::npos) return "The monitored folder path is not valid.";
    fs::path resolved = p.resolve(dir);
    if (paths::isInside(resolved, p.archiveRoot, true))
        return "The monitored folder cannot be the archive (Organized_Archives) or a folder inside it.";
    if (paths::isInside(resolved, p.dataDir / ".vellumar", true))
        return "The monitored folder cannot be the service's internal folder.";
    std::error_code ec;
    if (fs::exists(resolved, ec) && !fs::is_directory(resolved, ec))
        return "The monitored folder path points to a file, not a folder.";
    fs::create_directories(resolved, ec);
    if (ec) return "Cannot create the monitored folder " + paths::toUtf8(resolved) + ": " + ec.message();
    return std::nullopt;
}
