#include "first_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

long long residentKiB() {
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
#endif
    return -1;
}

// Watches every widget: a window whose children cover it completely never gets a paint
// event of its own, so the first paint of anything inside it is the first frame.
class FirstFrameWatcher final : public QObject {
public:
    FirstFrameWatcher(QWidget* window, const QElapsedTimer& sinceStart, bool exitAfter)
        : QObject(window), _window(window), _sinceStart(sinceStart), _exitAfter(exitAfter) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _seen || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->window() == _window) {
            _seen = true;
            // The frame is flushed to the window right after this paint; report then.
            QTimer::singleShot(0, this, [this] { _report(); });
        }
        return false;
    }

private:
    void _report() {
        std::printf("vellumar_ui: first frame after %lld ms, resident %lld kB\n",
                    static_cast<long long>(_sinceStart.elapsed()), residentKiB());
        std::fflush(stdout);
        qApp->removeEventFilter(this);
        if (_exitAfter && _window) _window->close();
    }

    QPointer<QWidget> _window;
    QElapsedTimer _sinceStart;
    bool _exitAfter;
    bool _seen = false;
};

} // namespace

void reportFirstFrame(QWidget* window, const QElapsedTimer& sinceStart) {
    if (!qEnvironmentVariableIsSet("VELLUMAR_REPORT_FIRST_FRAME")) return;
    const bool exitAfter = qgetenv("VELLUMAR_REPORT_FIRST_FRAME") == "exit";
    qApp->installEventFilter(new FirstFrameWatcher(window, sinceStart, exitAfter));
}
