// vellumar_dashboard_bench: the Command Center with N archived documents and 500 PDFs
// waiting in the inbox, on the path a user takes, in one process per size:
//   - full reload: the replies are in hand (bytes) -> decoded, merged, filtered, the
//     screen rebuilt and its visible part painted;
//   - full reload over HTTP: "Refresh" -> the screen shows the new data, against a
//     local stand-in backend serving the same bodies the way the backend does (the
//     listing gzip-compressed); "settled" also waits for the folder and the schema;
//   - search keystrokes: typing and erasing a query, each key -> filter (the merge
//     and the filter choices stand while the records do), rebuild and the visible
//     part painted;
//   - page-text matches: the frame in which the backend's answer to a paused search is
//     read, joined to the filtered list and painted; and keystrokes while matches are held;
//   - scrolling the whole list top to bottom in 400 steps: one step -> the visible
//     part painted;
//   - resident memory after loading.
// Figures: name=value lines at the end (times in ms, memory in MB). Run offscreen.

#include "fake_backend.h"
#include "util/gzip.h"

#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/file_collection_view.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "utils/constants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using nlohmann::ordered_json;

namespace {

const char* kTypes[] = {"lease_agreement", "invoice", "utility_bill", "receipt", "insurance_policy", "tax_notice"};

std::string listingBody(int documents) {
    ordered_json files = ordered_json::array();
    for (int i = 0; i < documents; ++i) {
        const std::string n = std::to_string(i);
        ordered_json m = ordered_json::object();
        m["document_type"] = kTypes[i % 6];
        m["confidence_score"] = 40 + (i * 7) % 60;
        m["property_address"] = std::to_string(1 + i % 400) + " Maple Road, Unit " + std::to_string(i % 17);
        m["client_name"] = "Client " + std::to_string(i % 900);
        m["total_amount"] = std::to_string(100 + i % 5000) + ".25";
        m["date"] = "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28);
        m["ocr_used"] = i % 5 == 0;
        ordered_json d = ordered_json::object();
        d["id"] = "doc-" + n;
        d["name"] = std::string(kTypes[i % 6]) + "_" + n + ".pdf";
        d["original_name"] = "scan_" + n + ".pdf";
        d["status"] = (i * 7) % 60 >= 35 ? "completed" : "pending_review";
        d["metadata"] = m;
        d["routed_path"] = std::string("/home/u/Vellumar/Organized_Archives/") + kTypes[i % 6] + "/" +
                           std::to_string(1 + i % 400) + " Maple Road/" + d["name"].get<std::string>();
        d["absolute_path"] = d["routed_path"];
        d["timestamp"] = "2026-12-15T09:" + std::to_string(10 + i % 50) + ":00";
        files.push_back(std::move(d));
    }
    ordered_json body = ordered_json::object();
    body["files"] = std::move(files);
    return body.dump();
}

std::string watcherBody(int waiting) {
    ordered_json details = ordered_json::array();
    ordered_json names = ordered_json::array();
    for (int i = 0; i < waiting; ++i) {
        const std::string name = "incoming_" + std::to_string(i) + ".pdf";
        details.push_back({{"name", name}, {"rel_path", i % 3 ? name : "sub/" + name}});
        names.push_back(name);
    }
    ordered_json body = {{"active", true},
                         {"status", "idle"},
                         {"incoming_dir", "/home/u/Inbox"},
                         {"incoming_files", names},
                         {"incoming_details", details},
                         {"subfolders_watched", 3}};
    return body.dump();
}

std::string metricsBody(int documents) {
    ordered_json counts = ordered_json::object();
    for (int i = 0; i < 6; ++i) counts[kTypes[i]] = documents / 6;
    return ordered_json({{"total_docs_processed", documents},
                         {"total_discovered", documents + 500},
                         {"completion_percentage", 95.2},
                         {"time_saved_minutes", documents * 5},
                         {"pending_manual_review", documents / 4},
                         {"incoming_queue_count", 500},
                         {"doc_type_counts", counts}})
        .dump();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double rssMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The next frame: pending layout and paint requests are handled, so what changed (and
// only that) is laid out and painted, as the event loop would.
void paintVisible(DashboardScreen&) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Handles events until `done` holds; a phase that has not finished after a minute
// ends the run (no figure is better than a wrong one).
template <typename Done>
void waitUntil(Done done, const char* what) {
    QElapsedTimer t;
    t.start();
    QTimer tick; // wakes the wait below now and then, so the limit is checked
    tick.start(100);
    while (!done()) {
        if (t.elapsed() > 60000) {
            std::fprintf(stderr, "dashboard bench: %s did not finish within 60 s\n", what);
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// A figure as soon as it is measured (a comment; the figures proper come last).
void progress(int documents, const char* name, double value) {
    std::printf("# docs%d %s=%.2f\n", documents, name, value);
    std::fflush(stdout);
}

struct Figures {
    double reloadMs = 0, reloadHttpMs = 0, reloadHttpSettledMs = 0, keyP50 = 0, keyP99 = 0, keyMax = 0, scrollP99 = 0,
           rss = 0;
    double textMatchFrameP99 = 0, keyTextMatchesP50 = 0, keyTextMatchesP99 = 0;
    double keyCpuP99 = 0, keyTextMatchesCpuP99 = 0; // processor time of this thread
};

Figures run(int documents, int waiting) {
    Figures f;
    const std::string listing = listingBody(documents);
    const std::string metrics = metricsBody(documents);
    const std::string watcher = watcherBody(waiting);

    DashboardScreen screen(nullptr, /*loadOnStart=*/false);
    screen.resize(1400, 900);
    screen.show();
    QCoreApplication::processEvents();
    const ordered_json watcherJson = ordered_json::parse(watcher);
    screen.state().applyWatcherStatus(watcherJson);

    // Full reload with the replies in hand: decode, keep, rebuild, paint.
    std::vector<double> reloads;
    for (int i = 0; i < 5; ++i) {
        screen.state()._isLoading = true;
        screen._rebuild();
        ApiReply metricsReply;
        metricsReply.statusCode = 200;
        metricsReply.body = QByteArray::fromStdString(metrics);
        ApiReply listingReply;
        listingReply.statusCode = 200;
        listingReply.body = QByteArray::fromStdString(listing);
        QElapsedTimer t;
        t.start();
        if (!screen.controller()->_keepLoadedData(metricsReply, listingReply)) {
            std::fprintf(stderr, "dashboard bench: the replies were not kept\n");
            std::exit(1);
        }
        paintVisible(screen);
        reloads.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    f.reloadMs = percentile(reloads, 50);
    progress(documents, "reload_in_hand_ms", f.reloadMs);

    // Search keystrokes: type a query and erase it again, a key at a time, six queries.
    // Each key is timed to its painted frame, and also by this thread's processor time
    // (what the key costs, without the waits for a core this shared machine adds).
    std::vector<double> keys, keysCpu;
    const auto key = [&](const QString& text, std::vector<double>& wall, std::vector<double>& cpu) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        screen.controller()->setSearchText(text);
        paintVisible(screen);
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    for (const char* typed : {"maple road, unit 1", "client 12", "invoice_4", "2026-3", "lease 77", "utility"}) {
        const QString query = QString::fromLatin1(typed);
        for (int i = 1; i <= query.size(); ++i) key(query.left(i), keys, keysCpu);
        for (int i = int(query.size()) - 1; i >= 0; --i) key(query.left(i), keys, keysCpu);
    }
    f.keyP50 = percentile(keys, 50);
    f.keyP99 = percentile(keys, 99);
    f.keyMax = percentile(keys, 100);
    f.keyCpuP99 = percentile(keysCpu, 99);
    progress(documents, "keystroke_p99_ms", f.keyP99);

    // The same reload through HTTP: "Refresh" until the screen shows the new data, against
    // a stand-in that answers as the backend does: the listing is gzip-compressed once and
    // kept (sent as is to a client that accepts gzip), the small replies are plain JSON.
    FakeBackend fake;
    AppConstants::setBaseUrlForTesting(fake.baseUrl());
    const std::string listingGzip = gzipCompress(listing);
    const std::string jsonUtf8 = "application/json; charset=utf-8";
    fake.on("GET", "/api/metrics", {200, metrics, jsonUtf8});
    fake.on("GET", "/api/organized/browse", [&](const FakeBackend::Request& r) {
        if (r.target.find("recursive=true") == std::string::npos)
            return FakeBackend::Reply{200, R"({"folders": [], "files": []})", jsonUtf8};
        if (!acceptsGzip(r.header("Accept-Encoding"))) return FakeBackend::Reply{200, listing, jsonUtf8};
        return FakeBackend::Reply{200, listingGzip, jsonUtf8}
            .withHeader("Content-Encoding", "gzip")
            .withHeader("Vary", "Accept-Encoding");
    });
    fake.on("GET", "/api/schema", {200, R"({"fields_to_extract": {}})", jsonUtf8});
    std::vector<double> shown;
    std::vector<double> settled;
    for (int i = 0; i < 3; ++i) {
        screen.state()._historyFiles.clear();
        screen._rebuild();
        paintVisible(screen);
        QElapsedTimer t;
        t.start();
        screen.controller()->_fetchData();
        // Shown: the main view is back with every entry (the folder and the schema
        // follow); settled: those too have arrived.
        waitUntil([&] { return !screen.state()._isLoading && screen.lastEntries().size() >= documents; }, "reload");
        paintVisible(screen);
        shown.push_back(double(t.nsecsElapsed()) / 1e6);
        waitUntil([&] { return !screen.state()._isFetching; }, "folder and schema");
        paintVisible(screen);
        settled.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    f.reloadHttpMs = percentile(shown, 50);
    f.reloadHttpSettledMs = percentile(settled, 50);
    progress(documents, "reload_http_ms", f.reloadHttpMs);

    // Page-text matches: after a pause in typing the screen asks which documents hold the
    // words on their pages (here one in 30 of them); the frame in which the answer is read,
    // joined to the filtered list and painted is timed. Keystrokes never wait for it.
    ordered_json matches = ordered_json::array();
    for (int i = 0; i < documents; i += 30)
        matches.push_back({{"id", "doc-" + std::to_string(i)}, {"page", 1 + i % 4}});
    fake.on("GET", "/api/documents/search", {200, ordered_json({{"matches", matches}}).dump(), jsonUtf8});
    std::vector<double> arrivals;
    for (int round = 0; round < 12; ++round) {
        const QString q = QStringLiteral("gonzalez %1").arg(round);
        screen.controller()->setSearchText(q);
        paintVisible(screen);
        QElapsedTimer limit;
        limit.start();
        double frame = 0;
        while (screen.state()._textMatchQuery != q) {
            if (limit.elapsed() > 60000) {
                std::fprintf(stderr, "dashboard bench: the text matches did not arrive within 60 s\n");
                std::exit(1);
            }
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            frame = double(t.nsecsElapsed()) / 1e6;
        }
        QElapsedTimer t;
        t.start();
        paintVisible(screen);
        arrivals.push_back(frame + double(t.nsecsElapsed()) / 1e6);
    }
    f.textMatchFrameP99 = percentile(arrivals, 99);
    progress(documents, "text_match_frame_p99_ms", f.textMatchFrameP99);

    // Keystrokes while text matches are held: once the answer for a query is in, a key
    // more (the matches no longer apply) and a key back (they apply again, joined to the
    // metadata matches and marked on their rows), each key timed to its painted frame.
    std::vector<double> matchKeys, matchKeysCpu;
    for (int round = 0; round < 8; ++round) {
        const QString q = QStringLiteral("gonzalez r%1").arg(round);
        screen.controller()->setSearchText(q);
        waitUntil([&] { return screen.state()._textMatchQuery == q; }, "text matches");
        paintVisible(screen);
        for (int i = 0; i < 12; ++i) key(i % 2 ? q : q + QStringLiteral("e"), matchKeys, matchKeysCpu);
    }
    f.keyTextMatchesCpuP99 = percentile(matchKeysCpu, 99);
    f.keyTextMatchesP50 = percentile(matchKeys, 50);
    f.keyTextMatchesP99 = percentile(matchKeys, 99);
    progress(documents, "keystroke_text_matches_p50_ms", f.keyTextMatchesP50);
    progress(documents, "keystroke_text_matches_p99_ms", f.keyTextMatchesP99);
    screen.controller()->setSearchText(QString());
    fake.stop();

    // Scrolling through every entry as a list (a search of one space lists them all), in
    // 400 equal steps from top to bottom. The page lays out the taller list in a later
    // event, so the scroll range is read only once it has settled.
    screen.controller()->setViewMode(QStringLiteral("list"));
    screen.controller()->setSearchText(QStringLiteral(" "));
    QScrollBar* bar = screen.page()->verticalScrollBar();
    const int listHeight = screen.filteredView()->height();
    waitUntil([&] { return bar->maximum() >= listHeight - screen.page()->viewport()->height(); }, "page layout");
    std::vector<double> frames;
    const int steps = 400;
    for (int i = 1; i <= steps; ++i) {
        QElapsedTimer t;
        t.start();
        bar->setValue(int(qint64(bar->maximum()) * i / steps));
        paintVisible(screen);
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    f.scrollP99 = percentile(frames, 99);
    screen.controller()->resetFilters();
    f.rss = rssMb();

    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    AppTheme::install(ThemeMode::Dark);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty()) sizes = {10000, 100000};

    std::printf("# load: N archived documents (in each name), 500 inbox PDFs, window 1400x900, offscreen, "
                "%d cores shared with other work\n",
                QThread::idealThreadCount());
    QList<QPair<int, Figures>> results;
    for (int n : sizes) results.append({n, run(n, 500)});
    for (const auto& [n, f] : results) {
        std::printf("docs%d_reload_in_hand_ms=%.1f\n", n, f.reloadMs);
        std::printf("docs%d_reload_http_ms=%.1f\n", n, f.reloadHttpMs);
        std::printf("docs%d_reload_http_settled_ms=%.1f\n", n, f.reloadHttpSettledMs);
        std::printf("docs%d_keystroke_p50_ms=%.2f\n", n, f.keyP50);
        std::printf("docs%d_keystroke_p99_ms=%.2f\n", n, f.keyP99);
        std::printf("docs%d_keystroke_max_ms=%.2f\n", n, f.keyMax);
        std::printf("docs%d_keystroke_cpu_p99_ms=%.2f\n", n, f.keyCpuP99);
        std::printf("docs%d_scroll_frame_p99_ms=%.2f\n", n, f.scrollP99);
        std::printf("docs%d_text_match_frame_p99_ms=%.2f\n", n, f.textMatchFrameP99);
        std::printf("docs%d_keystroke_text_matches_p50_ms=%.2f\n", n, f.keyTextMatchesP50);
        std::printf("docs%d_keystroke_text_matches_p99_ms=%.2f\n", n, f.keyTextMatchesP99);
        std::printf("docs%d_keystroke_text_matches_cpu_p99_ms=%.2f\n", n, f.keyTextMatchesCpuP99);
        std::printf("docs%d_rss_mb=%.0f\n", n, f.rss);
    }
    return 0;
}
