/*
 * Hosts the app's root view in a zero-margin layout, runs the app's exit hook on every close, and
 * reapplies the title-bar theme on native-handle and theme changes.
 */
#include "host_window.h"

#include "main.h"
#include "titlebar_theme.h"

#include <QCloseEvent>
#include <QVBoxLayout>

HostWindow::HostWindow(std::unique_ptr<VellumarApp> app) {
    setWindowTitle(QStringLiteral("vellumar_ui"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // addWidget reparents the view to this window, so Qt's parent-child tree deletes it and the
    // raw pointer needs no delete.
    _app = app.release();
    layout->addWidget(_app);
    _app->setFocus();
}

HostWindow::~HostWindow() = default;

void HostWindow::closeEvent(QCloseEvent* event) {
    // The exit request is never refused: stop the backend first, then close.
    _app->handleExitRequest();
    event->accept();
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    onTitleBarNativeMessage(this, eventType, message);
    return QWidget::nativeEvent(eventType, message, result);
}

bool HostWindow::event(QEvent* event) {
    // WinIdChange fires once a native handle exists, which the theme call needs.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::ThemeChange) applyTitleBarTheme(this);
    return QWidget::event(event);
}
