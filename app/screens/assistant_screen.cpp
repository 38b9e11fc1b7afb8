/*
 * Builds the AI Assistant workspace as a margin-free vertical layout holding only a placeholder
 * titled "AI Assistant".
 */
#include "screens/assistant_screen.h"

#include "widgets/workspace_placeholder.h"

#include <QVBoxLayout>

AssistantScreen::AssistantScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistant_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkspacePlaceholder(QStringLiteral("AI Assistant"), this));
}
