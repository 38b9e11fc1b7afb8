#pragma once

// Builders for the shapes the screens make again and again: a label in a text role, a
// button in a kind with its glyph, a column or row layout, a screen's title block, a
// glyph on a raised tile and a list view whose delegate paints the rows.

#include "theme/app_theme.h"

#include <QMargins>
#include <QString>

class QAbstractItemModel;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;
class QWidget;
class RoundedPanel;

// A label of `text` in the text role `role`.
QLabel* roleLabel(const QString& text, TextRole role, QWidget* parent);

// A push button in `kind`, named `objectName`; when `glyph` is not 0 its icon is that
// glyph in `ink`, `iconSize` pixels.
QPushButton* kitButton(const QString& text, const QString& objectName, ButtonKind kind, QWidget* parent,
                       char16_t glyph = 0, Ink ink = Ink::Primary, int iconSize = 16);

// A column or row laid on `owner` (nullptr: one to nest in another layout) with `spacing`
// between its items and `margins` around them.
QVBoxLayout* columnLayout(QWidget* owner, int spacing, const QMargins& margins = {});
QHBoxLayout* rowLayout(QWidget* owner, int spacing, const QMargins& margins = {});

// A screen's title block, to nest in its header: `title` as the headline, named
// `objectName`, over `subtitle` in body text, wrapped.
QVBoxLayout* titleBlock(const QString& title, const QString& objectName, const QString& subtitle, QWidget* parent);

// A square tile of `side` pixels, surfaceRaised inside a surfaceBorder line with corners
// of `radius`, and `glyph` (`glyphSize` pixels, in `ink`) in its centre.
RoundedPanel* glyphTile(char16_t glyph, int glyphSize, Ink ink, int side, qreal radius, QWidget* parent);

// A view of `model` for a long list whose rows all have one height (only the visible ones
// are laid out) and are painted by the caller's delegate over the panel behind: no frame,
// no selection, no fill of its own, scrolled by the pixel and never sideways.
QListView* paintedListView(QAbstractItemModel* model, QWidget* parent);
