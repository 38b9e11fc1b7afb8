#pragma once

#include <QFrame>
#include <QWidget>

class QVariantAnimation;

// A pulsing placeholder box: `textMuted` at an alpha that runs 0.12 -> 0.26 ->
// 0.12, 1200 ms each way with ease-in-out, for as long as it is shown.
class SkeletonLoader final : public QWidget {
    Q_OBJECT
public:
    // A negative width makes the box as wide as its place allows.
    SkeletonLoader(qreal height, qreal width, qreal cornerRadius, QWidget* parent = nullptr);
    ~SkeletonLoader() override;

    static constexpr qreal kMinAlpha = 0.12;
    static constexpr qreal kMaxAlpha = 0.26;
    static constexpr int kLegMs = 1200;

    // The alpha `ms` into the animation (any ms: it repeats every 2400 ms).
    static qreal alphaAt(qint64 ms);
    qreal alpha() const;
    // Runs while the box is shown (tests move it with setCurrentTime).
    QVariantAnimation* animation() const { return _animation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal _height;
    qreal _width;
    qreal _radius;
    QVariantAnimation* _animation;
};

// A card-shaped placeholder for a list row: avatar, two text lines, a badge.
class SkeletonCard final : public QFrame {
    Q_OBJECT
public:
    explicit SkeletonCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
