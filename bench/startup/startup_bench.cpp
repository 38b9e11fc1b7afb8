// Starts vellumar_ui and a bare Qt Widgets window of the same size (started the
// same way) in turn, each until its first painted frame, and prints the medians of
// the time to that frame and of the resident memory then, for both, and the ratios.
// A third program, the bare window drawing a dozen lines in the program's fonts,
// runs in the same turns: its ratios to the bare window are what text alone costs.
// All report the frame (and their own VmRSS) when VELLUMAR_REPORT_FIRST_FRAME is
// set; with "exit" they then close their window the normal way. vellumar_ui takes
// whatever start-up path the machine gives it: bench/startup/run gives it a network
// of its own, so it launches its own backend, as on a first start.
//
//   vellumar_startup_bench [--runs N] [--ui PATH] [--bare PATH] [--text PATH]
// Uses QT_QPA_PLATFORM from the environment (offscreen when unset); under a
// virtual display: xvfb-run -a env QT_QPA_PLATFORM=xcb vellumar_startup_bench

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// vellumar_ui may take at most this much longer and more memory than the bare window.
constexpr double kTargetRatio = 1.3;

struct Run {
    double wallMs = 0;  // launch -> first-frame line, seen from outside
    double inAppMs = 0; // main() -> first frame, as the app counts it
    double residentMiB = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Gives up on a program: asked to quit first (its exit hook ends what it started),
// killed when it does not.
void endProcess(QProcess& proc) {
    if (proc.state() == QProcess::NotRunning) return;
    proc.terminate();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished();
    }
}

bool runOnce(const QString& ui, Run& out) {
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELLUMAR_REPORT_FIRST_FRAME"), QStringLiteral("exit"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    static const QRegularExpression line(QStringLiteral("first frame after (\\d+) ms, resident (-?\\d+) kB"));

    QElapsedTimer clock;
    clock.start();
    proc.start(ui, {});
    if (!proc.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(ui));
        return false;
    }
    QByteArray output;
    QRegularExpressionMatch m;
    while (clock.elapsed() < 20000) {
        if (!proc.waitForReadyRead(20000 - int(clock.elapsed()))) break;
        output += proc.readAllStandardOutput();
        m = line.match(QString::fromUtf8(output));
        if (m.hasMatch()) break;
    }
    out.wallMs = double(clock.nsecsElapsed()) / 1e6;
    if (!m.hasMatch()) {
        std::fprintf(stderr, "%s: no first-frame report; stderr:\n%s\n", qPrintable(ui),
                     proc.readAllStandardError().constData());
        endProcess(proc);
        return false;
    }
    out.inAppMs = m.captured(1).toDouble();
    out.residentMiB = m.captured(2).toDouble() / 1024.0;
    if (!proc.waitForFinished(20000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        std::fprintf(stderr, "%s did not close with exit code 0 (code %d)\n", qPrintable(ui), proc.exitCode());
        endProcess(proc);
        return false;
    }
    return true;
}

} // namespace

struct Series {
    std::vector<double> wall, inApp, rss;
    void add(const Run& r) {
        wall.push_back(r.wallMs);
        inApp.push_back(r.inAppMs);
        rss.push_back(r.residentMiB);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 9;
    const QDir here(QCoreApplication::applicationDirPath());
    QString ui = here.filePath(QStringLiteral("vellumar_ui"));
    QString bare = here.filePath(QStringLiteral("vellumar_bare_window"));
    QString text = here.filePath(QStringLiteral("vellumar_text_window"));
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--ui") && i + 1 < args.size()) ui = args[++i];
        else if (args[i] == QLatin1String("--bare") && i + 1 < args.size()) bare = args[++i];
        else if (args[i] == QLatin1String("--text") && i + 1 < args.size()) text = args[++i];
        else {
            std::fprintf(stderr, "usage: vellumar_startup_bench [--runs N] [--ui PATH] [--bare PATH] [--text PATH]\n");
            return 2;
        }
    }

    // Other work on the machine shows directly in these figures: say how busy it was.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average before: %s\n", loadavg.readLine().trimmed().constData());

    Run warmup; // fills the file cache; not counted
    if (!runOnce(bare, warmup) || !runOnce(text, warmup) || !runOnce(ui, warmup)) return 1;
    Series uiRuns, bareRuns, textRuns;
    // In turn, so a change in the machine's load falls on all alike.
    for (int i = 0; i < runs; ++i) {
        Run b, t, u;
        if (!runOnce(bare, b) || !runOnce(text, t) || !runOnce(ui, u)) return 1;
        bareRuns.add(b);
        textRuns.add(t);
        uiRuns.add(u);
        std::printf("run %d: vellumar_ui %.0f ms (in app %.0f ms) %.1f MB; bare window %.0f ms %.1f MB; "
                    "text window %.0f ms %.1f MB\n",
                    i + 1, u.wallMs, u.inAppMs, u.residentMiB, b.wallMs, b.residentMiB, t.wallMs, t.residentMiB);
    }
    const double uiFrame = median(uiRuns.wall), bareFrame = median(bareRuns.wall);
    const double uiMemory = median(uiRuns.rss), bareMemory = median(bareRuns.rss);
    const double frameRatio = uiFrame / bareFrame, memoryRatio = uiMemory / bareMemory;
    std::printf("platform: %s, runs: %d, target ratio <= %.1f: first frame %s, memory %s\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM").constData(), runs,
                kTargetRatio, frameRatio <= kTargetRatio ? "OK" : "OVER", memoryRatio <= kTargetRatio ? "OK" : "OVER");
    std::printf("ui_first_frame_ms=%.0f\n", uiFrame);
    std::printf("ui_first_frame_in_app_ms=%.0f\n", median(uiRuns.inApp));
    std::printf("bare_first_frame_ms=%.0f\n", bareFrame);
    std::printf("first_frame_ratio=%.2f\n", frameRatio);
    std::printf("ui_resident_mb=%.1f\n", uiMemory);
    std::printf("bare_resident_mb=%.1f\n", bareMemory);
    std::printf("resident_ratio=%.2f\n", memoryRatio);
    std::printf("text_first_frame_ms=%.0f\n", median(textRuns.wall));
    std::printf("text_resident_mb=%.1f\n", median(textRuns.rss));
    std::printf("text_first_frame_ratio=%.2f\n", median(textRuns.wall) / bareFrame);
    std::printf("text_resident_ratio=%.2f\n", median(textRuns.rss) / bareMemory);
    return 0;
}
