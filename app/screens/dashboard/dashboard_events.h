#pragma once

// What the Command Center does with the events of its live stream, and the pipeline
// strip derived from the watcher's state: plain logic without widgets or network, so
// tests and the fuzz target call it directly.

#include "screens/dashboard/log_entry.h"

#include <QList>
#include <QString>

#include <array>

// The fields of the dashboard state the event stream writes.
struct LiveFields {
    bool& watcherActive;
    QString& watcherStatus;
    QString& watcherCurrentFile;
    QString& incomingDir;
    QList<LogEntry>& systemLogs;
};

namespace DashboardEvents {

// A "log" event drops the oldest entry once the log is longer than this.
inline constexpr qsizetype kLogLimit = 100;

enum class Effect {
    None,             // ignored: unknown name, data not a JSON object, nothing changed
    WatcherChanged,   // watcher fields set (incomingDirChanged tells whether the folder moved)
    LogAppended,      // one entry appended to the log
    DocumentsChanged, // the archive changed: reload
};

struct Outcome {
    Effect effect = Effect::None;
    bool incomingDirChanged = false;
};

// Acts on one complete event (`data` is the joined data lines). Never throws.
Outcome apply(const QString& name, const QString& data, LiveFields fields);

// One step of the pipeline strip and the three chevrons between them.
struct PipelineStep {
    QString title;
    QString subtitle;
    bool active = false;
    bool done = false;
};
struct Pipeline {
    std::array<PipelineStep, 4> steps;
    std::array<bool, 3> chevronLit{}; // lit chevrons are `success`, the others muted
};

// Watch, Discover, Extract, Route from the watcher's state, the inbox count, the
// processed count and the newest log line ("routed" in it marks the routing step).
Pipeline pipeline(bool active, const QString& status, int queued, int processed, const QList<LogEntry>& logs);

} // namespace DashboardEvents
