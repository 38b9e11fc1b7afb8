#include "widgets/kit_builders.h"

#include "theme/design_tokens.h"
#include "widgets/kit_icons.h"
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

QPushButton* kitButton(const QString& text, const QString& objectName, ButtonKind kind, QWidget* parent, char16_t glyph,
                       Ink ink, int iconSize) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    AppTheme::setButtonKind(button, kind);
    if (glyph != 0) button->setIcon(KitIcons::icon(glyph, ink, iconSize));
    return button;
}

namespace {
template <typename Layout>
Layout* laidOut(Layout* layout, int spacing, const QMargins& margins) {
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

QVBoxLayout* columnLayout(QWidget* owner, int spacing, const QMargins& margins) {
    return laidOut(new QVBoxLayout(owner), spacing, margins);
}

QHBoxLayout* rowLayout(QWidget* owner, int spacing, const QMargins& margins) {
    return laidOut(new QHBoxLayout(owner), spacing, margins);
}

QVBoxLayout* titleBlock(const QString& title, const QString& objectName, const QString& subtitle, QWidget* parent) {
    auto* block = columnLayout(nullptr, 4);
    QLabel* headline = roleLabel(title, TextRole::Headline, parent);
    headline->setObjectName(objectName);
    block->addWidget(headline);
    QLabel* line = roleLabel(subtitle, TextRole::BodyMedium, parent);
    line->setWordWrap(true);
    block->addWidget(line);
    return block;
}

RoundedPanel* glyphTile(char16_t glyph, int glyphSize, Ink ink, int side, qreal radius, QWidget* parent) {
    auto* tile = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                  [] { return DesignTokens::surfaceBorder; }, radius, parent);
    tile->setFixedSize(side, side);
    columnLayout(tile, 0)->addWidget(new GlyphLabel(glyph, glyphSize, ink, tile), 0, Qt::AlignCenter);
    return tile;
}

QListView* paintedListView(QAbstractItemModel* model, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    return view;
}
