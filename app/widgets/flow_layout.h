#pragma once

#include <QLayout>
#include <QList>

#include <functional>

// The items of a layout in the order they were added, owned by it, with the spacing between
// them across and down and no margins; subclasses place them.
class ItemListLayout : public QLayout {
public:
    ItemListLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    bool hasHeightForWidth() const override { return true; }
    // As wide and tall as the largest item's minimum.
    QSize minimumSize() const override;

protected:
    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
};

// Lays its items out left to right and wraps to a new line when the width runs out
// (header buttons, legend chips, filter chips, suggested queries). Items keep their size
// hints.
class FlowLayout final : public ItemListLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);

    // Lines are pushed to the right edge instead of starting at the left.
    void setRightAligned(bool right) { _align = right ? Align::Right : Align::Left; }
    // Each line is centred in the width.
    void setCentred(bool centred) { _align = centred ? Align::Centre : Align::Left; }

    Qt::Orientations expandingDirections() const override { return {}; }
    int heightForWidth(int width) const override { return _layout(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _layout(const QRect& rect, bool apply) const;
    enum class Align { Left, Right, Centre };
    Align _align = Align::Left;
};

// Two parts, a leading one (titles) and a trailing one (a row of buttons): side by side,
// the trailing part at the right, while both fit at their preferred widths; else the
// trailing part goes under the leading one, across the whole width. Neither is cut.
// `onStacked` hears each change of arrangement (true: one under the other).
class SideOrBelowLayout final : public ItemListLayout {
public:
    SideOrBelowLayout(QWidget* parent, QWidget* lead, QWidget* trail, int hSpacing, int vSpacing);

    void setOnStacked(std::function<void(bool)> onStacked) { _onStacked = std::move(onStacked); }
    bool stacked() const { return _stacked; }
    // The leading part may give way down to its minimum width (its own texts elide) before
    // the trailing part moves under it; by default it needs its preferred width.
    void setLeadMayShrink(bool shrink) { _leadMayShrink = shrink; }
    // Whether the parts stand side by side in `width`.
    bool fitsSideBySide(int width) const;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* _lead() const { return _items.value(0); }
    QLayoutItem* _trail() const { return _items.value(1); }
    bool _stacked = false;
    bool _leadMayShrink = false;
    std::function<void(bool)> _onStacked;
};
