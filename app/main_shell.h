#pragma once

#include <QWidget>

// Route "/app": sidebar and the five workspaces (placeholder until the shell lands).
class MainShell final : public QWidget {
    Q_OBJECT
public:
    explicit MainShell(QWidget* parent = nullptr);
};
