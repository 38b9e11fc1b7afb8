#pragma once

#include "screens/dashboard/dashboard_state.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing helpers shared by the painted parts of the Command Center (glyphs are
// KitIcons'). Colours are read at paint time, so a theme switch shows at the next repaint.
namespace DashboardPaint {

// Label, ink and icon of an entry's status.
struct StatusLook {
    QString label;
    Ink ink;
    char16_t icon;
    bool showsConfidence;
};
StatusLook statusLook(const QString& status);

// The confidence figure of an entry: its text (0 when missing) and "%".
QString confidenceText(const Metadata& metadata);
QColor confidenceColour(const Metadata& metadata);

QFont monoFigures(qreal pointSize);
void drawGlyph(QPainter& p, char16_t glyph, const QRectF& box, Ink ink, qreal pixelSize);
// The ring around the focused entry, crumb or chip: a 1.5 px `primary` line.
void drawFocusRing(QPainter& p, const QRectF& rect, qreal radius);
// A rounded frame: `fill` inside a 1 px `surfaceBorder` line.
void drawFrame(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius);

} // namespace DashboardPaint
