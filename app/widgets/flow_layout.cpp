/*
 * Places a layout's items in two ways on top of ItemListLayout, which keeps them in adding order
 * and deletes them along with itself. FlowLayout measures and places in one pass, _layout.
 * heightForWidth runs it with apply false and reads only the returned height, while setGeometry
 * runs it with apply true, so the two always agree. SideOrBelowLayout works on its first two
 * items, picks a row or a stack from fitsSideBySide, and tells its callback of each change.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

ItemListLayout::ItemListLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

ItemListLayout::~ItemListLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* ItemListLayout::takeAt(int index) {
    // An index out of range gives null, which ends the destructor's takeAt(0) loop once the list
    // is empty.
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

QSize ItemListLayout::minimumSize() const {
    QSize size;
    // Width and height are maxed separately: minimums of 120×20 and 60×40 give 120×40 before
    // margins.
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing) : ItemListLayout(parent, hSpacing, vSpacing) {}

QSize FlowLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // The hint is a single line, with spacing before every item but the first: widths 50, 60
        // and 70 at spacing 8 give 196.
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
        // An item wider than the area is cut to the area's width, so it fills a line alone instead
        // of overflowing.
        const int w = std::min(item->sizeHint().width(), area.width());
        const int next = lineWidth + (lineWidth ? _hSpacing : 0) + w;
        // A line breaks only once it already holds an item, so each line takes at least one. At
        // width 100 and spacing 8, items 40 wide run to 40, then 88, then 136, which opens a
        // second line starting at 40.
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
        // Alignment is worked out from the line's used width: an area 300 wide with 196 used
        // starts Right at 104 and Centre at 52.
        if (_align == Align::Right) x = area.right() + 1 - used;
        else if (_align == Align::Centre) x = area.left() + (area.width() - used) / 2;
        for (QLayoutItem* item : line) {
            const QSize s(std::min(item->sizeHint().width(), area.width()), item->sizeHint().height());
            if (apply) item->setGeometry(QRect(QPoint(x, y + (lineHeight - s.height()) / 2), s));
            x += s.width() + _hSpacing;
        }
        y += lineHeight + _vSpacing;
    }
    // y has run one vertical spacing past the last line. Measuring from area.top makes the result
    // independent of where the rect sits.
    return y - _vSpacing - area.top() + m.top() + m.bottom();
}

// ---- side or below ----

namespace {
// Items with height-for-width answer for the given width; others keep their hinted height whatever
// the width.
int heightAt(const QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}
} // namespace

SideOrBelowLayout::SideOrBelowLayout(QWidget* parent, QWidget* lead, QWidget* trail, int hSpacing, int vSpacing)
    : ItemListLayout(parent, hSpacing, vSpacing) {
    addWidget(lead);
    addWidget(trail);
}

bool SideOrBelowLayout::fitsSideBySide(int width) const {
    // With no trail to show there is nothing to put beside the lead, so the pair counts as
    // fitting. A lead hint of 300, a trail of 120 and spacing 12 need a width of 432.
    if (!_lead() || !_trail() || _trail()->isEmpty()) return true;
    const int lead = _leadMayShrink ? _lead()->minimumSize().width() : _lead()->sizeHint().width();
    return lead + _hSpacing + _trail()->sizeHint().width() <= width;
}

// Uses the same three cases as setGeometry, so the height asked for is the one it then fills: the
// lead alone, the taller of the two in a row, or both heights plus the vertical spacing when
// stacked.
int SideOrBelowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int w = width - m.left() - m.right();
    if (!_lead() || !_trail()) return m.top() + m.bottom();
    int h = 0;
    if (_trail()->isEmpty()) {
        h = heightAt(_lead(), w);
    } else if (fitsSideBySide(w)) {
        const int trailWidth = _trail()->sizeHint().width();
        h = std::max(heightAt(_lead(), w - _hSpacing - trailWidth), heightAt(_trail(), trailWidth));
    } else {
        h = heightAt(_lead(), w) + _vSpacing + heightAt(_trail(), w);
    }
    return h + m.top() + m.bottom();
}

QSize SideOrBelowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    if (!_lead() || !_trail()) return {m.left() + m.right(), m.top() + m.bottom()};
    const QSize lead = _lead()->sizeHint();
    const QSize trail = _trail()->isEmpty() ? QSize() : _trail()->sizeHint();
    return {lead.width() + (trail.isEmpty() ? 0 : _hSpacing + trail.width()) + m.left() + m.right(),
            std::max(lead.height(), trail.height()) + m.top() + m.bottom()};
}

void SideOrBelowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (!_lead() || !_trail()) return;
    const QRect area = rect.marginsRemoved(contentsMargins());
    // The arrangement is decided on the width inside the margins, and the callback fires only when
    // it changes, not on every resize.
    const bool stacked = !fitsSideBySide(area.width());
    if (stacked != _stacked) {
        _stacked = stacked;
        // The owner may re-align the trailing part; its size hint must not change here.
        if (_onStacked) _onStacked(stacked);
    }
    if (_trail()->isEmpty()) {
        _lead()->setGeometry(area);
    } else if (!stacked) {
        // In a row the trail keeps its hinted width at the right edge and the lead takes what
        // remains. Each part is top-aligned at its own height.
        const int trailWidth = _trail()->sizeHint().width();
        const int leadWidth = area.width() - _hSpacing - trailWidth;
        _lead()->setGeometry(QRect(area.left(), area.top(), leadWidth, heightAt(_lead(), leadWidth)));
        _trail()->setGeometry(
            QRect(area.right() + 1 - trailWidth, area.top(), trailWidth, heightAt(_trail(), trailWidth)));
    } else {
        const int leadHeight = heightAt(_lead(), area.width());
        _lead()->setGeometry(QRect(area.left(), area.top(), area.width(), leadHeight));
        _trail()->setGeometry(
            QRect(area.left(), area.top() + leadHeight + _vSpacing, area.width(), heightAt(_trail(), area.width())));
    }
}
