/*
 * Paints pulsing placeholder boxes and a row-shaped card made of them. Each SkeletonLoader owns a
 * looping QVariantAnimation that serves only as a clock: each value change asks for a repaint, and
 * paintEvent turns the current loop time into an alpha through alphaAt. alphaAt folds the time
 * into a rise-and-fall triangle and eases it. The clock starts or resumes when the widget is shown
 * and pauses when it is hidden, so hidden loaders cost no frames.
 */
#include "widgets/skeleton_loader.h"

#include "theme/design_tokens.h"
#include "widgets/ui_kit.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
const QEasingCurve& easeInOut() {
    // The common ease-in-out cubic (0.42, 0) (0.58, 1).
    static const QEasingCurve curve = [] {
        // Built once on first use and shared by every loader; the segment runs from (0,0) to (1,1)
        // through the two control points.
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}
} // namespace

SkeletonLoader::SkeletonLoader(qreal height, qreal width, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), _height(height), _width(width), _radius(cornerRadius), _animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("skeleton_loader"));
    // A non-negative width fixes both sides, rounded up: 40.5 by 12.2 becomes 41 by 13. A negative
    // width fixes only the height and lets the layout stretch the box sideways.
    if (width >= 0) {
        setFixedSize(qCeil(width), qCeil(height));
    } else {
        setFixedHeight(qCeil(height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // One linear clock over both legs; alphaAt() shapes it.
    _animation->setStartValue(0);
    _animation->setEndValue(2 * kLegMs);
    _animation->setDuration(2 * kLegMs);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

SkeletonLoader::~SkeletonLoader() { _animation->stop(); }

qreal SkeletonLoader::alphaAt(qint64 ms) {
    const qint64 period = 2 * kLegMs;
    // t is the time within one 2400 ms period, moved into 0..2399 even for negative ms. The first
    // leg rises 0 to 1 and the second falls back. For example, t = 1800 gives leg = (2400 - 1800)
    // / 1200 = 0.5, which eases to 0.5, so alpha = 0.12 + 0.14 * 0.5 = 0.19.
    qint64 t = ms % period;
    if (t < 0) t += period;
    const qreal leg = t < kLegMs ? qreal(t) / kLegMs : qreal(period - t) / kLegMs;
    return kMinAlpha + (kMaxAlpha - kMinAlpha) * easeInOut().valueForProgress(leg);
}

qreal SkeletonLoader::alpha() const { return alphaAt(_animation->currentLoopTime()); }

QSize SkeletonLoader::sizeHint() const { return QSize(_width >= 0 ? qCeil(_width) : 100, qCeil(_height)); }

void SkeletonLoader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Resuming after a pause keeps the pulse where it stopped, instead of restarting it at the
    // dimmest alpha.
    if (_animation->state() == QAbstractAnimation::Paused) _animation->resume();
    else if (_animation->state() == QAbstractAnimation::Stopped) _animation->start();
}

void SkeletonLoader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (_animation->state() == QAbstractAnimation::Running) _animation->pause();
}

void SkeletonLoader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = DesignTokens::textMuted; // read per frame: follows a theme switch at once
    c.setAlphaF(alpha());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

SkeletonCard::SkeletonCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("skeleton_card"));
    auto* row = rowLayout(this, 16, {16, 16, 16, 16});
    row->addWidget(new SkeletonLoader(40, 40, 8, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->addWidget(new SkeletonLoader(16, 200, 8, this), 0, Qt::AlignLeft);
    column->addWidget(new SkeletonLoader(12, 140, 8, this), 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    row->addWidget(new SkeletonLoader(24, 80, 8, this), 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SkeletonCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, this, DesignTokens::surface, DesignTokens::surfaceBorder, 11.5);
}
