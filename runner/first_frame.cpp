/*
 * Prints one start-up report line, with milliseconds since start and resident memory, after a
 * window's first paint when the environment variable is set. The report is deferred through
 * afterFirstPaint, and the window can be closed afterwards.
 */
#include "first_frame.h"

#include "utils/first_paint.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QWidget>
#include <cstdio>

namespace {

long long residentKiB() {
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmRSS:   10240 kB" the trimmed rest is split on spaces, and its first field gives
        // 10240. A non-numeric field gives 0.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
#endif
    return -1;
}

} // namespace

void reportFirstFrame(QWidget* window, const QElapsedTimer& sinceStart) {
    if (!qEnvironmentVariableIsSet("VELLUMAR_REPORT_FIRST_FRAME")) return;
    const bool exitAfter = qgetenv("VELLUMAR_REPORT_FIRST_FRAME") == "exit";
    // QPointer lets the callback skip close() if the window was destroyed before the first paint.
    afterFirstPaint(window, [window = QPointer<QWidget>(window), sinceStart, exitAfter] {
        std::printf("vellumar_ui: first frame after %lld ms, resident %lld kB\n",
                    static_cast<long long>(sinceStart.elapsed()), residentKiB());
        std::fflush(stdout);
        if (exitAfter && window) window->close();
    });
}
