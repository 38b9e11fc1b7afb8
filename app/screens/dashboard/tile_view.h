#pragma once

#include <QWidget>

// A view that paints its tiles (files, folders) itself instead of holding a widget per
// tile: it keeps itself as tall as its tiles need at its width and tracks the tile under
// the pointer (`_hover`, -1 for none). Subclasses place and paint the tiles.
class TileView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual int count() const = 0;
    // Where tile `index` is drawn, in view coordinates; empty where there is none.
    virtual QRect tileRect(int index) const = 0;
    // The tile at `pos`; -1 where there is none.
    virtual int indexAt(const QPoint& pos) const = 0;
    bool hasHeightForWidth() const override { return true; }

protected:
    // Whether tile `index` answers a click (the pointer shows a hand over it).
    virtual bool reacts(int index) const;
    // Fixes the height to heightForWidth() of the current width.
    void syncHeight();

    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    int _hover = -1;
};
