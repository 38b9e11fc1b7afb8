#pragma once

#include <QLayout>
#include <QList>

#include <functional>

// Lays its items out left to right and wraps to a new line when the width runs out
// (header buttons, legend chips, filter chips, suggested queries). Items keep their size
// hints.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    // Lines are pushed to the right edge instead of starting at the left.
    void setRightAligned(bool right) { _align = right ? Align::Right : Align::Left; }
    // Each line is centred in the width.
    void setCentred(bool centred) { _align = centred ? Align::Centre : Align::Left; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _layout(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _layout(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
    enum class Align { Left, Right, Centre };
    Align _align = Align::Left;
};

// Two parts, a leading one (titles) and a trailing one (a row of buttons): side by side,
// the trailing part at the right, while both fit at their preferred widths; else the
// trailing part goes under the leading one, across the whole width. Neither is cut.
// `onStacked` hears each change of arrangement (true: one under the other).
class SideOrBelowLayout final : public QLayout {
public:
    SideOrBelowLayout(QWidget* parent, QWidget* lead, QWidget* trail, int hSpacing, int vSpacing);
    ~SideOrBelowLayout() override;

    void setOnStacked(std::function<void(bool)> onStacked) { _onStacked = std::move(onStacked); }
    bool stacked() const { return _stacked; }
    // The leading part may give way down to its minimum width (its own texts elide) before
    // the trailing part moves under it; by default it needs its preferred width.
    void setLeadMayShrink(bool shrink) { _leadMayShrink = shrink; }
    // Whether the parts stand side by side in `width`.
    bool fitsSideBySide(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* _lead() const { return _items.value(0); }
    QLayoutItem* _trail() const { return _items.value(1); }
    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
    bool _stacked = false;
    bool _leadMayShrink = false;
    std::function<void(bool)> _onStacked;
};
