#pragma once

#include <QWidget>

class QVariantAnimation;

// The placeholder shown while a document's metadata is extracted: an icon
// tile, two lines of text and an indeterminate progress bar.
class LaserScanner final : public QWidget {
    Q_OBJECT
public:
    explicit LaserScanner(QWidget* parent = nullptr);

    static constexpr int kHeight = 240;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* _progress;
};
