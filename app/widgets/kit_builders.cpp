#include "widgets/kit_builders.h"

#include "theme/design_tokens.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton* kitButton(const QString& text, const QString& objectName, ButtonKind kind, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    AppTheme::setButtonKind(button, kind);
    return button;
}

QVBoxLayout* dialogColumn(KitDialog* dialog, const QString& objectName, const QString& windowTitle, int spacing) {
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(windowTitle);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(spacing);
    return column;
}

QPushButton* addDialogActions(QBoxLayout* column, KitDialog* dialog, const QString& dismiss, const QString& dismissName,
                              QPushButton* main) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* dismissButton = kitButton(dismiss, dismissName, ButtonKind::Text, dialog);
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
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlyphLabel(glyph, glyphSize, ink, tile), 0, Qt::AlignCenter);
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

void deleteLayoutItems(QLayout* layout, int keep) {
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        delete item->widget();
        delete item;
    }
}
