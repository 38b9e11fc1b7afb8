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
} // namespace DashboardViews
