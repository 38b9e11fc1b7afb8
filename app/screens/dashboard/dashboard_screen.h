#pragma once

#include <QWidget>

// Workspace "Command Center" of the main shell (not built yet: shows a placeholder).
class DashboardScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(QWidget* parent = nullptr);
};
