#pragma once

#include <QWidget>

// Workspace "Triage Queue" of the main shell (not built yet: shows a placeholder).
class TriageQueueScreen final : public QWidget {
    Q_OBJECT
public:
    explicit TriageQueueScreen(QWidget* parent = nullptr);
};
