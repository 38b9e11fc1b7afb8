/*
 * Checks and stores the monitored folder and the extraction schema. Both save and setIncomingDir
 * trim the folder text and run it through checkIncomingDir before writing to the schema store, so
 * a rejected folder leaves the saved schema unchanged. Each then passes the previous folder text
 * to folderSaved, which marks the folder as chosen and alerts the watcher only when the text
 * changed.
 */
#include "services/schema_settings.h"

#include "pipeline/inbox_guard.h"
#include "pipeline/path_safety.h"
#include "util/text.h"

namespace fs = std::filesystem;

Result<fs::path> checkIncomingDir(const DataPaths& p, const std::string& dir) {
    // Empty or whitespace-only text is refused here, before anything is resolved or created.
    if (dir.find_first_not_of(" \t\r\n") == std::string::npos)
        return {ErrorKind::Invalid, "The monitored folder path cannot be empty."};
    // Text holding a NUL byte is refused before it reaches the filesystem calls.
    if (dir.find('\0') != std::string::npos) return {ErrorKind::Invalid, "The monitored folder path is not valid."};
    fs::path resolved = p.resolve(dir);
    if (auto conflict = dataFolderConflict(p, resolved)) return {ErrorKind::Invalid, *conflict};
    std::error_code ec;
    // An existing file at the path is refused, because create_directories would not turn it into a
    // folder.
    if (fs::exists(resolved, ec) && !fs::is_directory(resolved, ec))
        return {ErrorKind::Invalid, "The monitored folder path points to a file, not a folder."};
    // create_directories resets ec, so only its own failure is reported here. A folder that
    // already exists passes without error.
    fs::create_directories(resolved, ec);
    if (ec)
        return {ErrorKind::Invalid,
                "Cannot create the monitored folder " + paths::toUtf8(resolved) + ": " + ec.message()};
    return resolved;
}

void SchemaSettings::folderSaved(const std::string& before, const std::string& now) {
    _schemas.markFolderConfigured();
    // This compares the trimmed text, not the resolved path, so "in" and "./in" count as a change
    // and notify the watcher.
    if (before != now) _watcher.inboxChanged();
}

Result<Json> SchemaSettings::save(const Json& body) {
    Schema s;
    if (auto err = schema::parse(body, s)) return {ErrorKind::Invalid, *err};
    s.incomingDir = strings::trim(s.incomingDir);
    if (auto checked = checkIncomingDir(_paths, s.incomingDir); !checked) return checked.failure();
    // The store returns the schema it replaced, and that old folder text lets folderSaved decide
    // whether the watcher must be told.
    Schema old = _schemas.save(s);
    folderSaved(old.incomingDir, s.incomingDir);
    _log.info("Schema saved: " + s.industry + " with " + std::to_string(s.fieldsToExtract.size()) +
              " fields, folders " + s.folderStructure);
    Json j = s.toJson();
    j["status"] = "ok";
    return j;
}

Result<Json> SchemaSettings::setIncomingDir(const std::string& dir) {
    const std::string folder = strings::trim(dir);
    auto resolved = checkIncomingDir(_paths, folder);
    if (!resolved) return resolved.failure();
    // Only incomingDir changes in the stored schema. The returned schema is the one from before
    // the change, which is compared below.
    Schema before = _schemas.update([&](Schema& s) { s.incomingDir = folder; });
    folderSaved(before.incomingDir, folder);
    if (before.incomingDir != folder) _log.info("Monitored folder set to " + folder);
    Json j = Json::object();
    j["incoming_dir"] = folder;
    j["resolved_incoming_dir"] = paths::toUtf8(*resolved);
    j["active"] = _watcher.active();
    return j;
}
