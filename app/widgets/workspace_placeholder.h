#pragma once

#include <QWidget>

class QLabel;

// Stand-in body for a workspace whose screen is not built yet: its title and one honest line.
class WorkspacePlaceholder final : public QWidget {
    Q_OBJECT
public:
    WorkspacePlaceholder(const QString& title, QWidget* parent = nullptr);

private:
    QLabel* _title = nullptr;
    QLabel* _note = nullptr;
};
