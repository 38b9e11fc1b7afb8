#pragma once

#include "theme/app_theme.h"

#include <QString>

class ColorDot;
class QFont;
class QHBoxLayout;
class QWidget;
class ThemedText;

// A status line of the assistants: a 6-pixel dot in the status's ink before one line of
// text in the secondary ink.
struct StatusLine {
    ColorDot* dot = nullptr;
    ThemedText* text = nullptr;
    QHBoxLayout* row = nullptr; // holds both; the owner adds it to its layout

    // The dot and the text (in `font`) `spacing` apart, named `name` + "_dot" and `name`.
    static StatusLine make(const QFont& font, int spacing, const QString& name, QWidget* parent);
    void set(const QString& status, Ink ink) const;
};
