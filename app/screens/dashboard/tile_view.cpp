/*
 * Keeps a tile view's fixed height equal to heightForWidth() at its current width, and moves the
 * hover index as the pointer crosses tiles, repainting only the tile left and the tile entered.
 */
#include "screens/dashboard/tile_view.h"

#include <QMouseEvent>

#include <algorithm>

bool TileView::reacts(int) const { return true; }

void TileView::syncHeight() {
    // std::max keeps the width handed to heightForWidth() at least 1, even while the view is still
    // 0 wide.
    const int h = heightForWidth(std::max(width(), 1));
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

void TileView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncHeight();
}

void TileView::mouseMoveEvent(QMouseEvent* event) {
    const int i = indexAt(event->position().toPoint());
    if (i == _hover) return;
    update(tileRect(_hover));
    _hover = i;
    update(tileRect(_hover));
    setCursor(i >= 0 && reacts(i) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TileView::leaveEvent(QEvent*) {
    update(tileRect(_hover));
    _hover = -1;
}
