#include "utils/poll_timer.h"

PollTimer::PollTimer(QObject* owner) : QObject(owner) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Taken out first: the run may schedule the next one.
        const std::function<void()> run = std::move(_run);
        _run = nullptr;
        if (run) run();
    });
}

void PollTimer::schedule(int delayMs, std::function<void()> run) {
    _run = std::move(run);
    _timer.start(delayMs);
}

void PollTimer::cancel() {
    _timer.stop();
    _run = nullptr;
}
