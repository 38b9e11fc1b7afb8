#pragma once

#include "screens/dashboard/dashboard_controller.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedLayout;
class Breadcrumbs;
class CategoryBar;
class DashboardHeader;
class DashboardAssistantPanel;
class DashboardExports;
class DocumentActions;
class FileCollectionView;
class FileExplorer;
class FilterToolbar;
class FolderGrid;
class ProgressBanner;
class StatCardsRow;
class SystemLogsConsole;
class ThemedText;
class WatcherPanel;

// The Command Center, first workspace of the main shell: archive metrics, the merged
// list of archived and waiting files with search and filters, the folder explorer,
// and the places where the watcher panel, the log console and the docked assistant sit.
//
// Built like the other screens: the state and its rules are DashboardState (plain,
// testable), the loads, the live stream and the actions are DashboardController, and
// this class is the view: it lays out the parts and redraws them from the state when the
// controller says it changed. Other dashboard pieces plug in here:
//   - document details, delete, re-process: `_showDetailsDialog`;
//   - reports and exports: the "Export CSV" / "Export Summary" header buttons;
//   - docked assistant panel: `assistantPanel()` in `assistantSlot()`, the column at the right.
class DashboardScreen final : public QWidget {
    Q_OBJECT
public:
    // `loadOnStart` false builds the screen without touching the backend (previews).
    explicit DashboardScreen(QWidget* parent = nullptr, bool loadOnStart = true);
    ~DashboardScreen() override;

    DashboardController* controller() const { return _controller; }
    DashboardState& state() { return _controller->state(); }
    const DashboardState& state() const { return _controller->state(); }

    // Refreshes every part from the state: the filter runs once here, the merge and the
    // filter choices only when the records changed; parts whose values did not change
    // are left alone.
    void _rebuild();
    // Refreshes what the watcher fields and the log feed (watcher panel, pipeline,
    // banner, log console) without touching the file views.
    void _rebuildLive();

    // The watcher panel's dialogs: the routing preview and the monitored folder.
    void _showDryRunDialog();
    QCoro::Task<> _showDirectoryDialog();

    void toggleAssistant();
    // Below this width the docked assistant and the page do not both fit: the assistant gives
    // way (collapses to its button) instead of covering the page's actions.
    static constexpr int kDockedAssistantMinWidth = 1040;
    // Opens the details of a document (not for entries still in the inbox).
    void _showDetailsDialog(const FileEntry& entry);

    // The top-level form shown now: "loading", "error" or "main".
    QString currentForm() const;
    // What the last rebuild derived.
    const QList<FileEntry>& lastEntries() const { return _entries; }
    // Indexes into lastEntries() of the entries the filters let through.
    const QList<int>& lastFilteredRows() const { return _filteredRows; }

    // Parts, for tests and the pieces that plug in.
    FilterToolbar* filterToolbar() const { return _toolbar; }
    CategoryBar* categoryBar() const { return _categoryBar; }
    StatCardsRow* statCards() const { return _statCards; }
    ProgressBanner* progressBanner() const { return _banner; }
    FileExplorer* explorer() const { return _explorer; }
    Breadcrumbs* breadcrumbs() const;
    FolderGrid* folderGrid() const;
    FileCollectionView* folderFilesView() const;
    FileCollectionView* filteredView() const;
    SystemLogsConsole* logConsole() const { return _logConsole; }
    WatcherPanel* watcherPanel() const { return _watcherPanel; }
    QWidget* assistantSlot() const { return _assistant.column; }
    // The docked assistant while it is open, else nullptr.
    DashboardAssistantPanel* assistantPanel() const { return _assistant.panel; }
    QScrollArea* page() const { return _page; }
    bool assistantFillsScreen() const { return _assistant.alone; }
    DocumentActions* documentActions() const { return _documentActions; }
    DashboardExports* exports() const { return _exports; }
    QString explorerTitle() const;
    QString explorerCount() const;
    QString filteredHeaderText() const;
    QString errorText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    // A document was opened (row, card or keyboard); the details dialog answers it.
    void detailsRequested(const FileEntry& entry);

private:
    QWidget* _buildLoadingView();
    QWidget* _buildErrorView();
    QWidget* _buildMainView();
    QWidget* _buildAssistantColumn();
    void _applyAssistantToggle();
    // The assistant opened where the page cannot stand whole beside it: it fills the screen
    // in the page's place (until closed or the screen is wide again), so nothing is cut.
    void _fitAssistant();
    void _rebuildMain();

    DashboardController* _controller;
    MergedFiles _merged;
    FilterMemo _filterMemo;
    QList<FileEntry> _entries;
    QList<int> _filteredRows;

    // The top-level forms, in the order of Form.
    enum Form { Loading, Error, Main };
    QStackedLayout* _forms = nullptr;
    ThemedText* _errorMessageText = nullptr;

    QScrollArea* _page = nullptr;
    DashboardHeader* _header = nullptr;
    WatcherPanel* _watcherPanel = nullptr;
    ProgressBanner* _banner = nullptr;
    StatCardsRow* _statCards = nullptr;
    CategoryBar* _categoryBar = nullptr;
    FilterToolbar* _toolbar = nullptr;
    FileExplorer* _explorer = nullptr;

    SystemLogsConsole* _logConsole = nullptr;
    // The docked assistant: the column it opens in, the panel while it is open, whether the
    // column shows (as the toggle last said) and whether the panel fills the screen.
    struct DockedAssistant {
        QWidget* column = nullptr;
        DashboardAssistantPanel* panel = nullptr;
        bool shown = false;
        bool alone = false;
    } _assistant;

    DocumentActions* _documentActions = nullptr;
    DashboardExports* _exports = nullptr;
};
