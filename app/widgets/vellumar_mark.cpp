/*
 * Draws the brand mark with QPainter paths on a 32-unit grid and offers it as a fixed-size widget,
 * a pixmap and a window icon. paintMark draws the dark rounded square with its border, then hands
 * the square inside the border to ArchivalTabMarkPainter. That painter scales the grid to the
 * given width and fills the folder back, the sheet, the folded corner and the bars in that order,
 * so each later shape covers the earlier ones. The widget's paintEvent, markPixmap and the icon
 * engine all draw through paintMark, and the icon engine keeps one pixmap per side it is asked
 * for.
 */
#include "widgets/vellumar_mark.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <initializer_list>
#include <map>

namespace {
constexpr QRgb kSheetCorner = 0xFFC5C8D3;
constexpr QRgb kBarAccent = 0xFF4F46E5;
constexpr QRgb kBarMuted = 0xFF232327;
constexpr QRgb kMarkFill = 0xFF141416;
constexpr QRgb kMarkBorder = 0x24EDEDEF;

// One step of an outline: a line to (x, y), or with `curved` a quadratic curve through
// the control point (cx, cy) to (x, y).
struct Step {
    bool curved;
    qreal cx, cy, x, y;
};
constexpr Step line(qreal x, qreal y) { return {false, 0, 0, x, y}; }
constexpr Step curve(qreal cx, qreal cy, qreal x, qreal y) { return {true, cx, cy, x, y}; }

// A closed outline from `start` through `steps`.
QPainterPath outline(QPointF start, std::initializer_list<Step> steps) {
    // Steps are applied in list order from `start`; closeSubpath adds the last edge back to
    // `start`, so no step has to return there.
    QPainterPath p(start);
    for (const Step& s : steps) {
        if (s.curved) p.quadTo(s.cx, s.cy, s.x, s.y);
        else p.lineTo(s.x, s.y);
    }
    p.closeSubpath();
    return p;
}

QPainterPath folderBack() {
    return outline({6, 7.4},
                   {curve(6, 6, 7.4, 6), line(13, 6), curve(13.8, 6, 14.3, 6.6), line(15.3, 7.65),
                    curve(15.8, 8.25, 16.6, 8.25), line(21.1, 8.25), curve(22.5, 8.25, 22.5, 9.65), line(22.5, 10),
                    curve(22.5, 10.5, 21.9, 10.5), line(12.1, 10.5), curve(10.25, 10.5, 10.25, 12.35),
                    line(10.25, 22.4), curve(10.25, 23, 9.65, 23), line(7.4, 23), curve(6, 23, 6, 21.6)});
}

QPainterPath sheet() {
    return outline({11.5, 13.15},
                   {curve(11.5, 11.75, 12.9, 11.75), line(21.5, 11.75), line(26, 16.25), // the cut corner
                    line(26, 24.6), curve(26, 26, 24.6, 26), line(12.9, 26), curve(11.5, 26, 11.5, 24.6)});
}

// Begins and ends on the two ends of the sheet's cut corner, (21.5, 11.75) and (26, 16.25), and is
// filled after the sheet so it lies on top of it.
QPainterPath foldedCorner() {
    return outline({21.5, 11.75}, {line(21.5, 15.05), curve(21.5, 16.25, 22.7, 16.25), line(26, 16.25)});
}
} // namespace

QList<ArchivalTabMarkPainter::Bar> ArchivalTabMarkPainter::bars(qreal width) {
    // `width` is the symbol's width in pixels, not grid units; the rectangles are in grid units
    // because paint has already scaled the painter. For example, a mark of 20 gives a symbol of
    // 18, so two bars; a mark of 16 gives 14, so one bar.
    if (width >= 18) {
        return {{QRectF(QPointF(14, 18.25), QPointF(18.5, 19.85)), 0.8, QColor::fromRgba(kBarAccent)},
                {QRectF(QPointF(14, 21.35), QPointF(23.5, 22.95)), 0.8, QColor::fromRgba(kBarMuted)}};
    }
    return {{QRectF(QPointF(14, 19.2), QPointF(21.5, 21.2)), 1.0, QColor::fromRgba(kBarAccent)}};
}

void ArchivalTabMarkPainter::paint(QPainter* canvas, const QSizeF& size) const {
    const qreal w = size.width();
    const qreal h = size.height();
    // An empty or negative size returns before save, so nothing is drawn and the painter's state
    // is left as it was.
    if (w <= 0 || h <= 0) return;
    canvas->save();
    canvas->setRenderHint(QPainter::Antialiasing);
    canvas->setPen(Qt::NoPen);
    // Both axes use the width, so a non-square size still draws a square symbol; a width of 30
    // gives 0.9375 pixels per grid unit.
    canvas->scale(w / 32, w / 32);
    canvas->fillPath(folderBack(), accentColor);
    canvas->fillPath(sheet(), inkColor);
    canvas->fillPath(foldedCorner(), QColor::fromRgba(kSheetCorner));
    for (const Bar& bar : bars(w)) {
        canvas->setBrush(bar.colour);
        canvas->drawRoundedRect(bar.rect, bar.radius, bar.radius);
    }
    // Undoes the scale, render hint, pen and brush set above, so callers such as paintMark keep
    // their own state.
    canvas->restore();
}

VellumarMark::VellumarMark(qreal size, QWidget* parent) : QWidget(parent), _size(size) {
    setObjectName(QStringLiteral("vellumar_mark"));
    // Rounds a fractional size up so the fixed widget holds the whole drawing; 14.5 becomes 15.
    const int side = qCeil(size);
    setFixedSize(side, side);
}

// For example, size 32 gives 7.04, size 14 gives 3.08 raised to 4, and size 64 gives 14.08 cut to
// 12.
qreal VellumarMark::cornerRadius(qreal size) { return std::clamp(0.22 * size, 4.0, 12.0); }

QSize VellumarMark::sizeHint() const { return QSize(qCeil(_size), qCeil(_size)); }

void VellumarMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMark(p, _size);
}

void VellumarMark::paintMark(QPainter& p, qreal size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, size, size);
    const qreal r = cornerRadius(size);
    p.setPen(QPen(QColor::fromRgba(kMarkBorder), 1));
    p.setBrush(QColor::fromRgba(kMarkFill));
    // The half-pixel inset keeps the 1-pixel pen inside the square, and the radius shrinks by the
    // same amount so the border follows the outer corners.
    p.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    // The symbol fills the square inside the 1-pixel border.
    const qreal s = size - 2;
    // With size 32 the symbol is drawn 30 pixels wide, starting one pixel in from each edge.
    p.translate(1, 1);
    // The ink colour fills the sheet and the accent, the same value as kBarAccent, fills the
    // folder back.
    ArchivalTabMarkPainter(QColor::fromRgba(0xFFEDEDEF), QColor::fromRgba(0xFF4F46E5)).paint(&p, QSizeF(s, s));
}

QPixmap VellumarMark::markPixmap(int size) {
    QPixmap pm(size, size);
    // Starts transparent so the corners outside the rounded square stay clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintMark(p, size);
    return pm;
}

namespace {

// Draws the mark when a size is first asked for (a desktop without window icons never
// asks), and keeps each size drawn.
class MarkIconEngine final : public QIconEngine {
public:
    // The copy also takes the pixmaps already drawn.
    QIconEngine* clone() const override { return new MarkIconEngine(*this); }
    QString key() const override { return QStringLiteral("VellumarMark"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : VellumarMark::kIconSizes) sizes << QSize(side, side);
        return sizes;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A non-square request is drawn at its smaller side.
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        // Only Normal mode uses the cache; other modes go to QIconEngine's own pixmap.
        if (mode != QIcon::Normal) return QIconEngine::pixmap(size, mode, state);
        // operator[] adds a null pixmap on the first request for a side, and the next line fills
        // it, so each side is drawn once and kept for the engine's life.
        QPixmap& drawn = _drawn[side];
        if (drawn.isNull()) drawn = VellumarMark::markPixmap(side);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        // Centres the square in the rectangle; integer division drops a leftover odd pixel.
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        VellumarMark::paintMark(*painter, side);
        painter->restore();
    }

private:
    std::map<int, QPixmap> _drawn;
};

} // namespace

QIcon VellumarMark::windowIcon() { return QIcon(new MarkIconEngine()); }
