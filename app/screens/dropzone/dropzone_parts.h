#pragma once

#include "theme/app_theme.h"
#include "widgets/kit_icons.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QUrl>
#include <QWidget>

class QPushButton;
class QToolButton;

// Painted pieces of the Dropzone. Colours are read from the design tokens when painting,
// and labels carry inks, so a theme switch needs nothing from the screen.

// The drop box: a click, Return or Space opens the picker; files dragged from the desktop
// are dropped on it. It only reports; the screen owns the dragging state and sets it back.
class DropBox final : public QWidget {
    Q_OBJECT
public:
    explicit DropBox(QWidget* parent = nullptr);
    static constexpr int kHeight = 260;

    void setDragging(bool dragging);
    bool isDragging() const { return _dragging; }

    // What the box shows in its current state.
    QString headline() const;
    static QString subline();
    QColor fill() const;
    QColor border() const;
    qreal borderWidth() const { return _dragging ? 1.5 : 1.0; }
    char16_t icon() const;

    QSize sizeHint() const override { return {480, kHeight}; }

Q_SIGNALS:
    void clicked();
    void dragEntered();
    void dragLeft();
    void dropped(const QList<QUrl>& urls);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool _dragging = false;
    bool _pressed = false;
};

// The confidence ring: `score` / 100 of a turn (never more), warning below 75 and success
// from 75, over a surfaceRaised track, with the percentage inside and "Confidence" under it.
class ConfidenceRing final : public QWidget {
    Q_OBJECT
public:
    explicit ConfidenceRing(int score, QWidget* parent = nullptr);
    int score() const { return _score; }
    QColor color() const;
    QString label() const { return QString::number(_score) + QLatin1Char('%'); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _score;
};

// A banner on a faint tint of its tone: an icon, a wrapped message and, when closable, a
// close button.
class DropzoneBanner final : public QFrame {
    Q_OBJECT
public:
    DropzoneBanner(char16_t icon, Ink tone, Ink text, bool closable, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QColor tone() const { return AppTheme::ink(_tone); }
    QToolButton* closeButton() const { return _close; }

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink _tone;
    QLabel* _label = nullptr;
    QToolButton* _close = nullptr;
};

// A small rounded badge with an icon ("Vision OCR").
class OcrBadge final : public QWidget {
    Q_OBJECT
public:
    explicit OcrBadge(QWidget* parent = nullptr);
    static QString text() { return QStringLiteral("Vision OCR"); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The batch header: "Batch queue: file N of M", Clear queue and a chip for each queued file,
// the current one checked and filled. It only reports; the screen owns the queue.
class BatchHeader final : public QWidget {
    Q_OBJECT
public:
    explicit BatchHeader(QWidget* parent = nullptr);
    // Shows the queue's file names with the one at `current` as the current file; while
    // `busy` nothing can be clicked. The chips are made again only when the names change.
    void showQueue(const QStringList& names, int current, bool busy);

Q_SIGNALS:
    void clearClicked();
    void chipClicked(int index);

private:
    QLabel* _label = nullptr;
    QPushButton* _clear = nullptr;
    QWidget* _chipsBox = nullptr;
    QList<QPushButton*> _chips;
    QStringList _names;
    int _current = 0;
};
