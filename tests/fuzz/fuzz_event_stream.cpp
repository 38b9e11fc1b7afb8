// The Command Center's event stream, from raw bytes to the dashboard's state: the line
// cutter (arbitrary chunking, CR / LF / CR LF, malformed UTF-8), the event assembler, and
// what each event does to the watcher fields and the system log. Nothing may crash or
// hang, the log stays bounded, and how the bytes were split into network reads never
// changes the lines.
#include "screens/dashboard/dashboard_events.h"
#include "services/http_helpers.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Live {
    bool active = true;
    QString status = QStringLiteral("idle");
    QString currentFile;
    QString incomingDir = QStringLiteral("./Incoming");
    QList<LogEntry> logs;
};

QStringList cutAll(LineSplitter& splitter, const QByteArray& bytes, const QList<int>& cuts) {
    QStringList lines;
    int from = 0;
    for (int cut : cuts) {
        if (splitter.hasError()) break;
        lines += splitter.feed(bytes.mid(from, cut - from));
        from = cut;
    }
    if (!splitter.hasError()) lines += splitter.feed(bytes.mid(from));
    if (auto rest = splitter.finish()) lines << *rest;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks where the network reads end.
    const int step = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QList<int> cuts;
    for (int at = step; at < bytes.size(); at += step + (at % 5)) cuts << at;

    LineSplitter whole;
    const QStringList once = cutAll(whole, bytes, {});
    LineSplitter pieces;
    const QStringList split = cutAll(pieces, bytes, cuts);
    if (whole.hasError() != pieces.hasError()) std::abort();
    if (!whole.hasError() && once != split) std::abort();

    Live live;
    SseEventAssembler events;
    for (const QString& line : split) {
        const auto event = events.addLine(line);
        if (!event) continue;
        DashboardEvents::apply(event->name, event->data,
                               {live.active, live.status, live.currentFile, live.incomingDir, live.logs});
        if (live.logs.size() > DashboardEvents::kLogLimit) std::abort();
        const auto pipeline = DashboardEvents::pipeline(live.active, live.status, int(bytes.size() % 3),
                                                        int(bytes.size() % 2), live.logs);
        // A step is only done or active while the watcher's state says so.
        if (pipeline.chevronLit[2] != pipeline.steps[2].done) std::abort();
    }
    return 0;
}
