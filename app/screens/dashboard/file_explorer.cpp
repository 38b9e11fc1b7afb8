/*
 * Builds the explorer under the filter toolbar and switches it, on each setState, between two
 * stacked views: the folder browser (crumbs, folder tiles, the folder's files) and the search
 * results. Both views stay in the layout. setState only flips their visibility, and the hidden one
 * keeps its widgets. Clicks never change what is shown directly: the mode buttons, crumbs, folder
 * tiles, file entries and "Clear filters" only emit the explorer's signals. The display changes
 * only when the owner passes a new state back into setState.
 */
#include "screens/dashboard/file_explorer.h"

#include "screens/dashboard/dashboard_paint.h"
#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/file_collection_view.h"
#include "screens/dashboard/folder_browser.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/skeleton_loader.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace DashboardPaint;

namespace {

// Section heading shared by "Folders" and "Files": 10.5 pt medium in the secondary ink, elided
// when too narrow.
ThemedText* heading(const QString& text, QWidget* parent) {
    return new ThemedText(text, AppFonts::heading(10.5, QFont::Medium), Ink::Secondary, ThemedText::Mode::Elide,
                          parent);
}

} // namespace

// Stacks the header, crumbs, browser view and results view in a 16 px column; the browser and
// results views are built once here and only shown or hidden later.
FileExplorer::FileExplorer(QWidget* parent) : QWidget(parent) {
    auto* column = columnLayout(this, 16);
    column->addWidget(_buildHeader());
    _breadcrumbs = new Breadcrumbs(this);
    // A tapped crumb's path goes out unchanged as folderOpened, the same signal a folder tile
    // uses.
    connect(_breadcrumbs, &Breadcrumbs::crumbTapped, this, &FileExplorer::folderOpened);
    column->addWidget(_breadcrumbs);
    _browserView = _buildBrowserView();
    column->addWidget(_browserView);
    _resultsView = _buildResultsView();
    column->addWidget(_resultsView);
    // The views around the file list paint nothing themselves and keep their parts
    // top-aligned: when a search changes the list's height, only what moved or came into
    // view is painted again.
    for (QWidget* w : {static_cast<QWidget*>(this), _browserView, _resultsView}) w->setAttribute(Qt::WA_StaticContents);
}

QWidget* FileExplorer::_buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    _title =
        new ThemedText(QString(), AppFonts::heading(14, QFont::Medium), Ink::Primary, ThemedText::Mode::Elide, header);
    _title->setObjectName(QStringLiteral("explorer_title"));
    _count = new ThemedText(QString(), monoFigures(9), Ink::Muted, ThemedText::Mode::Elide, header);
    _count->setObjectName(QStringLiteral("explorer_count"));
    row->addWidget(_title);
    // The count takes the spare width (stretch 1), which pushes the grid/list pair to the right
    // edge.
    row->addWidget(_count, 1);
    // The two mode buttons sit in one rounded panel with 2 px insets and no spacing, so they read
    // as a single switch.
    auto* pair = new RoundedPanel(DashboardCard::fill, DashboardCard::border, 8, header);
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(2, 2, 2, 2);
    pairRow->setSpacing(0);
    _gridButton = glyphButton(KitIcons::kGridView, 18, Ink::Muted, QStringLiteral("Grid View"), pair);
    _gridButton->setObjectName(QStringLiteral("grid_view_button"));
    _listButton = glyphButton(KitIcons::kViewList, 18, Ink::Muted, QStringLiteral("List View"), pair);
    _listButton->setObjectName(QStringLiteral("list_view_button"));
    // The buttons only ask for a mode; which one is lit, and how the file views lay out, follows
    // from the state's view mode in setState.
    connect(_gridButton, &IconButton::clicked, this, [this] { Q_EMIT viewModeChosen(QStringLiteral("grid")); });
    connect(_listButton, &IconButton::clicked, this, [this] { Q_EMIT viewModeChosen(QStringLiteral("list")); });
    pairRow->addWidget(_gridButton);
    pairRow->addWidget(_listButton);
    row->addWidget(pair);
    return header;
}

QWidget* FileExplorer::_buildBrowserView() {
    auto* view = new QWidget(this);
    auto* layout = columnLayout(view, 12);
    // Placeholders that show alone while the folder is loading; _showBrowser hides every other
    // part of the browser then.
    _folderSkeletons = new QWidget(view);
    auto* sk = columnLayout(_folderSkeletons, 12);
    sk->addWidget(new SkeletonLoader(80, -1, 12));
    sk->addWidget(new SkeletonLoader(80, -1, 12));
    layout->addWidget(_folderSkeletons);
    _folderEmpty = new EmptyState(KitIcons::kFolder, QStringLiteral("This folder is empty"), QString(), false, view);
    layout->addWidget(_folderEmpty);
    _foldersHeading = heading(QStringLiteral("Folders"), view);
    layout->addWidget(_foldersHeading);
    _folderGrid = new FolderGrid(view);
    _folderGrid->setObjectName(QStringLiteral("folder_grid"));
    // A tile reports its whole FolderRecord; only its path leaves the explorer.
    connect(_folderGrid, &FolderGrid::folderTapped, this,
            [this](const FolderRecord& f) { Q_EMIT folderOpened(f.path); });
    layout->addWidget(_folderGrid);
    _filesHeading = heading(QStringLiteral("Files"), view);
    layout->addWidget(_filesHeading);
    _folderFilesView = _addFilesView(layout, QStringLiteral("folder_files_view"));
    return view;
}

QWidget* FileExplorer::_buildResultsView() {
    auto* view = new QWidget(this);
    auto* layout = columnLayout(view, 12);
    // Header bar of the results: search glyph, the count text with the spare width, and "Clear
    // filters" at the right.
    auto* header = new RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, view);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 6, 8, 6);
    auto* icon = new GlyphLabel(KitIcons::kSearch, 18, Ink::Muted, header);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Keeps the glyph in a fixed 22 px slot in front of the header text.
    icon->setFixedWidth(22);
    _resultsHeader =
        new ThemedText(QString(), AppFonts::body(10.5, QFont::Medium), Ink::Primary, ThemedText::Mode::Elide, header);
    _resultsHeader->setObjectName(QStringLiteral("filtered_results_header"));
    auto* clear = new QPushButton(QStringLiteral("Clear filters"), header);
    clear->setObjectName(QStringLiteral("clear_filters_button"));
    AppTheme::setButtonKind(clear, ButtonKind::Text);
    clear->setIcon(KitIcons::icon(KitIcons::kClose, Ink::Accent, 16));
    // Nothing is cleared here: the click only emits resetRequested for the owner to act on.
    connect(clear, &QPushButton::clicked, this, &FileExplorer::resetRequested);
    row->addWidget(icon);
    row->addWidget(_resultsHeader, 1);
    row->addWidget(clear);
    layout->addWidget(header);
    _resultsEmpty =
        new EmptyState(KitIcons::kFilterAltOff, QStringLiteral("No matching files found"),
                       QStringLiteral("Adjust your search keywords or metadata filters above."), true, view);
    layout->addWidget(_resultsEmpty);
    _filteredView = _addFilesView(layout, QStringLiteral("filtered_files_view"));
    return view;
}

FileCollectionView* FileExplorer::_addFilesView(QVBoxLayout* layout, const QString& name) {
    // Parented to the layout's widget so the view lives inside the browser or results view it is
    // added to; forwarding entryActivated lets both file views open entries through the explorer's
    // one signal.
    auto* files = new FileCollectionView(layout->parentWidget());
    files->setObjectName(name);
    connect(files, &FileCollectionView::entryActivated, this, &FileExplorer::entryActivated);
    layout->addWidget(files);
    return files;
}

// Call with each new state. While a filter is set, the title and count describe the filtered rows,
// e.g. 3 rows give "3 file(s)"; otherwise the count gives the current folder's folders and files,
// e.g. "2 folder(s), 5 file(s)".
void FileExplorer::setState(const DashboardState& s, const QList<FileEntry>& entries, const QList<int>& filteredRows) {
    const bool filterActive = s.isFilterActive();
    _title->setText(filterActive ? QStringLiteral("Filtered Search Results")
                                 : QStringLiteral("Organized Folder Explorer"));
    _count->setText(filterActive
                        ? QString::number(filteredRows.size()) + QStringLiteral(" file(s)")
                        : QStringLiteral("%1 folder(s), %2 file(s)").arg(s._folders.size()).arg(s._folderFiles.size()));
    // Any view mode other than "list" counts as grid, an empty one included; the lit button
    // follows that choice.
    const bool grid = s._viewMode != QLatin1String("list");
    _gridButton->setInk(grid ? Ink::Accent : Ink::Muted);
    _listButton->setInk(grid ? Ink::Muted : Ink::Accent);
    _breadcrumbs->setVisible(!filterActive);
    // The path is set even while the crumbs are hidden, so they are already current when the
    // filter is cleared.
    _breadcrumbs->setPath(s._currentPath);
    _browserView->setVisible(!filterActive);
    _resultsView->setVisible(filterActive);
    // Only the visible view is refreshed; the hidden one keeps what it last showed, except the
    // results view, which _showBrowser empties.
    if (filterActive) _showResults(s, entries, filteredRows, grid);
    else _showBrowser(s, grid);
}

void FileExplorer::_showResults(const DashboardState& s, const QList<FileEntry>& entries, const QList<int>& rows,
                                bool grid) {
    _resultsHeader->setText(QStringLiteral("Search & filter results (") + QString::number(rows.size()) +
                            QStringLiteral(" file(s))"));
    // With no rows the empty state replaces the view; the view still receives the empty row list
    // below.
    _resultsEmpty->setVisible(rows.isEmpty());
    _filteredView->setVisible(!rows.isEmpty());
    _filteredView->setMode(grid ? FileCollectionView::Mode::Grid : FileCollectionView::Mode::List);
    // Passes the merged list together with the row indexes, so the view shares the list instead of
    // copying the filtered entries.
    _filteredView->setEntries(entries, rows);
    // Marks the entries that matched only by their page text, worked out from the same entries and
    // rows.
    _filteredView->setTextMatches(s.textOnlyMatches(entries, rows));
}

void FileExplorer::_showBrowser(const DashboardState& s, bool grid) {
    // Drops the last search's entries and text marks from the hidden results view, so it holds
    // nothing while browsing.
    _filteredView->setEntries({});
    _filteredView->setTextMatches({});
    const bool loading = s._isFolderLoading;
    // Loading beats every other case: only the skeletons show. Otherwise each part shows only if
    // it has content: e.g. with no folders and 3 files, the folder heading and grid stay hidden
    // while the files heading and view show. The empty state appears only when both lists are
    // empty.
    const bool empty = s._folders.isEmpty() && s._folderFiles.isEmpty();
    _folderSkeletons->setVisible(loading);
    _folderEmpty->setVisible(!loading && empty);
    _foldersHeading->setVisible(!loading && !s._folders.isEmpty());
    _folderGrid->setVisible(!loading && !s._folders.isEmpty());
    _filesHeading->setVisible(!loading && !s._folderFiles.isEmpty());
    _folderFilesView->setVisible(!loading && !s._folderFiles.isEmpty());
    // setFolders resets the hover and moves the keyboard-current tile back to the first, so it is
    // called only when the folders really changed.
    if (_folderGrid->folders() != s._folders) _folderGrid->setFolders(s._folders);
    QList<FileEntry> folderEntries;
    folderEntries.reserve(s._folderFiles.size());
    // The folder's records are turned into entries anew on every call.
    for (const DocumentRecord& r : s._folderFiles) folderEntries.append(FileEntry::fromRecordAsSent(r));
    _folderFilesView->setMode(grid ? FileCollectionView::Mode::Grid : FileCollectionView::Mode::List);
    _folderFilesView->setEntries(std::move(folderEntries));
}

// These read back the texts currently shown.
QString FileExplorer::title() const { return _title->text(); }
QString FileExplorer::count() const { return _count->text(); }
QString FileExplorer::resultsHeaderText() const { return _resultsHeader->text(); }
