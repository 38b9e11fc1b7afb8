/*
 * Checks a path before it becomes the monitored incoming folder. On refusal it returns an HTTP
 * status and a message, and it returns nothing when the folder can be used.
 */
#include "handlers/inbox_rules.h"

#include "pipeline/inbox_guard.h"
#include "pipeline/path_safety.h"

namespace fs = std::filesystem;

std::optional<InboxRefusal> checkIncomingDir(const DataPaths& p, const std::string& dir) {
    // A path of only whitespace counts as empty, so " \t" is refused with 422.
    if (dir.find_first_not_of(" \t\r\n") == std::string::npos)
        return InboxRefusal{422, "The monitored folder path cannot be empty."};
    if (dir.find('\0') != std::string::npos) return InboxRefusal{422, "The monitored folder path is not valid."};
    fs::path resolved = p.resolve(dir);
    if (auto conflict = dataFolderConflict(p, resolved)) return InboxRefusal{400, *conflict};
    std::error_code ec;
    if (fs::exists(resolved, ec) && !fs::is_directory(resolved, ec))
        return InboxRefusal{422, "The monitored folder path points to a file, not a folder."};
    // An existing folder leaves ec clear here, so only a real creation failure is refused.
    fs::create_directories(resolved, ec);
    if (ec)
        return InboxRefusal{422, "Cannot create the monitored folder " + paths::toUtf8(resolved) + ": " + ec.message()};
    return std::nullopt;
}
