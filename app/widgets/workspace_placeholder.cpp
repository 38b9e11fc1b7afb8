/*
 * Builds a widget that shows the given title in a heading font above one fixed note line, stacked
 * top down inside 32-pixel margins. The trailing stretch keeps both lines at the top when the
 * widget is taller than they need.
 */
#include "widgets/workspace_placeholder.h"

#include "theme/app_theme.h"
#include "theme/fonts.h"

#include <QLabel>
#include <QVBoxLayout>

WorkspacePlaceholder::WorkspacePlaceholder(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workspace_placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("workspace_title"));
    _title->setFont(AppFonts::heading(24));
    AppTheme::setInk(_title, Ink::Primary);
    _note = new QLabel(QStringLiteral("This workspace is not built yet."), this);
    _note->setObjectName(QStringLiteral("workspace_note"));
    _note->setFont(AppFonts::body(13));
    AppTheme::setInk(_note, Ink::Secondary);
    layout->addWidget(_title);
    layout->addWidget(_note);
    layout->addStretch(1);
}
