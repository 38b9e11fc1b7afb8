/*
 * Shows the Dropzone workspace as one placeholder that fills the screen with no margins.
 */
#include "screens/dropzone_screen.h"

#include "widgets/workspace_placeholder.h"

#include <QVBoxLayout>

DropzoneScreen::DropzoneScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropzone_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkspacePlaceholder(QStringLiteral("The Dropzone"), this));
}
