/*
 * Turns one named event from the live stream into writes on the dashboard's live fields, and
 * derives the four-step pipeline strip from the watcher's state. `apply` parses the payload as
 * JSON and drops unknown names and anything that is not an object. It appends log entries up to a
 * cap, and rewrites the watcher fields only when a watcher_status event both reads cleanly and
 * differs from what is held. Field reads go through two helpers that keep the current value when a
 * key is absent or null, and throw a private marker when the type is wrong.
 */
#include "screens/dashboard/dashboard_events.h"

#include <nlohmann/json.hpp>

#include <optional>

using nlohmann::ordered_json;

namespace DashboardEvents {

namespace {

// Thrown only by the two helpers below and caught only in `apply`, so it never leaves this file.
struct WrongType {};

// A text field of a watcher_status payload: the current value when missing or null.
QString textOr(const ordered_json& o, const char* key, const QString& current) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return current;
    if (!it->is_string()) throw WrongType{};
    return QString::fromStdString(it->get<std::string>());
}

bool boolOr(const ordered_json& o, const char* key, bool current) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return current;
    if (!it->is_boolean()) throw WrongType{};
    return it->get<bool>();
}

} // namespace

Outcome apply(const QString& name, const QString& data, LiveFields f) {
    const bool known = name == QLatin1String("watcher_status") || name == QLatin1String("log") ||
                       name == QLatin1String("documents_changed");
    if (!known) return {};
    const QByteArray utf8 = data.toUtf8();
    // With a null callback and exceptions off, malformed JSON yields a discarded value instead of
    // throwing, which keeps `apply` from throwing.
    const ordered_json payload = ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return {};

    // The payload's contents are not read; it only has to be a JSON object.
    if (name == QLatin1String("documents_changed")) return {Effect::DocumentsChanged};

    if (name == QLatin1String("log")) {
        f.systemLogs.append(LogEntry::fromJson(payload));
        // At most one entry is removed per event: a log of 100 grows to 101 and drops its oldest,
        // back to 100.
        if (f.systemLogs.size() > kLogLimit) f.systemLogs.removeFirst();
        return {Effect::LogAppended};
    }

    // watcher_status: a field of the wrong type makes the event unusable; it changes nothing.
    try {
        // All four fields go into locals before any is written, so a wrong type on, say,
        // current_file leaves `watcherActive` untouched as well.
        const bool active = boolOr(payload, "active", f.watcherActive);
        QString status = textOr(payload, "status", f.watcherStatus);
        QString currentFile = textOr(payload, "current_file", f.watcherCurrentFile);
        QString incomingDir = textOr(payload, "incoming_dir", f.incomingDir);
        // An event that repeats the held values reports None, so nothing is redrawn.
        if (active == f.watcherActive && status == f.watcherStatus && currentFile == f.watcherCurrentFile &&
            incomingDir == f.incomingDir)
            return {};
        // Computed before `f.incomingDir` is overwritten below.
        const bool dirChanged = incomingDir != f.incomingDir;
        f.watcherActive = active;
        f.watcherStatus = std::move(status);
        f.watcherCurrentFile = std::move(currentFile);
        f.incomingDir = std::move(incomingDir);
        return {Effect::WatcherChanged, dirChanged};
    } catch (const WrongType&) {
        return {};
    }
}

// Example: active, "idle", queued 0, processed 3 gives Watch active but not done (idle with an
// empty queue), Discover and Extract idle, Route done, and no chevron lit.
Pipeline pipeline(bool active, const QString& status, int queued, int processed, const QList<LogEntry>& logs) {
    const bool idle = status == QLatin1String("idle");
    const bool scanning = status == QLatin1String("scanning");
    const bool processing = status == QLatin1String("processing");
    // Routing is recognised only while processing, from the newest log line containing "routed" in
    // any letter case.
    const bool routed =
        processing && !logs.isEmpty() && logs.last().message.toLower().contains(QLatin1String("routed"));

    Pipeline p;
    p.steps[0] = {QStringLiteral("1. Watch"), active ? QStringLiteral("Monitoring") : QStringLiteral("Offline"),
                  active && idle, active && !(idle && queued < 1)};
    p.steps[1] = {QStringLiteral("2. Discover"), scanning ? QStringLiteral("Scanning") : QStringLiteral("Idle"),
                  active && scanning, active && processing};
    p.steps[2] = {QStringLiteral("3. Extract"),
                  processing && !routed ? QStringLiteral("Ollama inference") : QStringLiteral("Idle"),
                  processing && !routed, routed};
    p.steps[3] = {QStringLiteral("4. Route"), routed ? QStringLiteral("Sorting file") : QStringLiteral("Archives"),
                  routed, processed >= 1 && idle};
    // The first chevron follows Watch being done, the second is lit while processing, and the
    // third while routing.
    p.chevronLit = {p.steps[0].done, active && processing, routed};
    return p;
}

} // namespace DashboardEvents
