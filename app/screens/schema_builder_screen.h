#pragma once

#include <QWidget>

// Workspace "Schema Settings" of the main shell (not built yet: shows a placeholder).
class SchemaBuilderScreen final : public QWidget {
    Q_OBJECT
public:
    explicit SchemaBuilderScreen(QWidget* parent = nullptr);
};
