// Starts vellumar_ui several times, each until its first painted frame, and
// prints the medians of the time to that frame and of the resident memory then.
// The app reports the frame (and its own VmRSS) when VELLUMAR_REPORT_FIRST_FRAME
// is set; with "exit" it then closes its window the normal way.
//
//   vellumar_startup_bench [--runs N] [--ui PATH]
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

constexpr double kTargetMs = 400;
constexpr double kTargetMiB = 90;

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
        std::fprintf(stderr, "no first-frame report; stderr:\n%s\n", proc.readAllStandardError().constData());
        proc.kill();
        proc.waitForFinished();
        return false;
    }
    out.inAppMs = m.captured(1).toDouble();
    out.residentMiB = m.captured(2).toDouble() / 1024.0;
    if (!proc.waitForFinished(20000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        std::fprintf(stderr, "vellumar_ui did not close with exit code 0 (code %d)\n", proc.exitCode());
        proc.kill();
        proc.waitForFinished();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 9;
    QString ui = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vellumar_ui"));
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--ui") && i + 1 < args.size())
            ui = args[++i];
        else {
            std::fprintf(stderr, "usage: vellumar_startup_bench [--runs N] [--ui PATH]\n");
            return 2;
        }
    }

    // Other work on the machine shows directly in these figures: say how busy it was.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average before: %s\n", loadavg.readLine().trimmed().constData());

    Run warmup; // fills the file cache; not counted
    if (!runOnce(ui, warmup)) return 1;
    std::vector<double> wall, inApp, rss;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!runOnce(ui, r)) return 1;
        std::printf("run %d: first frame %.0f ms (in app %.0f ms), resident %.1f MB\n", i + 1, r.wallMs,
                    r.inAppMs, r.residentMiB);
        wall.push_back(r.wallMs);
        inApp.push_back(r.inAppMs);
        rss.push_back(r.residentMiB);
    }
    const double frame = median(wall);
    const double memory = median(rss);
    std::printf("platform: %s, runs: %d\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM").constData(),
                runs);
    std::printf("first frame (median): %.0f ms  (in app %.0f ms)  target < %.0f ms  %s\n", frame,
                median(inApp), kTargetMs, frame < kTargetMs ? "OK" : "OVER");
    std::printf("resident memory at first frame (median): %.1f MB  target < %.0f MB  %s\n", memory,
                kTargetMiB, memory < kTargetMiB ? "OK" : "OVER");
    return 0;
}
