#include "screens/triage_queue/triage_queue_screen.h"

#include "widgets/workspace_placeholder.h"

#include <QVBoxLayout>

TriageQueueScreen::TriageQueueScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("triage_queue_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkspacePlaceholder(QStringLiteral("Triage Queue"), this));
}
