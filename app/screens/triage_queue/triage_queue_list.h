#pragma once

#include "theme/app_theme.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLineEdit;
class QListView;
class BusySpinner;
class ThemedText;

// One row of the queue list as shown: the file name, its size and its stored confidence.
struct TriageRow {
    QString filename;
    QString sizeText;       // "12.3 KB"
    QString confidenceText; // "62%", the value as delivered
    Ink band;               // confidence colour
};

// The filtered queue for the list view. Rows are plain copies, so the view never reads
// the screen's items while they change; a new list resets the model.
class TriageQueueModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SizeRole = Qt::UserRole + 1, ConfidenceRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<TriageRow> rows);
    // Repaints only the rows whose selection mark changes.
    void setSelectedFilename(const QString& filename);
    const TriageRow& row(int index) const { return _rows[size_t(index)]; }
    int rowOf(const QString& filename) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TriageRow> _rows;
    QString _selected;
};

// Draws a queue row: document icon, file name, size at the left, confidence at the right,
// a 1-unit separator below.
class TriageRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 60;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The queue column: header with the count, refresh and its spinner; the search field;
// the virtual list, or "No matching documents found." when the filter leaves nothing.
class TriageQueueList final : public QWidget {
    Q_OBJECT
public:
    explicit TriageQueueList(QWidget* parent = nullptr);

    void setRows(std::vector<TriageRow> rows, int totalCount);
    void setSelectedFilename(const QString& filename);
    void setRefreshing(bool refreshing);
    QLineEdit* searchField() const { return _search; }
    QListView* view() const { return _view; }
    TriageQueueModel* model() const { return _model; }

Q_SIGNALS:
    void rowActivated(const QString& filename);
    void refreshRequested();
    void searchChanged(const QString& text);

private:
    QWidget* _buildHeader();
    QWidget* _buildSearch();
    QWidget* _buildView();

    TriageQueueModel* _model = nullptr;
    QListView* _view = nullptr;
    QLineEdit* _search = nullptr;
    ThemedText* _count = nullptr;
    ThemedText* _noMatch = nullptr;
    BusySpinner* _spinner = nullptr;
};
