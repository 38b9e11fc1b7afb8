/*
 * Builds a status line's dot and elided text into a new row, and later recolours the dot and
 * replaces the text in one call.
 */
#include "widgets/status_line.h"

#include "widgets/chat_views.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>

StatusLine StatusLine::make(const QFont& font, int spacing, const QString& name, QWidget* parent) {
    StatusLine line;
    line.row = new QHBoxLayout();
    line.row->setSpacing(spacing);
    // The dot starts in the success ink until set() gives it another.
    line.dot = new ColorDot(6, Ink::Success, parent);
    line.dot->setObjectName(name + QStringLiteral("_dot"));
    line.text = new ThemedText({}, font, Ink::Secondary, ThemedText::Mode::Elide, parent);
    line.text->setObjectName(name);
    line.row->addWidget(line.dot, 0, Qt::AlignVCenter);
    line.row->addWidget(line.text, 1);
    return line;
}

void StatusLine::set(const QString& status, Ink ink) const {
    dot->setInk(ink);
    text->setText(status);
}
