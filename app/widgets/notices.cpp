/*
 * Shows one transient coloured bar per top-level window, docked to the bottom of the workspace
 * area, and reports which bar is visible. showNotice hides any visible bar, schedules it for
 * deletion and creates a new NoticeBar as a direct child of the window. The bar places itself in
 * _place on creation and on every window resize, and deletes itself after its duration. findNotice
 * finds bars by object name among direct children and skips hidden ones, so a bar already
 * dismissed but not yet deleted is never reported or replaced twice.
 */
#include "widgets/notices.h"

#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/ui_kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Object name shared by showNotice and findNotice; the lookup matches only bars that carry it.
const char* const kNoticeName = "vellumar_notice";

class NoticeBar final : public QWidget {
public:
    NoticeBar(QWidget* window, Notice notice) : QWidget(window), _notice(std::move(notice)) {
        setObjectName(QString::fromLatin1(kNoticeName));
        auto* layout = rowLayout(this, 10, {16, 14, 16, 14});
        if (_notice.icon) {
            auto* icon = kitLabel(KitIcons::glyph(_notice.icon), AppFonts::icons(20), Ink::OnPrimary, this);
            icon->setObjectName(QStringLiteral("vellumar_notice_icon"));
            // The icon stands right before the text, the pair centred.
            layout->addStretch(1);
            layout->addWidget(icon, 0, Qt::AlignVCenter);
        }
        _label = new QLabel(_notice.text, this);
        _label->setObjectName(QStringLiteral("vellumar_notice_text"));
        // A notice with an icon is one short line beside it; the others wrap.
        _label->setWordWrap(!_notice.icon);
        _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _label->setFont(AppFonts::body(14));
        AppTheme::setInk(_label, Ink::OnPrimary);
        layout->addWidget(_label, _notice.icon ? 0 : 1);
        if (_notice.icon) layout->addStretch(1);
        // The bar watches its window's resize events so it stays docked to the bottom edge.
        window->installEventFilter(this);
        _place();
        // The timer uses the bar as its context, so a bar replaced early is deleted without this
        // callback firing later.
        QTimer::singleShot(_notice.ms, this, [this] {
            hide();
            deleteLater();
        });
    }
    const Notice& notice() const { return _notice; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), _notice.colour);
    }
    // Returns false so the window still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) _place();
        return false;
    }

private:
    void _place() {
        auto* window = parentWidget();
        // In the main shell a notice spans the workspace, never the sidebar (its footer holds
        // the engine status and tools), and stands above what sits along the bottom edge: the
        // assistant's question field and the floating feedback button. The same place on
        // every screen; without the shell, the window's bottom edge.
        QRect area = window->rect();
        if (auto* content = window->findChild<QWidget*>(QStringLiteral("shell_content"));
            content && content->isVisible())
            area = QRect(content->mapTo(window, QPoint(0, 0)), content->size());
        // bottom starts one past the area's last row. Only visible widgets in the lower half of
        // the area push the bar up, to 8 units above their top edge. Example: an area from y=0
        // with height 800 gives bottom 800, and a chat bar at y=740 lowers it to 732.
        int bottom = area.bottom() + 1;
        for (const char* name : {"chat_input_bar", "feedback_button"})
            for (QWidget* keep : window->findChildren<QWidget*>(QString::fromLatin1(name))) {
                if (!keep->isVisible()) continue;
                const QRect at(keep->mapTo(window, QPoint(0, 0)), keep->size());
                if (at.intersects(area) && at.top() > area.top() + area.height() / 2)
                    bottom = qMin(bottom, at.top() - 8);
            }
        const int w = area.width();
        // The bar is at least 48 high. A wrapping label needs the height for the actual width,
        // which the layout's heightForWidth gives; the icon row uses its size hint instead.
        const int h = qMax(48, heightForWidthOrHint(w));
        setGeometry(area.left(), bottom - h, w, h);
        raise();
    }
    int heightForWidthOrHint(int w) const {
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    }

    Notice _notice;
    QLabel* _label = nullptr;
};

NoticeBar* findNotice(QWidget* window) {
    for (auto* bar : window->findChildren<NoticeBar*>(QString::fromLatin1(kNoticeName), Qt::FindDirectChildrenOnly)) {
        if (!bar->isHidden()) return bar;
    }
    return nullptr;
}

} // namespace

// Null input is ignored. The old bar is hidden at once, so findNotice no longer sees it before
// deleteLater runs.
void showNotice(QWidget* anyWidgetInWindow, const QString& text, const QColor& colour, int ms, char16_t icon) {
    if (!anyWidgetInWindow) return;
    QWidget* window = anyWidgetInWindow->window();
    if (NoticeBar* old = findNotice(window)) {
        old->hide();
        old->deleteLater();
    }
    auto* bar = new NoticeBar(window, Notice{text, colour, ms, icon});
    bar->show();
    bar->raise();
}

// Reports only the visible bar's notice, and is empty when no bar is shown or the widget is null.
std::optional<Notice> currentNotice(QWidget* anyWidgetInWindow) {
    if (!anyWidgetInWindow) return std::nullopt;
    if (NoticeBar* bar = findNotice(anyWidgetInWindow->window())) return bar->notice();
    return std::nullopt;
}
