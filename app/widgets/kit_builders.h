#pragma once

// Builders for shapes the screens make again and again, beside the basic ones in ui_kit.h
// (kitLabel, columnLayout / rowLayout, kitButton): a label in a text role, a screen's title
// block, a dialog's row of actions, a glyph on a raised tile, a long list of painted rows,
// emptying a layout.

#include "theme/app_theme.h"

#include <QString>

class KitDialog;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QBoxLayout;
class QLabel;
class QLayout;
class QListView;
class QPushButton;
class QVBoxLayout;
class QWidget;
class RoundedPanel;

// A label of `text` in the text role `role`.
QLabel* roleLabel(const QString& text, TextRole role, QWidget* parent);

// A screen's title block, to nest in its header: `title` as the headline, named
// `objectName`, over `subtitle` in body text, wrapped.
QVBoxLayout* titleBlock(const QString& title, const QString& objectName, const QString& subtitle, QWidget* parent);

// The row of actions at the bottom right of a dialog's `column`: a text button `dismiss`
// named `dismissName` that rejects `dialog`, then `main` (none when null), in this order
// for the keyboard too. Returns the dismiss button.
QPushButton* addDialogActions(QBoxLayout* column, KitDialog* dialog, const QString& dismiss, const QString& dismissName,
                              QPushButton* main);

// A `side`-square tile on `surfaceRaised` inside a `surfaceBorder` line with corners of
// `radius`, with `glyph` (`glyphSize` px, `ink`) in its middle: the head of an empty or
// welcome state.
RoundedPanel* glyphTile(char16_t glyph, int glyphSize, Ink ink, int side, qreal radius, QWidget* parent);

// Sets `view` up as a long list of painted rows of one height (it lays out only the rows
// in sight): `model` drawn by `delegate`, no frame, no selection, scrolled by the pixel,
// no horizontal scroll bar, on what lies behind it.
void setUpRowList(QListView* view, QAbstractItemModel* model, QAbstractItemDelegate* delegate);

// Deletes the items of `layout` and the widgets in them, all but the last `keep` items (a
// closing stretch, say).
void deleteLayoutItems(QLayout* layout, int keep = 0);
