/*
 * Paints file entries itself, either as full-width rows in one framed block or as a grid of cards
 * in one to four columns. Its height follows from the entry count and its own width, so a
 * surrounding scroll area does the scrolling. A view index reaches an entry either directly or
 * through the optional `_rows` list. Painting touches only tiles that meet the exposed area.
 * Clicks and arrow keys move `_current`, and activation emits `entryActivated` for entries that
 * are not queued.
 */
#include "screens/dashboard/file_collection_view.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/design_tokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

using namespace DashboardPaint;

FileCollectionView::FileCollectionView(QWidget* parent) : TileView(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The height is fixed vertically, because it is computed from the count and the width rather
    // than taken from the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// With no rows list, a view index is the entry index itself.
void FileCollectionView::setEntries(QList<FileEntry> entries) {
    _entries = std::move(entries);
    _rows.reset();
    _entriesChanged();
}

// `rows` maps each view index to a position in `entries`, and `count` becomes its size. Every
// value in it must index `entries`.
void FileCollectionView::setEntries(QList<FileEntry> entries, QList<int> rows) {
    _entries = std::move(entries);
    _rows = std::move(rows);
    _entriesChanged();
}

void FileCollectionView::setTextMatches(QHash<QString, int> matches) {
    // An equal set of matches skips the repaint. Keys are entry ids and values are page numbers.
    if (matches == _textMatches) return;
    _textMatches = std::move(matches);
    update();
}

QString FileCollectionView::textMatchLabel(int page) {
    // For example, page 12 gives "Text match · p. 12".
    return QStringLiteral("Text match \u00B7 p. ") + QString::number(page);
}

void FileCollectionView::_entriesChanged() {
    // The old hover index may now point at a different entry, so it is cleared. `_current` is
    // pulled back to the new last index, which is -1 for an empty list.
    _hover = -1;
    if (_current >= count()) _current = count() - 1;
    syncHeight();
    update();
}

int FileCollectionView::count() const { return int(_rows ? _rows->size() : _entries.size()); }

const FileEntry& FileCollectionView::entry(int index) const { return _entries[_rows ? (*_rows)[index] : index]; }

void FileCollectionView::setMode(Mode mode) {
    if (_mode == mode) return;
    _mode = mode;
    _hover = -1;
    syncHeight();
    update();
}

// The width holds as many minimum-width cells as fit, but never fewer than 1 or more than 4.
int FileCollectionView::columnsForWidth(int width) { return std::clamp(width / kMinCellWidth, 1, 4); }

int FileCollectionView::columns() const { return _mode == Mode::List ? 1 : columnsForWidth(width()); }

QSize FileCollectionView::_cellSize(int width) const {
    const int cols = columnsForWidth(width);
    // The gaps between columns are taken out first. The rest is split evenly and floored, and the
    // height is that width divided by `kCardRatio`, also floored.
    const double w = (width - kGap * (cols - 1)) / double(cols);
    return {int(std::floor(w)), int(std::floor(w / kCardRatio))};
}

int FileCollectionView::heightForWidth(int width) const {
    const int n = count();
    if (n == 0) return 0;
    // Each row is `kRowHeight` tall, plus 1 pixel of frame at the top and bottom. Tiles therefore
    // start at y = 1.
    if (_mode == Mode::List) return n * kRowHeight + 2; // the block's frame
    const int cols = columnsForWidth(width);
    // This rounds the row count up. For example, 10 entries in 4 columns make 3 rows.
    const int rows = (n + cols - 1) / cols;
    return rows * _cellSize(width).height() + (rows - 1) * kGap;
}

QSize FileCollectionView::sizeHint() const { return {kMinCellWidth, heightForWidth(std::max(width(), 1))}; }
QSize FileCollectionView::minimumSizeHint() const { return {200, heightForWidth(std::max(width(), 1))}; }

QRect FileCollectionView::tileRect(int index) const {
    if (index < 0 || index >= count()) return {};
    if (_mode == Mode::List) return {1, 1 + index * kRowHeight, width() - 2, kRowHeight};
    const int cols = columnsForWidth(width());
    const QSize cell = _cellSize(width());
    const int row = index / cols;
    const int col = index % cols;
    const double colWidth = (width() - kGap * (cols - 1)) / double(cols);
    // Each column's x is rounded from the fractional column width, so rounding does not pile up
    // across columns.
    const int x = int(std::round(col * (colWidth + kGap)));
    return {x, row * (cell.height() + kGap), cell.width(), cell.height()};
}

int FileCollectionView::indexAt(const QPoint& pos) const {
    if (count() == 0 || !rect().contains(pos)) return -1;
    if (_mode == Mode::List) {
        // The top frame pixel is taken off first. A point on the bottom frame then gives index
        // `count`, which is rejected.
        const int i = (pos.y() - 1) / kRowHeight;
        return i >= 0 && i < count() ? i : -1;
    }
    const int cols = columnsForWidth(width());
    const QSize cell = _cellSize(width());
    // A point in a vertical gap still maps to a row, but `tileRect` rejects it, as it does for the
    // gaps between columns. The result is -1.
    const int row = pos.y() / (cell.height() + kGap);
    for (int col = 0; col < cols; ++col) {
        const int i = row * cols + col;
        if (i < count() && tileRect(i).contains(pos)) return i;
    }
    return -1;
}

void FileCollectionView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Only what is on screen: a repaint of the whole (very tall) view can ask for more.
    const QRect exposed = event->rect() & visibleRegion().boundingRect();
    _lastPainted = 0;
    if (count() == 0) return;

    int first = 0;
    int last = 0;
    if (_mode == Mode::List) {
        // The block can be hundreds of thousands of pixels tall: frame only the stretch
        // on screen (its cut ends lie outside the exposed area, so the sides look whole).
        const qreal top = std::max<qreal>(0, exposed.top() - 24);
        const qreal bottom = std::min<qreal>(height(), exposed.bottom() + 25);
        drawFrame(p, QRectF(0, top, width(), bottom - top), DesignTokens::surface, 12);
        first = std::max(0, (exposed.top() - 1) / kRowHeight);
        last = std::min(count() - 1, (exposed.bottom() - 1) / kRowHeight);
    } else {
        const int cols = columnsForWidth(width());
        const int pitch = _cellSize(width()).height() + kGap;
        // Whole grid rows are painted, and one extra row at the bottom is clamped to the last
        // entry. Tiles that do not meet the exposed area are skipped below.
        first = std::max(0, exposed.top() / pitch) * cols;
        last = std::min(count() - 1, (exposed.bottom() / pitch + 1) * cols - 1);
    }
    for (int i = first; i <= last; ++i) {
        const QRect r = tileRect(i);
        if (!r.intersects(exposed)) continue;
        // `_lastPainted` counts the tiles actually painted in the most recent paint.
        ++_lastPainted;
        // The focus ring appears only while the view has focus. The last row is told it is last,
        // so it draws no divider.
        if (_mode == Mode::List) _paintRow(p, entry(i), r, i == _hover, hasFocus() && i == _current, i == count() - 1);
        else _paintCard(p, entry(i), r, i == _hover, hasFocus() && i == _current);
    }
}

void FileCollectionView::_activate(int index) {
    if (index < 0 || index >= count()) return;
    const FileEntry& e = entry(index);
    // Queued entries never emit `entryActivated`.
    if (e.isQueued()) return;
    Q_EMIT entryActivated(e);
}

void FileCollectionView::_setCurrent(int index) {
    if (count() == 0) return;
    // The index is clamped, so Up from the first row lands on 0 and End or Down past the end lands
    // on the last entry. When the old `_current` is -1, `tileRect` gives an empty rect.
    index = std::clamp(index, 0, count() - 1);
    const QRect old = tileRect(_current);
    _current = index;
    update(old.adjusted(-2, -2, 2, 2));
    const QRect now = tileRect(_current);
    update(now.adjusted(-2, -2, 2, 2));
    // Keep the current entry on screen inside the scrolling page.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            const QPoint c = mapTo(area->widget(), now.center());
            area->ensureVisible(c.x(), c.y(), now.width() / 2 + 8, now.height() / 2 + 8);
            break;
        }
    }
}

bool FileCollectionView::reacts(int index) const { return !entry(index).isQueued(); }

void FileCollectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = indexAt(event->position().toPoint());
    if (i < 0) return;
    // A click sets `_current` without repainting or scrolling, then activates the entry.
    _current = i;
    _activate(i);
}

void FileCollectionView::keyPressEvent(QKeyEvent* event) {
    const int cols = columns();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: _activate(_current); return;
    // Up and Down move a whole row: `cols` is 1 in list mode. With no current entry, either key
    // starts at 0.
    case Qt::Key_Down: _setCurrent(_current < 0 ? 0 : _current + cols); return;
    case Qt::Key_Up: _setCurrent(_current < 0 ? 0 : _current - cols); return;
    // Left and Right move only in grid mode. In list mode they do nothing.
    case Qt::Key_Right:
        if (_mode == Mode::Grid) _setCurrent(_current + 1);
        return;
    case Qt::Key_Left:
        if (_mode == Mode::Grid) _setCurrent(_current - 1);
        return;
    case Qt::Key_Home: _setCurrent(0); return;
    case Qt::Key_End: _setCurrent(count() - 1); return;
    // Other keys go to the base class.
    default: QWidget::keyPressEvent(event);
    }
}

void FileCollectionView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Focus gives a current entry of 0 when there was none. The ring's area is then repainted.
    if (_current < 0 && count() > 0) _current = 0;
    update(tileRect(_current).adjusted(-2, -2, 2, 2));
}

void FileCollectionView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The repaint clears the ring, since paintEvent draws it only while the view has focus.
    update(tileRect(_current).adjusted(-2, -2, 2, 2));
}
