#pragma once

#include <QWidget>

class QPushButton;
class AccentOutlineButton;
class IconButton;

// The top of the Command Center's page: its title and subtitle, and the buttons beside
// them (or under them where both do not fit): the assistant toggle, the two exports and
// refresh.
class DashboardHeader final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardHeader(QWidget* parent = nullptr);
    // The toggle as "Close Assistant" while the docked assistant is open, else "AI Assistant".
    void setShowsAssistant(bool open);
    QPushButton* exportCsvButton() const { return _exportCsvButton; }
    QPushButton* exportSummaryButton() const { return _exportSummaryButton; }

Q_SIGNALS:
    void assistantToggled();
    void refreshRequested();

private:
    AccentOutlineButton* _assistantToggle = nullptr;
    QPushButton* _exportCsvButton = nullptr;
    QPushButton* _exportSummaryButton = nullptr;
    IconButton* _refreshButton = nullptr;
};
