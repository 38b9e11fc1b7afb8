/*
 * Paints the placeholder shown during extraction: a rounded box holding an icon tile, a title, a
 * subtitle cut to fit, and a track across which a brand-coloured segment sweeps. The content is
 * stacked from fixed sizes and font heights and centred in the box. The looping animation runs
 * only while the widget is shown. Each paint reads the animation's current value to place the
 * segment.
 */
#include "screens/dropzone/laser_scanner.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/ui_kit.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
const QString kTitle = QStringLiteral("Extracting document metadata");
const QString kSubtitle = QStringLiteral("Reading PDF content and constructing structured JSON locally");
constexpr int kTile = 48;
constexpr int kBarWidth = 240;
constexpr int kBarHeight = 4;
constexpr int kGapTile = 16;
constexpr int kGapText = 6;
constexpr int kGapBar = 20;
} // namespace

LaserScanner::LaserScanner(QWidget* parent) : QWidget(parent), _progress(loopAnimation(this, 1500)) {
    setObjectName(QStringLiteral("laser_scanner"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A segment a third of the track wide sweeps across it, over and over.
    _progress->setEasingCurve(QEasingCurve::InOutSine);
}

QSize LaserScanner::sizeHint() const { return QSize(480, kHeight); }

void LaserScanner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sweep runs only while the widget is visible, and hideEvent stops it again.
    if (_progress->state() != QAbstractAnimation::Running) _progress->start();
}

void LaserScanner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _progress->stop();
}

void LaserScanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, this, DesignTokens::surface, DesignTokens::surfaceBorder, 11.5);

    const QFont titleFont = AppFonts::heading(15, QFont::Medium);
    const QFont bodyFont = AppFonts::body(13);
    const QFontMetrics titleFm(titleFont);
    const QFontMetrics bodyFm(bodyFont);
    const int contentHeight = kTile + kGapTile + titleFm.height() + kGapText + bodyFm.height() + kGapBar + kBarHeight;
    const qreal cx = width() / 2.0;
    qreal y = (height() - contentHeight) / 2.0;

    const QRectF tile(cx - kTile / 2.0, y, kTile, kTile);
    p.setBrush(DesignTokens::surfaceRaised);
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.setFont(AppFonts::icons(24));
    p.setPen(DesignTokens::primaryInk);
    p.drawText(tile, Qt::AlignCenter, KitIcons::glyph(KitIcons::kDocumentScanner));
    y += kTile + kGapTile;

    p.setFont(titleFont);
    p.setPen(DesignTokens::textPrimary);
    p.drawText(QRectF(0, y, width(), titleFm.height()), Qt::AlignHCenter | Qt::AlignVCenter, kTitle);
    y += titleFm.height() + kGapText;

    p.setFont(bodyFont);
    p.setPen(DesignTokens::textSecondary);
    // The subtitle keeps 8 px free on each side and is cut with an ellipsis when it is wider than
    // that space.
    p.drawText(QRectF(8, y, width() - 16, bodyFm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               bodyFm.elidedText(kSubtitle, Qt::ElideRight, width() - 16));
    y += bodyFm.height() + kGapBar;

    const QRectF track(cx - kBarWidth / 2.0, y, kBarWidth, kBarHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(DesignTokens::surfaceRaised);
    p.drawRoundedRect(track, 2, 2);
    const qreal segment = kBarWidth / 3.0;
    const qreal t = _progress->currentValue().toDouble();
    // The segment is 80 wide. At t = 0 its left edge is 80 left of the track, so it is fully
    // hidden. At t = 1 it starts at the track's right end. In between it slides across the track.
    const qreal left = track.left() - segment + (kBarWidth + segment) * t;
    QPainterPath clip;
    clip.addRoundedRect(track, 2, 2);
    // The rounded clip cuts off the parts of the segment that lie outside the track, so it enters
    // and leaves smoothly.
    p.setClipPath(clip);
    p.setBrush(AppTheme::ink(Ink::Brand));
    p.drawRoundedRect(QRectF(left, y, segment, kBarHeight), 2, 2);
}
