#pragma once

#include "screens/dashboard/dashboard_state.h"

#include <QList>
#include <QWidget>

class Breadcrumbs;
class EmptyState;
class FileCollectionView;
class FolderGrid;
class QVBoxLayout;
class IconButton;
class ThemedText;

// The lower half of the Command Center's page: the explorer's title with its count and
// the grid/list switch, then either the folder browser (crumbs, folders, files) or, while
// a search or filter is set, the filtered results.
class FileExplorer final : public QWidget {
    Q_OBJECT
public:
    explicit FileExplorer(QWidget* parent = nullptr);

    // Shows the state: `entries` are the merged files, `filteredRows` the indexes of those
    // the filters let through (used only while a filter is set).
    void setState(const DashboardState& state, const QList<FileEntry>& entries, const QList<int>& filteredRows);

    QString title() const;
    QString count() const;
    QString resultsHeaderText() const;
    Breadcrumbs* breadcrumbs() const { return _breadcrumbs; }
    FolderGrid* folderGrid() const { return _folderGrid; }
    FileCollectionView* folderFilesView() const { return _folderFilesView; }
    FileCollectionView* filteredView() const { return _filteredView; }

Q_SIGNALS:
    void viewModeChosen(const QString& mode);
    // The folder to open ("" for the root).
    void folderOpened(const QString& path);
    void entryActivated(const FileEntry& entry);
    void resetRequested();

private:
    QWidget* _buildHeader();
    QWidget* _buildBrowserView();
    QWidget* _buildResultsView();
    // A file list or grid at the end of `layout` whose entries open as the explorer's.
    FileCollectionView* _addFilesView(QVBoxLayout* layout, const QString& name);
    void _showBrowser(const DashboardState& state, bool grid);
    void _showResults(const DashboardState& state, const QList<FileEntry>& entries, const QList<int>& rows, bool grid);

    ThemedText* _title = nullptr;
    ThemedText* _count = nullptr;
    IconButton* _gridButton = nullptr;
    IconButton* _listButton = nullptr;
    Breadcrumbs* _breadcrumbs = nullptr;

    QWidget* _browserView = nullptr;
    QWidget* _folderSkeletons = nullptr;
    EmptyState* _folderEmpty = nullptr;
    ThemedText* _foldersHeading = nullptr;
    FolderGrid* _folderGrid = nullptr;
    ThemedText* _filesHeading = nullptr;
    FileCollectionView* _folderFilesView = nullptr;

    QWidget* _resultsView = nullptr;
    ThemedText* _resultsHeader = nullptr;
    EmptyState* _resultsEmpty = nullptr;
    FileCollectionView* _filteredView = nullptr;
};
