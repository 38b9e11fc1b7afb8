#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        w += item->sizeHint().width() + (w ? _hSpacing : 0);
        h = std::max(h, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _layout(rect, true);
}

int FlowLayout::_layout(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Cut the items into lines first, so a line can be aligned as a whole.
    QList<QList<QLayoutItem*>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const int w = std::min(item->sizeHint().width(), area.width());
        const int next = lineWidth + (lineWidth ? _hSpacing : 0) + w;
        if (next > area.width() && !lines.last().isEmpty()) {
            lines.append(QList<QLayoutItem*>());
            lineWidth = w;
        } else {
            lineWidth = next;
        }
        lines.last().append(item);
    }
    if (lines.last().isEmpty() && lines.size() == 1) return m.top() + m.bottom();
    int y = area.top();
    for (const auto& line : lines) {
        if (line.isEmpty()) continue;
        int used = 0;
        int lineHeight = 0;
        for (QLayoutItem* item : line) {
            used += std::min(item->sizeHint().width(), area.width()) + (used ? _hSpacing : 0);
            lineHeight = std::max(lineHeight, item->sizeHint().height());
        }
        int x = area.left();
        if (_align == Align::Right) x = area.right() + 1 - used;
        else if (_align == Align::Centre) x = area.left() + (area.width() - used) / 2;
        for (QLayoutItem* item : line) {
            const QSize s(std::min(item->sizeHint().width(), area.width()), item->sizeHint().height());
            if (apply) item->setGeometry(QRect(QPoint(x, y + (lineHeight - s.height()) / 2), s));
            x += s.width() + _hSpacing;
        }
        y += lineHeight + _vSpacing;
    }
    return y - _vSpacing - area.top() + m.top() + m.bottom();
}
