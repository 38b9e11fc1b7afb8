#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

// One view the screenshot tool can render. `create` builds the top-level
// widget to capture after the theme of the requested mode is installed; it is
// shown at `size` and grabbed after `settleMs` of running its event loop.
struct ScreenshotView {
    const char* name;
    const char* description;
    QSize size;
    std::function<QWidget*()> create;
    int settleMs = 50;
};

// The table of views (views.cpp): add a line there for every new screen.
const std::vector<ScreenshotView>& screenshotViews();

// A window in the page background holding `content` with a margin around it.
QWidget* stage(QWidget* content, int margin = 24);
