/*
 * Maps an entry's status and confidence to what is drawn, and provides small drawing primitives
 * for the painted parts of the dashboard. Every draw helper saves the painter on entry and
 * restores it on return, so the caller's pen, brush and font are the same afterwards.
 */
#include "screens/dashboard/dashboard_paint.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QPainter>

namespace DashboardPaint {

StatusLook statusLook(const QString& status) {
    switch (DashboardState::statusKind(status)) {
    case DashboardState::StatusKind::InQueue:
        return {QStringLiteral("In queue"), Ink::Accent, KitIcons::kHourglassEmpty, false};
    case DashboardState::StatusKind::Completed:
        return {QStringLiteral("Completed"), Ink::Success, KitIcons::kCheckCircle, true};
    case DashboardState::StatusKind::Pending: break;
    }
    // Reached for Pending and for any kind the switch does not return on. Pending review and
    // Completed show the confidence figure; In queue does not.
    return {QStringLiteral("Pending review"), Ink::Warning, KitIcons::kPendingActions, true};
}

QString confidenceText(const Metadata& metadata) {
    // The stored text is used as it stands, so "87" becomes "87%" and a missing score becomes
    // "0%".
    return metadata.text(QStringLiteral("confidence_score")).value_or(QStringLiteral("0")) + QLatin1Char('%');
}

QColor confidenceColour(const Metadata& metadata) {
    // Colour is decided by the state's rule on the same text, with the same "0" fallback, so
    // figure and colour always agree.
    return tokenColor(DashboardState::_getConfidenceColor(
        metadata.text(QStringLiteral("confidence_score")).value_or(QStringLiteral("0"))));
}

QFont monoFigures(qreal pointSize) {
    // A monospace face: every figure is already the same width.
    return AppFonts::mono(pointSize);
}

void drawGlyph(QPainter& p, char16_t glyph, const QRectF& box, Ink ink, qreal pixelSize) {
    p.save();
    p.setFont(AppFonts::icons(pixelSize));
    p.setPen(AppTheme::ink(ink));
    p.drawText(box, Qt::AlignCenter, KitIcons::glyph(glyph));
    p.restore();
}

void drawFocusRing(QPainter& p, const QRectF& rect, qreal radius) {
    p.save();
    p.setPen(QPen(DesignTokens::primary, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, radius, radius);
    p.restore();
}

void drawFrame(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(fill);
    // Insetting by half a pixel puts the 1 px antialiased line on whole pixels instead of blurring
    // it across two.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

} // namespace DashboardPaint
