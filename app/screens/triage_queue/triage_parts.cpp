/*
 * Provides four small widgets for the triage screen: a factory for tinted icon buttons, a line
 * edit that keeps a leading glyph and an optional trailing button inside its own box, a row
 * container that packs children into right-aligned wrapping rows, and a two-page pager. Each
 * widget sets its children's geometry in a private _place. Resizes, and the state changes that
 * affect geometry, call _place again. The line edit reserves room for its icons through text
 * margins rather than a layout. The pager moves both pages by a fractional offset that an
 * animation drives.
 */
#include "screens/triage_queue/triage_parts.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

// The parent owns the new button; hover fills with the ink's tint and `tip` goes through setTip.
IconButton* toolButton(char16_t glyph, const QString& tip, Ink ink, QWidget* parent) {
    auto* button = new IconButton(glyph, 20, ink, parent);
    button->setHover(IconButton::Hover::Tinted);
    button->setTip(tip);
    return button;
}

// ---- GlyphLineEdit ----

GlyphLineEdit::GlyphLineEdit(char16_t leadingGlyph, QWidget* parent) : QLineEdit(parent) {
    _leading = new GlyphLabel(leadingGlyph, 18, Ink::Muted, this);
    _leading->setFixedSize(18, 18); // the text starts right after the glyph
    // Clicks on the glyph pass through to the line edit underneath, so they place the cursor as
    // clicks on the text do.
    _leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(AppFonts::body(13));
    // At this point no trailing button exists, so only the left margin is reserved.
    _place();
}

void GlyphLineEdit::setTrailingButton(IconButton* button) {
    _trailing = button;
    button->setParent(this);
    button->setFixedSize(28, 28);
    // Watching the button lets a later show or hide recompute the right text margin, so the text
    // gets that room back.
    button->installEventFilter(this);
    _place();
}

void GlyphLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    _place();
}

bool GlyphLineEdit::eventFilter(QObject* watched, QEvent* event) {
    // Only Show and Hide of the trailing button matter; the event still goes on to the base filter
    // unchanged.
    if (watched == _trailing && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) _place();
    return QLineEdit::eventFilter(watched, event);
}

void GlyphLineEdit::_place() {
    // Leading glyph sits 10 px in and vertically centred; with its 18 px width the left text
    // margin is 24.
    _leading->move(10, (height() - _leading->height()) / 2);
    int right = 0;
    if (_trailing) {
        _trailing->move(width() - _trailing->width() - 4, (height() - _trailing->height()) / 2);
        // isHidden reflects an explicit hide even before the field is on screen, so the margin is
        // right from the start; a visible 28 px button reserves 30 px, a hidden one 0.
        if (!_trailing->isHidden()) right = _trailing->width() + 2;
    }
    setTextMargins(_leading->width() + 6, 0, right, 0);
}

// ---- WrapRow ----

WrapRow::WrapRow(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    // The height-for-width flag makes the parent layout ask heightForWidth, so a narrow row gets
    // the height its wrapped rows need.
    setSizePolicy(p);
}

void WrapRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    _items.append(widget);
    // A widget reparented this way starts hidden, so it is shown here; updateGeometry asks the
    // parent layout to re-query the size hints.
    widget->show();
    updateGeometry();
}

// Measures, and with `apply` also positions, the visible children and returns the total height.
// Example: width 200, spacing 8, three items 80 wide give rows [80,80] and [80]; the first row
// starts at x 32, the second at x 120.
int WrapRow::_place(int width, bool apply) const {
    // Rows are filled from the start; each row is then pushed to the right edge.
    QList<QList<QWidget*>> rows(1);
    int used = 0;
    for (QWidget* w : _items) {
        if (w->isHidden()) continue;
        const int wWidth = w->sizeHint().width();
        const int need = rows.last().isEmpty() ? wWidth : used + _spacing + wWidth;
        // The first item of a row never wraps, so an item wider than `width` still gets a row of
        // its own.
        if (!rows.last().isEmpty() && need > width) {
            rows.append(QList<QWidget*>());
            used = wWidth;
        } else {
            used = need;
        }
        rows.last().append(w);
    }
    int y = 0;
    for (const auto& row : rows) {
        if (row.isEmpty()) continue;
        int rowW = 0, rowH = 0;
        for (QWidget* w : row) {
            rowW += w->sizeHint().width() + (rowW ? _spacing : 0);
            rowH = qMax(rowH, w->sizeHint().height());
        }
        if (apply) {
            // A row wider than the widget starts at 0 instead of a negative x.
            int x = qMax(0, width - rowW);
            for (QWidget* w : row) {
                const QSize s = w->sizeHint();
                // Items are centred vertically in their row and clipped to the widget's width.
                w->setGeometry(x, y + (rowH - s.height()) / 2, qMin(s.width(), width), s.height());
                x += s.width() + _spacing;
            }
        }
        y += rowH + _spacing;
    }
    // The spacing added after the last row is taken back; with no visible items the height is 0.
    return qMax(0, y - _spacing);
}

int WrapRow::heightForWidth(int width) const { return _place(width, false); }

QSize WrapRow::sizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        if (!item->isHidden()) w += item->sizeHint().width() + (w ? _spacing : 0);
    // Width is every visible item on one line, so the height is that of a single row.
    return {w, _place(w, false)};
}

QSize WrapRow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        if (!item->isHidden()) w = qMax(w, item->sizeHint().width());
    // The widest single item is the narrowest width without clipping; the height is what wrapping
    // at that width gives.
    return {w, _place(w, false)};
}

void WrapRow::resizeEvent(QResizeEvent*) { _place(width(), true); }

// ---- TwoPagePager ----

TwoPagePager::TwoPagePager(QWidget* parent) : QWidget(parent) {
    _slide = new QVariantAnimation(this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toReal();
        _place();
    });
}

void TwoPagePager::setPages(QWidget* first, QWidget* second) {
    _pages[0] = first;
    _pages[1] = second;
    for (QWidget* page : _pages) {
        page->setParent(this);
        page->show();
    }
    _place();
}

void TwoPagePager::setCurrentPage(int page, bool animated) {
    // Any value outside 0..1 is clamped, so 5 selects the second page.
    page = qBound(0, page, 1);
    const bool changed = page != _page;
    _page = page;
    // Stopping first lets a new slide start from wherever the previous one had reached.
    _slide->stop();
    if (animated && isVisible()) {
        _slide->setStartValue(_offset);
        _slide->setEndValue(qreal(page));
        _slide->start();
    } else {
        _offset = page;
        _place();
    }
    // The signal fires at once, before an animated slide has finished, and only when the index
    // actually changes.
    if (changed) Q_EMIT currentPageChanged(page);
}

void TwoPagePager::_place() {
    const int w = width();
    for (int i = 0; i < 2; ++i) {
        if (!_pages[i]) continue;
        // Each page sits at (index − offset) × width: at offset 0.5 and width 400, page 0 is at
        // −200 and page 1 at 200.
        _pages[i]->setGeometry(int(std::lround((i - _offset) * w)), 0, w, height());
    }
}

void TwoPagePager::resizeEvent(QResizeEvent*) { _place(); }

bool TwoPagePager::event(QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel->angleDelta();
        // Only gestures that are mostly horizontal count; vertical ones go to QWidget::event.
        if (std::abs(d.x()) > std::abs(d.y())) {
            _wheelX += d.x();
            if (_wheelX <= -120) setCurrentPage(1);
            if (_wheelX >= 120) setCurrentPage(0);
            // One wheel notch (120 units of angleDelta) switches: leftward deltas go to page 1,
            // rightward ones to page 0, and the sum then restarts.
            if (std::abs(_wheelX) >= 120) _wheelX = 0;
            return true;
        }
    }
    return QWidget::event(event);
}
