#include "screens/dashboard/dashboard_screen.h"

#include "widgets/workspace_placeholder.h"

#include <QVBoxLayout>

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkspacePlaceholder(QStringLiteral("Command Center"), this));
}
