#include "utils/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Child of the widget it watches, so it goes with it. A widget whose children cover it
// completely gets no paint event of its own: the first paint of anything inside it counts.
class FirstPaintWatcher final : public QObject {
public:
    FirstPaintWatcher(QWidget* widget, std::function<void()> run)
        : QObject(widget), _widget(widget), _run(std::move(run)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    void fire() {
        if (_done) return;
        _done = true;
        QCoreApplication::instance()->removeEventFilter(this);
        const std::function<void()> run = std::move(_run);
        deleteLater();
        run();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _painted || !watched->isWidgetType()) return false;
        auto* painted = static_cast<QWidget*>(watched);
        if (painted != _widget && !_widget->isAncestorOf(painted)) return false;
        _painted = true;
        // The frame reaches the screen when this paint pass ends: run after it.
        QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    QWidget* _widget;
    std::function<void()> _run;
    bool _painted = false;
    bool _done = false;
};

} // namespace

void afterFirstPaint(QWidget* widget, std::function<void()> run, int fallbackMs) {
    auto* watcher = new FirstPaintWatcher(widget, std::move(run));
    if (fallbackMs >= 0) QTimer::singleShot(fallbackMs, watcher, [watcher] { watcher->fire(); });
}
