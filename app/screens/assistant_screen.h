#pragma once

#include <QWidget>

// Workspace "AI Assistant" of the main shell (not built yet: shows a placeholder).
class AssistantScreen final : public QWidget {
    Q_OBJECT
public:
    explicit AssistantScreen(QWidget* parent = nullptr);
};
