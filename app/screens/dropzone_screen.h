#pragma once

#include <QWidget>

// Workspace "The Dropzone" of the main shell (not built yet: shows a placeholder).
class DropzoneScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DropzoneScreen(QWidget* parent = nullptr);
};
