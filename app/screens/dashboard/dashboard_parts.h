#pragma once

// The small pieces of the Command Center that the kit has no equivalent of. Everything
// else is the kit's (widgets/ui_kit.h): ThemedText, GlyphLabel, IconButton, RoundedPanel.

#include "widgets/ui_kit.h"

#include <QPushButton>

#include <initializer_list>

class SideOrBelowLayout;

// The colours of the Command Center's cards, for RoundedPanel: `surface` inside a
// `surfaceBorder` line.
namespace DashboardCard {
QColor fill();
QColor border();
} // namespace DashboardCard

// A glyph button of the Command Center: `glyph` at `pixelSize` in a square 16 px wider,
// `tip` its tooltip and accessible name.
IconButton* glyphButton(char16_t glyph, int pixelSize, Ink ink, const QString& tip, QWidget* parent);

// `lead` with the buttons of `bar` beside it while both fit whole (the buttons at the
// right), else the buttons in one line under it at the left, wrapping only where even
// that line is too narrow. `parent` takes the layout; without one it is added by hand.
SideOrBelowLayout* besideOrBelow(QWidget* parent, QWidget* lead, QWidget* bar, std::initializer_list<QWidget*> buttons,
                                 int gap);

// A centred icon over one or two lines of text (empty folder, no matching files): on a
// card when `framed`, else on the page's `background`.
class EmptyState final : public RoundedPanel {
    Q_OBJECT
public:
    EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent = nullptr);
};

// An outlined button whose border can be drawn in `primaryInk` (the open assistant toggle).
class AccentOutlineButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    void setAccent(bool accent);
    bool isAccent() const { return _accent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _accent = false;
};
