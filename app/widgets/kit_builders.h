#pragma once

// Builders for the set-up views repeat: a themed button, a dialog's column and its row of
// actions, a glyph on a rounded tile, a long list of painted rows, emptying a layout.

#include "theme/app_theme.h"

#include <QString>

class KitDialog;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QBoxLayout;
class QLayout;
class QListView;
class QPushButton;
class QVBoxLayout;
class QWidget;
class RoundedPanel;

// A push button of `kind` named `objectName`.
QPushButton* kitButton(const QString& text, const QString& objectName, ButtonKind kind, QWidget* parent);

// Names `dialog`, gives it its window title, makes it modal and lays it out in a column
// with the kit's dialog margins and `spacing` between the rows.
QVBoxLayout* dialogColumn(KitDialog* dialog, const QString& objectName, const QString& windowTitle, int spacing);

// The row of actions at the bottom right of a dialog's `column`: a text button `dismiss`
// named `dismissName` that rejects `dialog`, then `main` (none when null), in this order
// for the keyboard too. Returns the dismiss button.
QPushButton* addDialogActions(QBoxLayout* column, KitDialog* dialog, const QString& dismiss, const QString& dismissName,
                              QPushButton* main);

// A `side`-square tile on `surfaceRaised` inside a `surfaceBorder` line, with `glyph`
// (`glyphSize` px, `ink`) in its middle: the head of an empty or welcome state.
RoundedPanel* glyphTile(char16_t glyph, int glyphSize, Ink ink, int side, qreal radius, QWidget* parent);

// Sets `view` up as a long list of painted rows of one height (it lays out only the rows
// in sight): `model` drawn by `delegate`, no frame, no selection, scrolled by the pixel,
// no horizontal scroll bar, on what lies behind it.
void setUpRowList(QListView* view, QAbstractItemModel* model, QAbstractItemDelegate* delegate);

// Deletes the items of `layout` and the widgets in them, all but the last `keep` items (a
// closing stretch, say).
void deleteLayoutItems(QLayout* layout, int keep = 0);
