#pragma once

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/ui_kit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>

// The private pieces of the main shell: its sidebar, content area and exit hook.

// One glyph of the icon font. `outlined` draws the glyph's contour only: the embedded
// icon font has the filled style alone, and unselected entries want a lighter icon.
void paintShellIcon(QPainter& p, const QRectF& box, char16_t glyph, const QColor& color, qreal pixelSize,
                    bool outlined = false);

// The sidebar's panel: `sidebarBackground` with a `surfaceBorder` line on its right.
class ShellSidebar final : public QWidget {
public:
    static constexpr int kWidth = 256;
    explicit ShellSidebar(QWidget* parent) : QWidget(parent) { setFixedWidth(kWidth); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), DesignTokens::sidebarBackground);
        p.fillRect(QRect(width() - 1, 0, 1, height()), DesignTokens::surfaceBorder);
    }
};

// One workspace entry of the sidebar.
class SidebarItem final : public QAbstractButton {
public:
    SidebarItem(char16_t glyph, const QString& label, QWidget* parent) : QAbstractButton(parent), _glyph(glyph) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setAttribute(Qt::WA_Hover);
    }
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) paintRoundedBox(p, this, DesignTokens::sidebarItemActive, DesignTokens::surfaceBorder, 8);
        else if (underMouse()) paintRoundedBox(p, this, DesignTokens::sidebarItemHover, Qt::transparent, 8);
        const QRectF iconBox(12, (height() - 20) / 2.0, 20, 20);
        if (_selected) paintShellIcon(p, iconBox, _glyph, DesignTokens::primaryInk, 20);
        else paintShellIcon(p, iconBox, _glyph, DesignTokens::textMuted, 20, true);
        p.setFont(AppFonts::body(13, _selected ? QFont::Medium : QFont::Normal));
        p.setPen(_selected ? DesignTokens::textPrimary : DesignTokens::textSecondary);
        p.drawText(QRectF(44, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintFocusRing(p, this, 8);
    }

private:
    char16_t _glyph;
    bool _selected = false;
};

// The workspace area on `background`, with the feedback button floating bottom right.
class ShellContent final : public QWidget {
public:
    explicit ShellContent(QWidget* parent) : QWidget(parent) {}
    QWidget* floating = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::background); }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (floating) {
            floating->move(width() - floating->width() - kFloatingButtonInset,
                           height() - floating->height() - kFloatingButtonInset);
            floating->raise();
        }
    }
};

// The shell's app-lifecycle hook: the window it sits in is asked to close, or the
// application is about to quit.
class ShellExitListener final : public QObject {
public:
    ShellExitListener(std::function<void()> onExitRequest, QObject* parent)
        : QObject(parent), _onExitRequest(std::move(onExitRequest)) {
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { _onExitRequest(); });
    }
    void watch(QWidget* window) {
        if (window == _window) return;
        if (_window) _window->removeEventFilter(this);
        _window = window;
        if (_window) _window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Observe only: the exit request is never refused.
        if (watched == _window && event->type() == QEvent::Close) _onExitRequest();
        return false;
    }

private:
    std::function<void()> _onExitRequest;
    QPointer<QWidget> _window;
};
