#pragma once

#include <functional>

class QWidget;

// Runs `run` once, from the event loop, right after `widget` (or anything inside it) has
// been painted for the first time, that is once its first frame is on the screen. Work
// the first frame does not need waits for this, so the window shows sooner.
// With `fallbackMs` >= 0 it runs after that long even without a paint: a window that
// starts minimised or on another desktop is not painted until the user turns to it.
// Nothing runs once `widget` is gone.
void afterFirstPaint(QWidget* widget, std::function<void()> run, int fallbackMs = -1);
