#pragma once

// The Command Center's two exports: the plain-text progress report (to the clipboard)
// and the metadata CSV (from the backend to a file the user picks, or to the clipboard
// when no file is picked). The report text is built by plain functions, so tests
// compare it byte for byte.

#include "screens/dashboard/dashboard_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>

class QAbstractButton;

namespace DashboardReport {
// "2026-12-15 15:33:31.123456": local date and time, milliseconds, then microseconds
// unless they are zero ("2026-12-15 15:33:31.120").
QString timestampText(std::chrono::system_clock::time_point when);
// The whole report, every line ending in a line feed.
QString progressReportText(const DashboardState& state, const QString& generatedAt);
} // namespace DashboardReport

class DashboardExports final : public QObject {
    Q_OBJECT
public:
    // `screen` anchors the notices and the save dialog; `state` is read when a report is
    // made; `csvButton` is disabled while a CSV export runs.
    DashboardExports(QWidget* screen, const DashboardState& state, QAbstractButton* csvButton);

    void _exportProgressReport();
    QCoro::Task<> _exportCsvMetadata();
    bool isExportingCsv() const { return _isExportingCsv; }

private:
    void _setExportingCsv(bool busy);

    QWidget* _screen;
    const DashboardState& _state;
    QAbstractButton* _csvButton;
    bool _isExportingCsv = false;
};
