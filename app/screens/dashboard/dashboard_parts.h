#pragma once

// The pieces of the Command Center's main view. Each is built once and updated
// through setters that do nothing when the value is unchanged, so a rebuild of the
// screen touches only what changed. Painted pieces read the design tokens when they
// paint and follow a theme switch at the next repaint.

#include "screens/dashboard/dashboard_state.h"
#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPushButton>
#include <QFont>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class FlowLayout;
class LineProgressBar;

// A line of text in an ink of the theme (AppTheme::setInk, so it follows a theme
// switch), cut with an ellipsis, or word-wrapped when `wrap` is set.
class TokenText final : public QWidget {
    Q_OBJECT
public:
    TokenText(Ink ink, const QFont& font, QWidget* parent = nullptr, bool wrap = false);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setInk(Ink ink);
    Ink ink() const { return _ink; }
    void setFont(const QFont& font);
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink _ink;
    QFont _font;
    QString _text;
    bool _wrap;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A framed box on `surface` (or another token) with a `surfaceBorder` line.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr, const QColor* fill = nullptr, qreal radius = 12);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor* _fill;
    qreal _radius;
};

// One metric card: title, value, subtitle.
class StatCard final : public Panel {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setValue(const QString& value, Ink valueInk);
    TokenText* valueText() const { return _value; }

private:
    TokenText* _value;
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
class CategoryBar final : public Panel {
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
    TokenText* _total;
    QWidget* _strip;
    QWidget* _legend;
    FlowLayout* _legendLayout;
    QList<QAbstractButton*> _chips;
};

// "Archive progress": processed / discovered, completion, monitored folder and the bar.
class ProgressBanner final : public Panel {
    Q_OBJECT
public:
    explicit ProgressBanner(QWidget* parent = nullptr);
    void setValues(int processed, int discovered, double completion, const QString& incomingDir, int subfolders);
    QString figuresText() const;
    QString folderText() const;
    LineProgressBar* bar() const { return _bar; }

private:
    TokenText* _figures;
    TokenText* _folder;
    LineProgressBar* _bar;
};

// One dropdown chip of the toolbar: icon, "Label: " and a dense drop-down.
class DropdownFilter final : public QFrame {
    Q_OBJECT
public:
    DropdownFilter(char16_t icon, QWidget* parent = nullptr);
    // `current` is shown when it is among `choices`, else "All"; the chip is marked as
    // set when the shown value is not "All".
    void setState(const QString& label, const QStringList& choices, const QString& current);
    QString shownValue() const;
    bool isMarked() const { return _marked; }
    QComboBox* combo() const { return _combo; }

Q_SIGNALS:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    char16_t _icon;
    QString _label;
    QStringList _choices;
    bool _marked = false;
    QComboBox* _combo;
    QWidget* _lead;
};

// Search field, the four dropdowns and "Reset Filters".
class FilterToolbar final : public Panel {
    Q_OBJECT
public:
    explicit FilterToolbar(QWidget* parent = nullptr);
    void setState(const DashboardState& state, const QStringList& propertyChoices, const QStringList& clientChoices);
    QLineEdit* searchField() const { return _search; }
    DropdownFilter* filter(int index) const { return _filters[index]; }
    QPushButton* resetButton() const { return _reset; }

Q_SIGNALS:
    void searchEdited(const QString& text);
    void propertyChosen(const QString& value);
    void clientChosen(const QString& value);
    void statusChosen(const QString& value);
    void confidenceChosen(const QString& value);
    void resetRequested();

private:
    void _setIcons();
    QLineEdit* _search;
    QAction* _clearAction;
    QAction* _searchIcon;
    QList<DropdownFilter*> _filters;
    QPushButton* _reset;
};

// Folder path crumbs: "Organized Archives" then each segment of the path.
class Breadcrumbs final : public Panel {
    Q_OBJECT
public:
    explicit Breadcrumbs(QWidget* parent = nullptr);
    void setPath(const QString& path);
    QList<QAbstractButton*> crumbs() const;

Q_SIGNALS:
    // The folder to open ("" for the root).
    void crumbTapped(const QString& path);

private:
    QString _path;
    FlowLayout* _row;
    QList<QAbstractButton*> _crumbs;
};

// Folder tiles, at most 220 px wide and 56 px high with 12 px gaps, painted on demand.
class FolderGrid final : public QWidget {
    Q_OBJECT
public:
    explicit FolderGrid(QWidget* parent = nullptr);
    void setFolders(QList<FolderRecord> folders);
    const QList<FolderRecord>& folders() const { return _folders; }
    int columns() const;
    QRect tileRect(int index) const;
    int indexAt(const QPoint& pos) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void folderTapped(const FolderRecord& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _syncHeight();
    QList<FolderRecord> _folders;
    int _hover = -1;
    int _current = 0;
};

// A centred icon over one or two lines of text (empty folder, no matching files).
class EmptyState final : public Panel {
    Q_OBJECT
public:
    EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent = nullptr);
};

// An outlined button whose border can be drawn in `primaryInk` (the open assistant toggle).
class AccentOutlineButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    void setAccent(bool accent);
    bool isAccent() const { return _accent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _accent = false;
};

// A button drawn as a glyph of the icon font in a token colour (refresh, grid/list).
class GlyphButton final : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(char16_t glyph, int pixelSize, QWidget* parent = nullptr);
    void setToken(const QColor* token);
    const QColor* token() const { return _token; }
    void setGlyph(char16_t glyph);
    char16_t glyph() const { return _glyph; }
    // A `surfaceBorder` frame around the glyph (the watcher's pause/resume control).
    void setFramed(bool framed);
    QSize sizeHint() const override { return {_size + 16, _size + 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    char16_t _glyph;
    int _size;
    const QColor* _token;
    bool _hovered = false;
    bool _framed = false;
};
