// How the file list and grid draw one entry: a row of the list, a card of the grid.

#include "screens/dashboard/file_collection_view.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

using namespace DashboardPaint;

namespace {

// These three keys are passed in this order to `firstText` for the property line, by both the row
// and the card.
const QString kPropertyAddress = QStringLiteral("property_address");
const QString kAddress = QStringLiteral("address");
const QString kPropertyName = QStringLiteral("property_name");

// An empty name falls back to the given placeholder text.
QString orDefault(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// Up to two lines, the second elided.
void drawTwoLines(QPainter& p, const QString& text, const QRectF& box, const QFont& font) {
    // The text is laid out at the box width. The first line keeps just the text the layout fitted
    // on it, trimmed. The second line takes all of the remaining text from its start and elides
    // it, so nothing spills onto a third line. A name that fits on one line draws one line. Each
    // line is one font height tall from the box top, in the pen the caller set.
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

// Sets the font and pen, then cuts the text at the right with an ellipsis to the box width. The
// alignment defaults to left and vertically centred.
void drawElided(QPainter& p, const QString& text, const QRectF& box, const QFont& font, const QColor& colour,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, align, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace

void FileCollectionView::_paintRow(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current,
                                   bool last) const {
    const StatusLook look = statusLook(e.status);
    // Queued entries get no hover fill, since clicks and keys do not activate them.
    if (hovered && !e.isQueued()) {
        p.fillRect(r, DesignTokens::sidebarItemHover);
    }
    // The focus ring is inset 2 pixels. The 2-pixel margin that `_setCurrent` repaints around a
    // tile covers it.
    if (current) drawFocusRing(p, QRectF(r).adjusted(2, 2, -2, -2), 8);
    // A 1-pixel divider sits on the row's bottom edge. The last row has none, so it does not
    // double the block's frame.
    if (!last) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), DesignTokens::surfaceBorder);

    const int pad = 16;
    // Leading: the status icon in a small framed square.
    const QRectF lead(r.left() + pad, r.top() + (r.height() - 36) / 2.0, 36, 36);
    drawFrame(p, lead, DesignTokens::surfaceRaised, 8);
    drawGlyph(p, look.icon, lead, look.ink, 18);

    // Trailing: status dot and label over the confidence figure.
    const QFont labelFont = AppFonts::body(9.5, QFont::Medium);
    const QFontMetricsF lfm(labelFont);
    // The trailing column is at least 120 pixels wide, or the label plus 16 if that is more. An
    // 80-pixel label gives 120; a 130-pixel label gives 146.
    const qreal trailW = std::max<qreal>(120, lfm.horizontalAdvance(look.label) + 16);
    const QRectF trail(r.right() - pad - trailW, r.top() + 14, trailW, r.height() - 28);
    const QColor statusColour = AppTheme::ink(look.ink);
    p.setFont(labelFont);
    p.setPen(statusColour);
    const QRectF labelBox(trail.left(), trail.top(), trail.width(), lfm.height());
    p.drawText(labelBox, Qt::AlignRight | Qt::AlignVCenter, look.label);
    // The dot sits 12 pixels left of where the right-aligned label begins. Its centre is at dotX +
    // 3 with radius 3, which leaves a 6-pixel gap before the label.
    const qreal dotX = trail.right() - lfm.horizontalAdvance(look.label) - 12;
    p.setPen(Qt::NoPen);
    p.setBrush(statusColour);
    p.drawEllipse(QPointF(dotX + 3, labelBox.center().y()), 3, 3);
    if (look.showsConfidence) {
        const QFont f = monoFigures(10);
        drawElided(p, confidenceText(e.metadata), QRectF(trail.left(), labelBox.bottom() + 4, trail.width(), 20), f,
                   confidenceColour(e.metadata), Qt::AlignRight | Qt::AlignVCenter);
    }

    // Title and the two subtitle lines.
    const qreal textLeft = lead.right() + 14;
    // The text column runs from 14 pixels after the icon square to 12 pixels before the trailing
    // column.
    const qreal textW = trail.left() - 12 - textLeft;
    const QFont titleFont = AppFonts::body(10.5, QFont::Medium);
    const QFont subFont = AppFonts::body(9.5);
    const QFont monoFont = monoFigures(8.5);
    qreal y = r.top() + 12;
    drawElided(p, orDefault(e.name, QStringLiteral("Unknown File")), QRectF(textLeft, y, textW, 20), titleFont,
               AppTheme::ink(Ink::Primary));
    y += 21;
    const auto property = e.metadata.firstText({kPropertyAddress, kAddress, kPropertyName});
    const auto textMatch = _textMatches.constFind(e.id);
    // A text match replaces the property or path line. The title and the subfolder line stay as
    // they are.
    if (textMatch != _textMatches.constEnd()) {
        // Found by the words on its pages, not by its fields: say so, and where.
        drawElided(p, textMatchLabel(*textMatch), QRectF(textLeft, y, textW, 18), subFont, AppTheme::ink(Ink::Accent));
    } else {
        // The first key found gives "Property: …". If none of the keys is found, the line shows
        // the routed path instead.
        const QString line1 =
            property ? QStringLiteral("Property: ") + *property : QStringLiteral("Path: ") + e.routedPath;
        drawElided(p, line1, QRectF(textLeft, y, textW, 18), subFont, AppTheme::ink(Ink::Secondary));
    }
    y += 18;
    // The third line joins the subfolder and the timestamp with a middle dot, in the muted
    // monospace face.
    drawElided(p, e.subfolder + QStringLiteral(" · ") + e.timestamp, QRectF(textLeft, y, textW, 16), monoFont,
               AppTheme::ink(Ink::Muted));
}

void FileCollectionView::_paintCard(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current) const {
    const StatusLook look = statusLook(e.status);
    // The hover tint is skipped for queued entries, as in the row.
    drawFrame(p, QRectF(r), hovered && !e.isQueued() ? DesignTokens::surfaceRaised : DesignTokens::surface, 12);
    if (current) drawFocusRing(p, QRectF(r).adjusted(1, 1, -1, -1), 12);
    const int pad = 16;
    const QRectF inner = QRectF(r).adjusted(pad, pad, -pad, -pad);
    qreal y = inner.top();

    // Category chip and status.
    const QFont chipFont = AppFonts::body(9, QFont::Medium);
    const QFontMetricsF cfm(chipFont);
    const QString label = look.label;
    // The status box is the label width plus 14, which leaves room for the 3-pixel dot drawn at
    // its left edge.
    const qreal statusW = cfm.horizontalAdvance(label) + 14;
    const QString fallbackType = e.isQueued() ? QStringLiteral("Incoming") : QStringLiteral("Document");
    // The chip shows `document_type` if present, otherwise "Incoming" for a queued entry or
    // "Document", passed through FieldText formatting.
    const QString category = FieldText::formatFieldName(
        e.metadata.text(QStringLiteral("document_type")).value_or(fallbackType), FieldText::EmptyPieces::Drop);
    // The chip may use whatever width the status box and a 12-pixel gap leave. Its text is elided
    // 16 pixels shorter, for 8 pixels of padding on each side, and the chip then shrinks to fit
    // its text. For example, an inner width of 240 and a status box of 70 give a chip of at most
    // 158 pixels and text of at most 142.
    const qreal chipMaxW = inner.width() - statusW - 12;
    const QString chipText = cfm.elidedText(category, Qt::ElideRight, chipMaxW - 16);
    const QRectF chip(inner.left(), y, std::min(chipMaxW, cfm.horizontalAdvance(chipText) + 16), 22);
    drawFrame(p, chip, DesignTokens::surfaceRaised, 6);
    const QColor statusColour = AppTheme::ink(look.ink);
    p.setFont(chipFont);
    p.setPen(AppTheme::ink(Ink::Secondary));
    p.drawText(chip, Qt::AlignCenter, chipText);
    p.setPen(statusColour);
    p.drawText(QRectF(inner.right() - statusW, y, statusW, 22), Qt::AlignRight | Qt::AlignVCenter, label);
    p.setPen(Qt::NoPen);
    p.setBrush(statusColour);
    // The dot is centred 3 pixels into the status box, at the middle of the 22-pixel row.
    p.drawEllipse(QPointF(inner.right() - statusW + 3, y + 11), 3, 3);
    y += 22 + 14;

    // Document icon and name (two lines).
    drawGlyph(p, KitIcons::kDescription, QRectF(inner.left() - 2, y - 1, 24, 24), Ink::Accent, 20);
    p.setPen(AppTheme::ink(Ink::Primary));
    const QFont nameFont = AppFonts::body(10.5, QFont::Medium);
    drawTwoLines(p, orDefault(e.name, QStringLiteral("Unknown PDF")),
                 QRectF(inner.left() + 28, y, inner.width() - 28, 40), nameFont);
    // The layout always advances two line heights, even for a one-line name, so the line below
    // sits at the same height on every card.
    y += 2 * QFontMetricsF(nameFont).height() + 6;
    if (const auto textMatch = _textMatches.constFind(e.id); textMatch != _textMatches.constEnd())
        drawElided(p, textMatchLabel(*textMatch), QRectF(inner.left(), y, inner.width(), 16),
                   AppFonts::body(9, QFont::Medium), AppTheme::ink(Ink::Accent));
    else
        drawElided(p, e.subfolder, QRectF(inner.left(), y, inner.width(), 16), monoFigures(8.5),
                   AppTheme::ink(Ink::Muted));

    // From the bottom up: figures row, divider, client, property.
    qreal bottom = inner.bottom();
    const QRectF figures(inner.left(), bottom - 20, inner.width(), 20);
    const auto amount = e.metadata.firstText({QStringLiteral("total_amount"), QStringLiteral("amount")});
    QString left;
    // An amount is shown with "$" unless it is exactly "0". Otherwise the date is shown, and
    // failing that "PDF". For example, "1250.00" shows "$1250.00", while "0" falls back to the
    // date.
    if (amount && *amount != QLatin1String("0")) left = QStringLiteral("$") + *amount;
    else left = e.metadata.text(QStringLiteral("date")).value_or(QStringLiteral("PDF"));
    const QFont figFont = monoFigures(9.5);
    if (look.showsConfidence) {
        const QString conf = confidenceText(e.metadata);
        // The confidence figure gets its own width plus 4, right-aligned. The left text gets what
        // remains less an 8-pixel gap.
        const qreal cw = QFontMetricsF(figFont).horizontalAdvance(conf) + 4;
        drawElided(p, conf, QRectF(figures.right() - cw, figures.top(), cw, figures.height()), figFont,
                   confidenceColour(e.metadata), Qt::AlignRight | Qt::AlignVCenter);
        drawElided(p, left, QRectF(figures.left(), figures.top(), figures.width() - cw - 8, figures.height()), figFont,
                   AppTheme::ink(Ink::Secondary));
    } else {
        drawElided(p, left, figures, figFont, AppTheme::ink(Ink::Secondary));
    }
    // The divider sits 10 pixels above the figures row, and the info lines start 8 pixels above
    // the divider.
    bottom = figures.top() - 10;
    p.fillRect(QRectF(inner.left(), bottom, inner.width(), 1), DesignTokens::surfaceBorder);
    bottom -= 8;
    const QFont infoFont = AppFonts::body(9.5);
    auto infoLine = [&](char16_t icon, const QString& text) {
        const QRectF line(inner.left(), bottom - 20, inner.width(), 20);
        // A line that would come within 18 pixels of the subfolder line is skipped. Because
        // `bottom` is then unchanged, the property line fails the same test.
        if (line.top() < y + 18) return; // a very small card keeps what fits
        drawGlyph(p, icon, QRectF(line.left() - 2, line.top(), 20, 20), Ink::Muted, 15);
        drawElided(p, text, line.adjusted(22, 0, 0, 0), infoFont, AppTheme::ink(Ink::Secondary));
        bottom = line.top() - 2;
    };
    const auto client = e.metadata.firstText({QStringLiteral("client_name"), QStringLiteral("vendor_name"),
                                              QStringLiteral("tenant_name"), QStringLiteral("owner_name")});
    const auto property = e.metadata.firstText({kPropertyAddress, kAddress, kPropertyName});
    // Drawn bottom-up, so the client line goes first and the property line sits above it.
    if (client && !client->isEmpty()) infoLine(KitIcons::kPerson, *client);
    if (property && !property->isEmpty()) infoLine(KitIcons::kLocationOn, *property);
}
