// vellumar_log_console_bench: one new line arriving in a console that already
// holds N lines, and one full repaint of the expanded console. Run offscreen.

#include "screens/dashboard/system_logs_console.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

QList<LogEntry> lines(int from, int count) {
    QList<LogEntry> logs;
    logs.reserve(count);
    for (int i = from; i < from + count; ++i)
        logs.append({QStringLiteral("12:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')), i % 5 ? "INFO" : "AI",
                     QStringLiteral("Processed document_%1.pdf into Lease/123 Main St").arg(i)});
    return logs;
}

// The dashboard hands over its whole list each time; one line slides in.
void BM_NewLine(benchmark::State& state) {
    const int n = int(state.range(0));
    SystemLogsConsole console;
    console.setExpanded(true);
    // Sized after setExpanded, so the height comes from the expanded console's size hint; the
    // fixed 900 width keeps runs comparable.
    console.resize(900, console.sizeHint().height());
    console.show();
    // The 10,000 spare entries give the window room to slide: each iteration starts one entry
    // later, so the list handed over loses its first line and gains one new line at the end.
    QList<LogEntry> all = lines(0, n + 10000);
    int start = 0;
    console.setLogs(all.mid(start, n));
    for (auto _ : state) {
        ++start;
        // Wraps when the window would run past the end. With n = 100 the list holds 10,100
        // entries, so start 10,001 wraps to 0 and that one iteration jumps instead of sliding.
        if (start + n > all.size()) start = 0;
        console.setLogs(all.mid(start, n));
        // Runs pending events inside the timed iteration, so work the console leaves to the event
        // loop is measured too.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_NewLine)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Repaint(benchmark::State& state) {
    SystemLogsConsole console;
    console.setExpanded(true);
    console.setLogs(lines(0, int(state.range(0))));
    // Here the logs are already set when the size hint is read, so all N lines are in place before
    // the first show.
    console.resize(900, console.sizeHint().height());
    console.show();
    // Lets pending events finish before timing, so the loop measures only grab().
    QCoreApplication::processEvents();
    // Each grab() paints the whole console into a fresh QPixmap; DoNotOptimize keeps the result
    // from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(console.grab());
}
BENCHMARK(BM_Repaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller chose a platform. This must happen before QApplication is built,
    // because the platform is picked when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::load();
    AppTheme::install(ThemeMode::Dark);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
