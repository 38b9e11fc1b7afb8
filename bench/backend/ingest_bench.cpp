// Ingest benchmark: N small text PDFs dropped into the inbox at once (default 1000) are
// filed by the running service; prints documents per second and, from the event stream,
// the time from each file landing to its "documents_changed" event. Then drops files one
// at a time to measure the latency of a single file on an idle service.
//
//   vellumar_ingest_bench [N] [single-file samples]
#include "core/backend_app.h"
#include "pdf_fixtures.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Collects the server-sent event stream on the reader thread. Every member is guarded by mu, and
// main locks mu directly whenever it reads changed or events.
struct Events {
    std::mutex mu;
    // emplace keeps the first arrival when a name is announced again, so a later announcement does
    // not move its time.
    std::map<std::string, Clock::time_point> changed; // file name -> arrival of its event
    // Holds received text that does not yet end in a blank line. A frame split across two chunks
    // waits here until the rest of it arrives.
    std::string buffer;
    size_t events = 0; // documents_changed events received

    // Chunks arrive with arbitrary boundaries. Each call appends the chunk, then cuts out every
    // complete frame (the text before "\n\n") and drops the separator.
    void feed(const char* data, size_t len) {
        std::lock_guard lock(mu);
        buffer.append(data, len);
        size_t end;
        while ((end = buffer.find("\n\n")) != std::string::npos) {
            std::string frame = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            // rfind at position 0 is a prefix test, so only frames whose text begins with this
            // event line count. Every other frame is discarded once it has been cut from the
            // buffer.
            if (frame.rfind("event: documents_changed", 0) != 0) continue;
            // Parsing without exceptions turns a malformed payload into a discarded value, which
            // the object check below then skips.
            auto data = Json::parse(frame.substr(frame.find("data: ") + 6), nullptr, false);
            if (!data.is_object()) continue;
            // Counts frames, not files. Setting it beside the number of names filed shows how many
            // filings each event carries.
            ++events;
            // One event may announce many filings (they are coalesced during a burst).
            if (data.contains("names") && data["names"].is_array()) {
                for (const auto& n : data["names"])
                    if (n.is_string()) changed.emplace(n.get<std::string>(), Clock::now());
            } else if (data.contains("name")) {
                changed.emplace(data["name"].get<std::string>(), Clock::now());
            }
        }
    }
    // Returns the number of distinct names seen, not the number of events. main polls it until it
    // reaches n.
    size_t count() {
        std::lock_guard lock(mu);
        return changed.size();
    }
};

// Converts a duration to fractional milliseconds, e.g. 1500 µs gives 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy and rounds the index p/100*(size-1) to the nearest whole number. For 20 samples,
// p90 gives 17.1+0.5, so index 17. p=0 gives the minimum, p=100 the maximum, and an empty input
// gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for a non-numeric argument, which leaves the bulk phase with no files.
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int singles = argc > 2 ? std::atoi(argv[2]) : 20;
    std::random_device rd;
    // The random suffix keeps separate runs from sharing one data folder.
    fs::path dir = fs::temp_directory_path() / ("vellumar-ingest-" + std::to_string(rd()));
    BackendConfig cfg;
    cfg.dataDir = dir;
    cfg.port = 0;
    BackendApp app(cfg); // product defaults for the watcher
    app.start();
    // Files written here are the ones the running service picks up. The path is the current
    // schema's incoming folder, resolved against the app's paths.
    fs::path inbox = app.paths().resolve(app.schemas().current().incomingDir);

    Events events;
    std::atomic<bool> stop{false};
    httplib::Client sse("127.0.0.1", app.port());
    // The streaming Get blocks this thread and hands each chunk to feed. The callback returns
    // false once stop is set, which ends the stream.
    std::thread reader([&] {
        sse.Get("/api/events", [&](const char* d, size_t l) {
            events.feed(d, l);
            return !stop.load();
        });
    });
    // Gives the subscription time to open before the first drop, so that early events are not
    // missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Prepare the bytes first so that only the drop itself is timed.
    std::vector<std::pair<std::string, std::string>> files;
    // Each document gets its own number and amount, and a day that cycles 1–9. For example, i=10
    // gives "2024-03-02" and "$110.00".
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bulk_%04d.pdf", i);
        files.emplace_back(name, textPdfBytes({"INVOICE " + std::to_string(i) +
                                               "\nVendor: Bench Supplies\n"
                                               "Invoice Date: 2024-03-0" +
                                               std::to_string(1 + i % 9) + "\nTotal Due: $" + std::to_string(100 + i) +
                                               ".00\n12 Oak Road"}));
    }
    // Holds the time each file landed, taken right after its write returns. Latency is the event's
    // arrival time minus this.
    std::map<std::string, Clock::time_point> landed;
    auto t0 = Clock::now();
    for (const auto& [name, bytes] : files) {
        writeBytes((inbox / name).string(), bytes);
        landed[name] = Clock::now();
    }
    // Stops waiting when every name has had an event or after ten minutes. On a time-out, the
    // figures cover only the files that were filed.
    auto deadline = Clock::now() + std::chrono::minutes(10);
    while (events.count() < static_cast<size_t>(n) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t1 = Clock::now();
    std::vector<double> lat;
    // Starts at t1 so that min finds the earliest event among the bulk files.
    Clock::time_point first = t1;
    {
        std::lock_guard lock(events.mu);
        for (const auto& [name, at] : events.changed) {
            // Skips names that were not part of this bulk drop.
            if (!landed.count(name)) continue;
            lat.push_back(ms(at - landed[name]));
            first = std::min(first, at);
        }
    }
    // filed is the number of bulk names that got an event. It can be below n after a time-out.
    size_t filed = lat.size();
    size_t bulkEvents;
    {
        std::lock_guard lock(events.mu);
        bulkEvents = events.events;
    }
    // The first rate spans from the first write to t1. The second uses filed-1 intervals between
    // the first event and t1, e.g. 1000 files over 4 s gives 999/4 = 249.75/s. t1 can trail the
    // last event by up to one 20 ms poll.
    std::printf("bulk: %zu of %d files filed in %.2f s from the first drop = %.1f documents/s "
                "(%.1f/s from the first filing to the last)\n",
                filed, n, ms(t1 - t0) / 1000.0, filed / (ms(t1 - t0) / 1000.0),
                filed > 1 ? (filed - 1) / (ms(t1 - first) / 1000.0) : 0.0);
    std::printf("bulk: landing -> documents_changed  median %.0f ms, p90 %.0f ms, max %.0f ms\n", percentile(lat, 50),
                percentile(lat, 90), percentile(lat, 100));
    std::printf("bulk: %zu documents_changed events for %zu filings\n", bulkEvents, filed);

    std::vector<double> single;
    // Runs after the bulk phase, one file at a time, so each file meets an idle service.
    for (int i = 0; i < singles; ++i) {
        std::string name = "single_" + std::to_string(i) + ".pdf";
        // Records the count of distinct names, so a new name ends the wait below.
        auto before = events.count();
        writeBytes((inbox / name).string(), textPdfBytes({"Lease agreement " + std::to_string(i)}));
        auto at = Clock::now();
        // Polls every 1 ms for up to 10 s. A file whose event does not come in that time
        // contributes no sample.
        while (events.count() == before && Clock::now() - at < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(events.mu);
        // A sample counts only if this file's own name arrived. A different name raising the count
        // adds nothing.
        if (events.changed.count(name)) single.push_back(ms(events.changed[name] - at));
    }
    std::printf("single file on an idle service (%zu samples): landing -> documents_changed  median %.0f ms, "
                "min %.0f ms, max %.0f ms\n",
                single.size(), percentile(single, 50), percentile(single, 0), percentile(single, 100));
    std::printf("ingest_docs_per_s=%.1f\n", filed / (ms(t1 - t0) / 1000.0));
    std::printf("bulk_documents_changed_events=%zu\n", bulkEvents);
    std::printf("bulk_landing_to_changed_p90_ms=%.0f\n", percentile(lat, 90));
    std::printf("single_landing_to_changed_median_ms=%.0f\n", percentile(single, 50));
    // Sets the stop flag and stops the client before the join, so the Get blocked in the reader
    // returns and the join does not hang.
    stop = true;
    sse.stop();
    app.stop();
    reader.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Exits with 1 when any bulk file went unfiled before the deadline.
    return filed == static_cast<size_t>(n) ? 0 : 1;
}
