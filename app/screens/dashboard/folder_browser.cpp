/*
 * Draws the explorer's folder trail and folder tiles. Breadcrumbs rebuilds its row of crumb
 * buttons whenever the path changes and reports a tapped crumb as the path up to and including it.
 * FolderGrid paints every folder as a tile, in columns derived from its width, with no widget per
 * folder. It reports a folder on a left click on its tile, or on Return, Enter or Space for the
 * keyboard-current tile, which the arrow keys move.
 */
#include "screens/dashboard/folder_browser.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace DashboardPaint;

// ---- breadcrumbs ----

namespace {
// Text crumb that paints only its label and, when focused, a ring; strong crumbs are drawn in
// demi-bold.
class CrumbButton final : public QAbstractButton {
public:
    CrumbButton(const QString& text, Ink ink, bool strong, QWidget* parent)
        : QAbstractButton(parent), _ink(ink), _strong(strong) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Text width plus 12 px of padding, 26 px high, measured in the same font paintEvent uses.
    QSize sizeHint() const override { return {QFontMetrics(font_()).horizontalAdvance(text()) + 12, 26}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) drawFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
        p.setFont(font_());
        p.setPen(AppTheme::ink(_ink));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont font_() const { return AppFonts::body(10, _strong ? QFont::DemiBold : QFont::Medium); }
    Ink _ink;
    bool _strong;
};

// A muted glyph as tall as a crumb (the root's folder, the separators).
GlyphLabel* crumbGlyph(char16_t glyph, int pixelSize, QWidget* parent) {
    auto* label = new GlyphLabel(glyph, pixelSize, Ink::Muted, parent);
    // Fixed 26 px high like the crumbs, so the row's glyphs and text line up.
    label->setFixedSize(pixelSize + 4, 26);
    return label;
}

} // namespace

Breadcrumbs::Breadcrumbs(QWidget* parent) : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    _row = new FlowLayout(this, 2, 2);
    _row->setContentsMargins(12, 8, 12, 8);
    _path = QStringLiteral("\x01"); // forces the first build
    // Builds the trail for the root: the folder glyph and the root crumb only.
    setPath(QString());
}

QList<QAbstractButton*> Breadcrumbs::crumbs() const { return _crumbs; }

void Breadcrumbs::setPath(const QString& path) {
    // An unchanged path keeps the existing buttons, their focus included.
    if (path == _path) return;
    _path = path;
    // The old crumbs leave later: a tap on one of them may be what got us here.
    while (QLayoutItem* item = _row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden now so it leaves the row at once, deleted once control is back in the event
            // loop.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _crumbs.clear();
    _row->addWidget(crumbGlyph(KitIcons::kFolderOpen, 18, this));
    auto* root =
        new CrumbButton(QStringLiteral("Organized Archives"), path.isEmpty() ? Ink::Primary : Ink::Accent, false, this);
    connect(root, &QAbstractButton::clicked, this, [this] { Q_EMIT crumbTapped(QString()); });
    _row->addWidget(root);
    _crumbs.append(root);
    // An empty path has no segments; "A/B" gives the crumbs "A" and "B", each after a chevron.
    const QStringList segments = path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        _row->addWidget(crumbGlyph(KitIcons::kChevronRight, 16, this));
        const bool last = i == segments.size() - 1;
        auto* crumb = new CrumbButton(segments[i], last ? Ink::Primary : Ink::Accent, last, this);
        // Each crumb targets the path up to itself, e.g. in "A/B/C" the crumb "B" opens "A/B"; the
        // last crumb is strong and in primary ink.
        const QString target = segments.mid(0, i + 1).join(QLatin1Char('/'));
        connect(crumb, &QAbstractButton::clicked, this, [this, target] { Q_EMIT crumbTapped(target); });
        _row->addWidget(crumb);
        _crumbs.append(crumb);
    }
    // The crumb buttons are shown explicitly, then updateGeometry lets the layout pick up the new
    // row's size.
    for (QAbstractButton* c : _crumbs) c->show();
    updateGeometry();
}

// ---- folder grid ----

namespace {
constexpr int kTileMaxWidth = 220;
constexpr int kTileHeight = 56;
constexpr int kTileGap = 12;
} // namespace

FolderGrid::FolderGrid(QWidget* parent) : TileView(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed vertical policy: the height is whatever the folders need at the current width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FolderGrid::setFolders(QList<FolderRecord> folders) {
    _folders = std::move(folders);
    _hover = -1;
    // A new list puts the keyboard-current tile back on the first folder and clears the hover.
    _current = 0;
    syncHeight();
    update();
}

int FolderGrid::columns() const {
    // As many columns as keep each tile at most 220 px wide.
    return std::max(1, int(std::ceil(double(width() + kTileGap) / double(kTileMaxWidth + kTileGap))));
}

QRect FolderGrid::tileRect(int index) const {
    if (index < 0 || index >= _folders.size()) return {};
    const int cols = columns();
    // Tiles share the width left after the gaps: at 700 px, 4 columns of (700 - 36) / 4 = 166 px.
    // The x position is rounded from the exact offset and the width floored.
    const double w = (width() - kTileGap * (cols - 1)) / double(cols);
    const int col = index % cols;
    const int row = index / cols;
    return {int(std::round(col * (w + kTileGap))), row * (kTileHeight + kTileGap), int(std::floor(w)), kTileHeight};
}

int FolderGrid::indexAt(const QPoint& pos) const {
    // Linear scan over all tiles; a point in a gap finds none and gives -1.
    for (int i = 0; i < _folders.size(); ++i)
        if (tileRect(i).contains(pos)) return i;
    return -1;
}

int FolderGrid::heightForWidth(int width) const {
    if (_folders.isEmpty()) return 0;
    // Same column rule as columns() but for the given width: 5 folders at 700 px give 4 columns, 2
    // rows and 2 * 56 + 12 = 124 px.
    const int cols = std::max(1, int(std::ceil(double(width + kTileGap) / double(kTileMaxWidth + kTileGap))));
    const int rows = (int(_folders.size()) + cols - 1) / cols;
    return rows * kTileHeight + (rows - 1) * kTileGap;
}

// One tile's width, and the height at the current width, using 1 px before the widget has a width,
// which gives one column.
QSize FolderGrid::sizeHint() const { return {kTileMaxWidth, heightForWidth(std::max(width(), 1))}; }

void FolderGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFonts::body(10, QFont::Medium);
    const QFontMetricsF fm(font);
    for (int i = 0; i < _folders.size(); ++i) {
        const QRect r = tileRect(i);
        // Only tiles that meet the area being repainted are drawn.
        if (!r.intersects(event->rect())) continue;
        drawFrame(p, QRectF(r), i == _hover ? DesignTokens::surfaceRaised : DesignTokens::surface, 10);
        if (hasFocus() && i == _current) drawFocusRing(p, QRectF(r).adjusted(1, 1, -1, -1), 10);
        drawGlyph(p, KitIcons::kFolder, QRectF(r.left() + 12, r.top(), 24, r.height()), Ink::Accent, 22);
        p.setFont(font);
        p.setPen(AppTheme::ink(Ink::Primary));
        // The name starts after the 44 px icon area, keeps 12 px clear at the right and is elided
        // to fit.
        const QRectF text(r.left() + 44, r.top(), r.width() - 56, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(_folders[i].name, Qt::ElideRight, text.width()));
    }
}

void FolderGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release on a tile emits; gaps and other buttons do nothing.
    if (event->button() != Qt::LeftButton) return;
    const int i = indexAt(event->position().toPoint());
    if (i >= 0) Q_EMIT folderTapped(_folders[i]);
}

void FolderGrid::keyPressEvent(QKeyEvent* event) {
    // With no folders every key goes to the base class.
    if (_folders.isEmpty()) return QWidget::keyPressEvent(event);
    const int cols = columns();
    int next = _current;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Activation uses the current tile, which setFolders put on the first folder.
    case Qt::Key_Space: Q_EMIT folderTapped(_folders[_current]); return;
    case Qt::Key_Right: next += 1; break;
    case Qt::Key_Left: next -= 1; break;
    case Qt::Key_Down: next += cols; break;
    case Qt::Key_Up: next -= cols; break;
    default: return QWidget::keyPressEvent(event);
    }
    // Clamped to the list: e.g. with 4 columns and 3 folders, Down from index 1 lands on the last,
    // 2; Left at the first stays there.
    _current = std::clamp(next, 0, int(_folders.size()) - 1);
    update();
}
