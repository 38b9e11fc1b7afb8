#include "widgets/workspace_placeholder.h"

#include "main.h"
#include "theme/design_tokens.h"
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
    _note = new QLabel(QStringLiteral("This workspace is not built yet."), this);
    _note->setObjectName(QStringLiteral("workspace_note"));
    _note->setFont(AppFonts::body(13));
    layout->addWidget(_title);
    layout->addWidget(_note);
    layout->addStretch(1);
    _applyColors();
    connect(&themeModeNotifier(), &ObservableBase::changed, this, &WorkspacePlaceholder::_applyColors);
}

void WorkspacePlaceholder::_applyColors() {
    QPalette title = _title->palette();
    title.setColor(QPalette::WindowText, DesignTokens::textPrimary);
    _title->setPalette(title);
    QPalette note = _note->palette();
    note.setColor(QPalette::WindowText, DesignTokens::textSecondary);
    _note->setPalette(note);
}
