#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;

// Draws the brand symbol (folder back with its tab, a sheet with a folded
// corner, text bars) on a 32 x 32 grid scaled to the given size. Colours are
// fixed and never follow the theme.
class ArchivalTabMarkPainter {
public:
    ArchivalTabMarkPainter(QColor inkColor, QColor accentColor)
        : inkColor(std::move(inkColor)), accentColor(std::move(accentColor)) {}

    struct Bar {
        QRectF rect; // grid units
        qreal radius;
        QColor colour;
    };
    // Two bars from a width of 18 (a mark of 20 or more), else one.
    static QList<Bar> bars(qreal width);

    void paint(QPainter* canvas, const QSizeF& size) const;
    // The drawing depends only on the size.
    bool shouldRepaint(const ArchivalTabMarkPainter&) const { return false; }

    const QColor inkColor;
    const QColor accentColor;
};

// The brand mark: a dark rounded square with the symbol inside, the same in
// both themes. Sizes in use: 14, 16, 20, 28, 32.
class VellumarMark final : public QWidget {
    Q_OBJECT
public:
    explicit VellumarMark(qreal size, QWidget* parent = nullptr);

    qreal markSize() const { return _size; }
    // clamp(0.22 * size, 4, 12)
    static qreal cornerRadius(qreal size);

    QSize sizeHint() const override;

    // The mark as the window and program icon, in every size a desktop asks for; each
    // is drawn when first asked for.
    static QIcon windowIcon();
    static constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    static QPixmap markPixmap(int size);
    static void paintMark(QPainter& p, qreal size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _size;
};
