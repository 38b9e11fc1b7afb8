#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The next run of a status poll: at most one is pending, scheduling again replaces it,
// and it dies with its owner. Screens keep one as a member:
//     _pollTimer.schedule(700, [this, generation] { if (_bootGeneration == generation) _poll(); });
class PollTimer final : public QObject {
    Q_OBJECT
public:
    explicit PollTimer(QObject* owner);

    void schedule(int delayMs, std::function<void()> run);
    void cancel();
    bool isScheduled() const { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _run;
};
