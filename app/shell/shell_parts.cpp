/*
 * Paints one glyph of the icon font centred in a box, either as filled text or, when outlined, as
 * the glyph's contour traced with a thin pen.
 */
#include "shell/shell_parts.h"

#include "theme/app_theme.h"
#include "theme/fonts.h"

#include <QPainterPath>

void paintShellIcon(QPainter& p, const QRectF& box, const QString& name, const QColor& color, qreal pixelSize,
                    bool outlined) {
    const QFont font = AppFonts::icons(pixelSize);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!outlined) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, name);
    } else {
        QPainterPath path;
        path.addText(0, 0, font, name);
        const QRectF bounds = path.boundingRect();
        // addText places the baseline at the origin, so the path is moved by the gap between its
        // own centre and the box centre to centre it.
        path.translate(box.center() - bounds.center());
        p.setPen(QPen(color, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}
