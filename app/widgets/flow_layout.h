#pragma once

#include <QLayout>
#include <QList>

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
