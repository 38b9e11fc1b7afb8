#pragma once

#include "widgets/toned_button.h"
#include "widgets/ui_kit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// Small painted pieces of the triage screen. Colours are inks or design tokens read at
// every paint, so a theme switch shows at the next repaint with nothing reconnected.

// The screen's icon button: a 20 px glyph in a 32 px square with a hover fill of its ink;
// `tip` is its tooltip and accessible name.
IconButton* toolButton(char16_t glyph, const QString& tip, Ink ink, QWidget* parent);

// A text field with an icon at its start and, optionally, an icon button at its end
// (both painted in token colours).
class GlyphLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    GlyphLineEdit(char16_t leadingGlyph, QWidget* parent = nullptr);
    // Places `button` inside the field's end; hiding it gives the room back to the text.
    void setTrailingButton(IconButton* button);
    IconButton* trailingButton() const { return _trailing; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();
    GlyphLabel* _leading;
    IconButton* _trailing = nullptr;
};

// Lays its children out in a right-aligned row that wraps onto further rows when narrow.
class WrapRow final : public QWidget {
    Q_OBJECT
public:
    explicit WrapRow(int spacing = 8, QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int _place(int width, bool apply) const;
    int _spacing;
    QList<QWidget*> _items;
};

// Two pages side by side of which one fills the view; switching slides between them.
// Horizontal wheel or trackpad swipes that no page used switch pages too.
class TwoPagePager final : public QWidget {
    Q_OBJECT
public:
    explicit TwoPagePager(QWidget* parent = nullptr);
    // Takes the two pages (reparented into the pager).
    void setPages(QWidget* first, QWidget* second);
    int currentPage() const { return _page; }
    void setCurrentPage(int page, bool animated = true);

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _place();
    QWidget* _pages[2] = {nullptr, nullptr};
    int _page = 0;
    qreal _offset = 0; // 0 shows the first page, 1 the second
    qreal _wheelX = 0;
    QVariantAnimation* _slide = nullptr;
};
