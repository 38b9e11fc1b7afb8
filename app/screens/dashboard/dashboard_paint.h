#pragma once

#include "screens/dashboard/dashboard_state.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Glyphs and drawing helpers shared by the painted parts of the Command Center.
// Colours are read from the design tokens at paint time, so a theme switch shows at
// the next repaint.
namespace DashboardPaint {

namespace Icon {
inline constexpr char16_t kHourglass = 0xe88b;
inline constexpr char16_t kCheckCircle = 0xe86c;
inline constexpr char16_t kPendingActions = 0xf1bb;
inline constexpr char16_t kDocument = 0xe873;
inline constexpr char16_t kLocation = 0xe0c8;
inline constexpr char16_t kPerson = 0xe7fd;
inline constexpr char16_t kSpeed = 0xe9e4;
inline constexpr char16_t kFilterOff = 0xeb57;
inline constexpr char16_t kSearch = 0xe8b6;
inline constexpr char16_t kClose = 0xe5cd;
inline constexpr char16_t kGridView = 0xe9b0;
inline constexpr char16_t kListView = 0xe8ef;
inline constexpr char16_t kChevronRight = 0xe5cc;
inline constexpr char16_t kFolder = 0xe2c7;
inline constexpr char16_t kFolderOpen = 0xe2c8;
inline constexpr char16_t kTable = 0xe265;
inline constexpr char16_t kShare = 0xe80d;
inline constexpr char16_t kRefresh = 0xe5d5;
inline constexpr char16_t kChat = 0xe0b7;
inline constexpr char16_t kErrorOutline = 0xe001;
} // namespace Icon

// Label, colour and icon of an entry's status.
struct StatusLook {
    QString label;
    QColor colour;
    char16_t icon;
    bool showsConfidence;
};
StatusLook statusLook(const QString& status);

// The confidence figure of an entry: its text (0 when missing) and "%".
QString confidenceText(const Metadata& metadata);
QColor confidenceColour(const Metadata& metadata);

QFont monoFigures(qreal pointSize);
void drawGlyph(QPainter& p, char16_t glyph, const QRectF& box, const QColor& colour, qreal pixelSize);
// A rounded frame: `fill` inside a 1 px `surfaceBorder` line.
void drawFrame(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius);

} // namespace DashboardPaint
