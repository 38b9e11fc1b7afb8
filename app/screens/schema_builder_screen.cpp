/*
 * Fills the screen with a workspace placeholder titled "Schema Settings", placed in a vertical
 * layout with zero margins so it reaches every edge.
 */
#include "screens/schema_builder_screen.h"

#include "widgets/workspace_placeholder.h"

#include <QVBoxLayout>

SchemaBuilderScreen::SchemaBuilderScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("schema_builder_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkspacePlaceholder(QStringLiteral("Schema Settings"), this));
}
