#pragma once

// The archive's figures at the top of the Command Center: the progress banner, the four
// metric cards and the category distribution.

#include "screens/dashboard/dashboard_parts.h"

#include <QList>
#include <QPair>

class FlowLayout;
class LineProgressBar;

// One metric card: title, value, subtitle.
class StatCard final : public RoundedPanel {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setValue(const QString& value, Ink valueInk);
    ThemedText* valueText() const { return _value; }

private:
    ThemedText* _value;
};

// The four metric cards: one row from 800 px of width, else two rows of two.
class StatCardsRow final : public QWidget {
    Q_OBJECT
public:
    explicit StatCardsRow(QWidget* parent = nullptr);
    void setMetrics(int discovered, int processed, int minutesSaved, int pendingReview);
    StatCard* card(int index) const { return _cards[index]; }
    bool isOneRow() const { return _oneRow; }
    static constexpr int kOneRowWidth = 800;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange(bool oneRow);
    QList<StatCard*> _cards;
    bool _oneRow = false;
};

// Category distribution: header with the total, a segmented strip with tooltips and
// the legend chips (the only control that sets the category filter).
class CategoryBar final : public RoundedPanel {
    Q_OBJECT
public:
    explicit CategoryBar(QWidget* parent = nullptr);
    void setCounts(const QList<QPair<QString, int>>& counts, const QString& selected);
    // The colour of category `index` for the current theme and selection.
    static QColor colourAt(int index, const QString& category, const QString& selected);
    // "Category: 3 (42.9%)".
    static QString tooltipText(const QString& category, int count, int total);
    QWidget* strip() const { return _strip; }
    QList<QAbstractButton*> chips() const;

Q_SIGNALS:
    void chipTapped(const QString& category);

private:
    QList<QPair<QString, int>> _counts;
    QString _selected;
    ThemedText* _total;
    QWidget* _strip;
    QWidget* _legend;
    FlowLayout* _legendLayout;
    QList<QAbstractButton*> _chips;
};

// "Archive progress": processed / discovered, completion, monitored folder and the bar.
class ProgressBanner final : public RoundedPanel {
    Q_OBJECT
public:
    explicit ProgressBanner(QWidget* parent = nullptr);
    void setValues(int processed, int discovered, double completion, const QString& incomingDir, int subfolders);
    QString figuresText() const;
    QString folderText() const;
    LineProgressBar* bar() const { return _bar; }

private:
    ThemedText* _figures;
    ThemedText* _folder;
    LineProgressBar* _bar;
};
