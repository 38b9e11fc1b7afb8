#pragma once

class QWidget;

// Command Center views for the screenshot tool, fed through the screen's state (no
// backend): placeholders, the error view, and the main view in grid and list form,
// with and without a filter.
namespace DashboardViews {
QWidget* loading();
QWidget* error();
QWidget* main(bool list, bool filtered);
QWidget* emptyResults();
// The watcher panel in one pipeline state: "idle", "queued", "scanning", "processing",
// "routed" or "paused".
QWidget* watcherPanel(const char* state);
// The routing preview: "list", "empty", "error" or "loading".
QWidget* dryRun(const char* state);
// The monitored directory dialog with a folder filled in.
QWidget* directoryDialog();
// The whole screen with the watcher processing and the log console open.
QWidget* live();
// Document details of a filed document, of one without path or id, the delete
// confirmation, the re-process progress card, and the report notice on the dashboard.
QWidget* detailsDialog();
QWidget* detailsDialogManualReview();
QWidget* deleteConfirm();
QWidget* reprocessProgress();
QWidget* reportNotice();
} // namespace DashboardViews
