#pragma once

#include "screens/dashboard/dashboard_state.h"
#include "screens/dashboard/tile_view.h"

#include <optional>

// The file list and the file grid of the Command Center, drawn on demand. It is as
// tall as all its rows or cards (the page scrolls, not the view) but paints only the
// part on screen and holds no widget per entry: 10,000 entries cost a shared list and,
// when filtered, a list of their indexes.
//
// List: one framed block of 76 px rows split by thin lines. Grid: width / 320 columns
// (1 to 4), 16 px gaps, cells 1.15 times as wide as high.
//
// A click, Return/Enter or Space on an entry emits entryActivated, except for entries
// still waiting in the inbox ("in_queue"), which do not react.
class FileCollectionView final : public TileView {
    Q_OBJECT
public:
    enum class Mode { Grid, List };

    explicit FileCollectionView(QWidget* parent = nullptr);

    // Shows all of `entries`, in order.
    void setEntries(QList<FileEntry> entries);
    // Shows the entries at `rows` (indexes into `entries`), in that order: a filtered
    // view shares the merged list instead of copying its entries.
    void setEntries(QList<FileEntry> entries, QList<int> rows);
    int count() const override;
    const FileEntry& entry(int index) const;
    // Entries found by their page text (id -> page): marked "Text match · p. N".
    void setTextMatches(QHash<QString, int> matches);
    static QString textMatchLabel(int page);
    void setMode(Mode mode);
    Mode mode() const { return _mode; }

    static constexpr int kRowHeight = 76;
    static constexpr int kGap = 16;
    static constexpr int kMinCellWidth = 320;
    static constexpr double kCardRatio = 1.15;

    static int columnsForWidth(int width);
    int columns() const;
    QRect tileRect(int index) const override;
    int indexAt(const QPoint& pos) const override;
    int currentIndex() const { return _current; }
    // Entries painted by the last paint event (tests check that drawing stays virtual).
    int lastPaintedCount() const { return _lastPainted; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void entryActivated(const FileEntry& entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool reacts(int index) const override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _paintRow(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current, bool last) const;
    void _paintCard(QPainter& p, const FileEntry& e, const QRect& r, bool hovered, bool current) const;
    void _activate(int index);
    void _setCurrent(int index);
    void _entriesChanged();
    QSize _cellSize(int width) const;

    QList<FileEntry> _entries;
    std::optional<QList<int>> _rows;
    Mode _mode = Mode::Grid;
    int _current = -1;
    QHash<QString, int> _textMatches;
    int _lastPainted = 0;
};
