#include "screens/dashboard/file_collection_view.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace DashboardPaint;

namespace {

const QString kPropertyAddress = QStringLiteral("property_address");
const QString kAddress = QStringLiteral("address");
const QString kPropertyName = QStringLiteral("property_name");

QString orDefault(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// Up to two lines, the second elided.
void drawTwoLines(QPainter& p, const QString& text, const QRectF& box, const QFont& font) {
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    qsizetype consumed = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        if (i == 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width()));
        } else {
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    p.setFont(font);
    qreal y = box.top();
    for (const QString& l : lines) {
        p.drawText(QRectF(box.left(), y, box.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += fm.height();
    }
}

void drawElided(QPainter& p, const QString& text, const QRectF& box, const QFont& font, const QColor& colour,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, align, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace

FileCollectionView::FileCollectionView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void FileCollectionView::setEntries(QList<FileEntry> entries) {
    _entries = std::move(entries);
    _rows.reset();
    _entriesChanged();
}

void FileCollectionView::setEntries(QList<FileEntry> entries, QList<int> rows) {
    _entries = std::move(entries);
    _rows = std::move(rows);
    _entriesChanged();
}

void FileCollectionView::setTextMatches(QHash<QString, int> matches) {
    if (matches == _textMatches) return;
    _textMatches = std::move(matches);
    update();
}

QString FileCollectionView::textMatchLabel(int page) {
    return QStringLiteral("Text match \u00B7 p. ") + QString::number(page);
}

void FileCollectionView::_entriesChanged() {
    _hover = -1;
    if (_current >= count()) _current = count() - 1;
    _syncHeight();
    update();
}

int FileCollectionView::count() const { return int(_rows ? _rows->size() : _entries.size()); }

const FileEntry& FileCollectionView::entry(int index) const { return _entries[_rows ? (*_rows)[index] : index]; }

void FileCollectionView::setMode(Mode mode) {
    if (_mode == mode) return;
    _mode = mode;
    _hover = -1;
    _syncHeight();
    update();
}

int FileCollectionView::columnsForWidth(int width) { return std::clamp(width / kMinCellWidth, 1, 4); }

int FileCollectionView::columns() const { return _mode == Mode::List ? 1 : columnsForWidth(width()); }

QSize FileCollectionView::_cellSize(int width) const {
    const int cols = columnsForWidth(width);
    const double w = (width - kGap * (cols - 1)) / double(cols);
    return {int(std::floor(w)), int(std::floor(w / kCardRatio))};
}

int FileCollectionView::heightForWidth(int width) const {
    const int n = count();
    if (n == 0) return 0;
    if (_mode == Mode::List) return n * kRowHeight + 2; // the block's frame
    const int cols = columnsForWidth(width);
    const int rows = (n + cols - 1) / cols;
    return rows * _cellSize(width).height() + (rows - 1) * kGap;
}

QSize FileCollectionView::sizeHint() const { return {kMinCellWidth, heightForWidth(std::max(width(), 1))}; }
QSize FileCollectionView::minimumSizeHint() const { return {200, heightForWidth(std::max(width(), 1))}; }

void FileCollectionView::_syncHeight() {
    const int h = heightForWidth(std::max(width(), 1));
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

void FileCollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _syncHeight();
}

QRect FileCollectionView::itemRect(int index) const {
    if (index < 0 || index >= count()) return {};
    if (_mode == Mode::List) return {1, 1 + index * kRowHeight, width() - 2, kRowHeight};
    const int cols = columnsForWidth(width());
    const QSize cell = _cellSize(width());
    const int row = index / cols;
    const int col = index % cols;
    const double colWidth = (width() - kGap * (cols - 1)) / double(cols);
    const int x = int(std::round(col * (colWidth + kGap)));
    return {x, row * (cell.height() + kGap), cell.width(), cell.height()};
}

int FileCollectionView::indexAt(const QPoint& pos) const {
    if (count() == 0 || !rect().contains(pos)) return -1;
    if (_mode == Mode::List) {
        const int i = (pos.y() - 1) / kRowHeight;
        return i >= 0 && i < count() ? i : -1;
    }
    const int cols = columnsForWidth(width());
    const QSize cell = _cellSize(width());
    const int row = pos.y() / (cell.height() + kGap);
    for (int col = 0; col < cols; ++col) {
        const int i = row * cols + col;
        if (i < count() && itemRect(i).contains(pos)) return i;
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
        first = std::max(0, exposed.top() / pitch) * cols;
        last = std::min(count() - 1, (exposed.bottom() / pitch + 1) * cols - 1);
    }
    for (int i = first; i <= last; ++i) {
        const QRect r = itemRect(i);
        if (!r.intersects(exposed)) continue;
        ++_lastPainted;
        if (_mode == Mode::List) _paintRow(p, entry(i), r, i == _hover, hasFocus() && i == _current, i == count() - 1);
        else _paintCard(p, entry(i), r, i == _hover, hasFocus() && i == _current);
    }
}

void FileCollectionView::_paintRow(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current,
                                   bool last) const {
    const StatusLook look = statusLook(e.status);
    if (hovered && !e.isQueued()) {
        p.fillRect(r, DesignTokens::sidebarItemHover);
    }
    if (current) {
        p.save();
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 8, 8);
        p.restore();
    }
    if (!last) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), DesignTokens::surfaceBorder);

    const int pad = 16;
    // Leading: the status icon in a small framed square.
    const QRectF lead(r.left() + pad, r.top() + (r.height() - 36) / 2.0, 36, 36);
    drawFrame(p, lead, DesignTokens::surfaceRaised, 8);
    drawGlyph(p, look.icon, lead, look.colour, 18);

    // Trailing: status dot and label over the confidence figure.
    const QFont labelFont = AppFonts::body(9.5, QFont::Medium);
    const QFontMetricsF lfm(labelFont);
    const qreal trailW = std::max<qreal>(120, lfm.horizontalAdvance(look.label) + 16);
    const QRectF trail(r.right() - pad - trailW, r.top() + 14, trailW, r.height() - 28);
    p.setFont(labelFont);
    p.setPen(look.colour);
    const QRectF labelBox(trail.left(), trail.top(), trail.width(), lfm.height());
    p.drawText(labelBox, Qt::AlignRight | Qt::AlignVCenter, look.label);
    const qreal dotX = trail.right() - lfm.horizontalAdvance(look.label) - 12;
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    p.drawEllipse(QPointF(dotX + 3, labelBox.center().y()), 3, 3);
    if (look.showsConfidence) {
        const QFont f = monoFigures(10);
        drawElided(p, confidenceText(e.metadata), QRectF(trail.left(), labelBox.bottom() + 4, trail.width(), 20), f,
                   confidenceColour(e.metadata), Qt::AlignRight | Qt::AlignVCenter);
    }

    // Title and the two subtitle lines.
    const qreal textLeft = lead.right() + 14;
    const qreal textW = trail.left() - 12 - textLeft;
    const QFont titleFont = AppFonts::body(10.5, QFont::Medium);
    const QFont subFont = AppFonts::body(9.5);
    const QFont monoFont = monoFigures(8.5);
    qreal y = r.top() + 12;
    drawElided(p, orDefault(e.name, QStringLiteral("Unknown File")), QRectF(textLeft, y, textW, 20), titleFont,
               DesignTokens::textPrimary);
    y += 21;
    const auto property = e.metadata.firstText({kPropertyAddress, kAddress, kPropertyName});
    const auto textMatch = _textMatches.constFind(e.id);
    if (textMatch != _textMatches.constEnd()) {
        // Found by the words on its pages, not by its fields: say so, and where.
        drawElided(p, textMatchLabel(*textMatch), QRectF(textLeft, y, textW, 18), subFont, DesignTokens::primaryInk);
    } else {
        const QString line1 =
            property ? QStringLiteral("Property: ") + *property : QStringLiteral("Path: ") + e.routedPath;
        drawElided(p, line1, QRectF(textLeft, y, textW, 18), subFont, DesignTokens::textSecondary);
    }
    y += 18;
    drawElided(p, e.subfolder + QStringLiteral(" · ") + e.timestamp, QRectF(textLeft, y, textW, 16), monoFont,
               DesignTokens::textMuted);
}

void FileCollectionView::_paintCard(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current) const {
    const StatusLook look = statusLook(e.status);
    drawFrame(p, QRectF(r), hovered && !e.isQueued() ? DesignTokens::surfaceRaised : DesignTokens::surface, 12);
    if (current) {
        p.save();
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 12, 12);
        p.restore();
    }
    const int pad = 16;
    const QRectF inner = QRectF(r).adjusted(pad, pad, -pad, -pad);
    qreal y = inner.top();

    // Category chip and status.
    const QFont chipFont = AppFonts::body(9, QFont::Medium);
    const QFontMetricsF cfm(chipFont);
    const QString label = look.label;
    const qreal statusW = cfm.horizontalAdvance(label) + 14;
    const QString fallbackType = e.isQueued() ? QStringLiteral("Incoming") : QStringLiteral("Document");
    const QString category = FieldText::formatFieldName(
        e.metadata.text(QStringLiteral("document_type")).value_or(fallbackType), FieldText::EmptyPieces::Drop);
    const qreal chipMaxW = inner.width() - statusW - 12;
    const QString chipText = cfm.elidedText(category, Qt::ElideRight, chipMaxW - 16);
    const QRectF chip(inner.left(), y, std::min(chipMaxW, cfm.horizontalAdvance(chipText) + 16), 22);
    drawFrame(p, chip, DesignTokens::surfaceRaised, 6);
    p.setFont(chipFont);
    p.setPen(DesignTokens::textSecondary);
    p.drawText(chip, Qt::AlignCenter, chipText);
    p.setPen(look.colour);
    p.drawText(QRectF(inner.right() - statusW, y, statusW, 22), Qt::AlignRight | Qt::AlignVCenter, label);
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    p.drawEllipse(QPointF(inner.right() - statusW + 3, y + 11), 3, 3);
    y += 22 + 14;

    // Document icon and name (two lines).
    drawGlyph(p, Icon::kDocument, QRectF(inner.left() - 2, y - 1, 24, 24), DesignTokens::primaryInk, 20);
    p.setPen(DesignTokens::textPrimary);
    const QFont nameFont = AppFonts::body(10.5, QFont::Medium);
    drawTwoLines(p, orDefault(e.name, QStringLiteral("Unknown PDF")),
                 QRectF(inner.left() + 28, y, inner.width() - 28, 40), nameFont);
    y += 2 * QFontMetricsF(nameFont).height() + 6;
    if (const auto textMatch = _textMatches.constFind(e.id); textMatch != _textMatches.constEnd())
        drawElided(p, textMatchLabel(*textMatch), QRectF(inner.left(), y, inner.width(), 16),
                   AppFonts::body(9, QFont::Medium), DesignTokens::primaryInk);
    else
        drawElided(p, e.subfolder, QRectF(inner.left(), y, inner.width(), 16), monoFigures(8.5),
                   DesignTokens::textMuted);

    // From the bottom up: figures row, divider, client, property.
    qreal bottom = inner.bottom();
    const QRectF figures(inner.left(), bottom - 20, inner.width(), 20);
    const auto amount = e.metadata.firstText({QStringLiteral("total_amount"), QStringLiteral("amount")});
    QString left;
    if (amount && *amount != QLatin1String("0")) left = QStringLiteral("$") + *amount;
    else left = e.metadata.text(QStringLiteral("date")).value_or(QStringLiteral("PDF"));
    const QFont figFont = monoFigures(9.5);
    if (look.showsConfidence) {
        const QString conf = confidenceText(e.metadata);
        const qreal cw = QFontMetricsF(figFont).horizontalAdvance(conf) + 4;
        drawElided(p, conf, QRectF(figures.right() - cw, figures.top(), cw, figures.height()), figFont,
                   confidenceColour(e.metadata), Qt::AlignRight | Qt::AlignVCenter);
        drawElided(p, left, QRectF(figures.left(), figures.top(), figures.width() - cw - 8, figures.height()), figFont,
                   DesignTokens::textSecondary);
    } else {
        drawElided(p, left, figures, figFont, DesignTokens::textSecondary);
    }
    bottom = figures.top() - 10;
    p.fillRect(QRectF(inner.left(), bottom, inner.width(), 1), DesignTokens::surfaceBorder);
    bottom -= 8;
    const QFont infoFont = AppFonts::body(9.5);
    auto infoLine = [&](char16_t icon, const QString& text) {
        const QRectF line(inner.left(), bottom - 20, inner.width(), 20);
        if (line.top() < y + 18) return; // a very small card keeps what fits
        drawGlyph(p, icon, QRectF(line.left() - 2, line.top(), 20, 20), DesignTokens::textMuted, 15);
        drawElided(p, text, line.adjusted(22, 0, 0, 0), infoFont, DesignTokens::textSecondary);
        bottom = line.top() - 2;
    };
    const auto client = e.metadata.firstText({QStringLiteral("client_name"), QStringLiteral("vendor_name"),
                                              QStringLiteral("tenant_name"), QStringLiteral("owner_name")});
    const auto property = e.metadata.firstText({kPropertyAddress, kAddress, kPropertyName});
    // Drawn bottom-up, so the client line goes first and the property line sits above it.
    if (client && !client->isEmpty()) infoLine(Icon::kPerson, *client);
    if (property && !property->isEmpty()) infoLine(Icon::kLocation, *property);
}

void FileCollectionView::_activate(int index) {
    if (index < 0 || index >= count()) return;
    const FileEntry& e = entry(index);
    if (e.isQueued()) return;
    Q_EMIT entryActivated(e);
}

void FileCollectionView::_setCurrent(int index) {
    if (count() == 0) return;
    index = std::clamp(index, 0, count() - 1);
    const QRect old = itemRect(_current);
    _current = index;
    update(old.adjusted(-2, -2, 2, 2));
    const QRect now = itemRect(_current);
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

void FileCollectionView::mouseMoveEvent(QMouseEvent* event) {
    const int i = indexAt(event->position().toPoint());
    if (i != _hover) {
        update(itemRect(_hover));
        _hover = i;
        update(itemRect(_hover));
        const bool clickable = i >= 0 && !entry(i).isQueued();
        setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void FileCollectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = indexAt(event->position().toPoint());
    if (i < 0) return;
    _current = i;
    _activate(i);
}

void FileCollectionView::leaveEvent(QEvent*) {
    if (_hover >= 0) update(itemRect(_hover));
    _hover = -1;
}

void FileCollectionView::keyPressEvent(QKeyEvent* event) {
    const int cols = columns();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: _activate(_current); return;
    case Qt::Key_Down: _setCurrent(_current < 0 ? 0 : _current + cols); return;
    case Qt::Key_Up: _setCurrent(_current < 0 ? 0 : _current - cols); return;
    case Qt::Key_Right:
        if (_mode == Mode::Grid) _setCurrent(_current + 1);
        return;
    case Qt::Key_Left:
        if (_mode == Mode::Grid) _setCurrent(_current - 1);
        return;
    case Qt::Key_Home: _setCurrent(0); return;
    case Qt::Key_End: _setCurrent(count() - 1); return;
    default: QWidget::keyPressEvent(event);
    }
}

void FileCollectionView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (_current < 0 && count() > 0) _current = 0;
    update(itemRect(_current).adjusted(-2, -2, 2, 2));
}

void FileCollectionView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update(itemRect(_current).adjusted(-2, -2, 2, 2));
}
