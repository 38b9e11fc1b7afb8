/*
 * Free builders for widget shapes that recur across screens. Each one makes or configures widgets
 * parented to the caller's widget and returns the piece the caller still has to place or keep.
 * They share no state, so any of them can be called in any order.
 */
#include "widgets/kit_builders.h"

#include "theme/design_tokens.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

QLabel* roleLabel(const QString& text, TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    return label;
}

QVBoxLayout* titleBlock(const QString& title, const QString& objectName, const QString& subtitle, QWidget* parent) {
    // The block is made without a parent so the caller can nest it in another layout; the labels
    // are parented to `parent` directly.
    auto* block = columnLayout(nullptr, 4);
    QLabel* headline = roleLabel(title, TextRole::Headline, parent);
    headline->setObjectName(objectName);
    block->addWidget(headline);
    QLabel* line = roleLabel(subtitle, TextRole::BodyMedium, parent);
    line->setWordWrap(true);
    block->addWidget(line);
    return block;
}

QPushButton* addDialogActions(QBoxLayout* column, KitDialog* dialog, const QString& dismiss, const QString& dismissName,
                              QPushButton* main) {
    auto* row = new QHBoxLayout();
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    QPushButton* dismissButton = kitButton(dismiss, dismissName, ButtonKind::Text, dialog);
    // Only the dismiss button is wired here, to reject the dialog; `main` is just placed, and its
    // click is left to the caller.
    QObject::connect(dismissButton, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(dismissButton);
    if (main) {
        row->addWidget(main);
        // In the order they are seen, whichever was made first.
        QWidget::setTabOrder(dismissButton, main);
    }
    column->addLayout(row);
    return dismissButton;
}

RoundedPanel* glyphTile(char16_t glyph, int glyphSize, Ink ink, int side, qreal radius, QWidget* parent) {
    auto* tile = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                  [] { return DesignTokens::surfaceBorder; }, radius, parent);
    tile->setFixedSize(side, side);
    // A zero-spaced column centres the glyph inside the fixed square.
    columnLayout(tile, 0)->addWidget(new GlyphLabel(glyph, glyphSize, ink, tile), 0, Qt::AlignCenter);
    return tile;
}

void setUpRowList(QListView* view, QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
}

// Items are always taken from the front, so the last `keep` survive: five items with keep 1 leave
// only the fifth. For a spacer item widget() is null, and deleting null does nothing.
void deleteLayoutItems(QLayout* layout, int keep) {
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        delete item->widget();
        delete item;
    }
}
