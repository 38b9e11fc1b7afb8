#include "main_shell.h"

#include <QLabel>
#include <QVBoxLayout>

MainShell::MainShell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main_shell"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Command Center"), this), 0, Qt::AlignCenter);
}
