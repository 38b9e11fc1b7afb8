#pragma once

#include "widgets/toned_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// Small painted pieces of the triage screen. Colours are design-token addresses read at
// every paint, so a theme switch shows at the next repaint with nothing reconnected.
namespace TriageIcons {
inline constexpr char16_t kDescription = 0xe873;
inline constexpr char16_t kSearch = 0xe8b6;
inline constexpr char16_t kClose = 0xe5cd;
inline constexpr char16_t kRefresh = 0xe5d5;
inline constexpr char16_t kRateReview = 0xe560;
inline constexpr char16_t kVerified = 0xe8e8;
inline constexpr char16_t kShare = 0xe80d;
inline constexpr char16_t kAdd = 0xe145;
inline constexpr char16_t kRemove = 0xe15d; // remove_circle_outline
inline constexpr char16_t kDelete = 0xe872;
inline constexpr char16_t kCheck = 0xe5ca;
inline constexpr char16_t kArrowBack = 0xe5c4;
inline constexpr char16_t kChevronLeft = 0xe5cb;
inline constexpr char16_t kChevronRight = 0xe5cc;
inline constexpr char16_t kZoomIn = 0xe8ff;
inline constexpr char16_t kZoomOut = 0xe900;
inline constexpr char16_t kFitWidth = 0xe8d4; // swap_horiz
inline constexpr char16_t kBrokenDoc = 0xe001; // error_outline
} // namespace TriageIcons

// One line or a wrapped paragraph in a token colour.
class TriageText final : public QWidget {
    Q_OBJECT
public:
    TriageText(const QString& text, const QFont& font, const QColor* colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return _text; }
    void setColour(const QColor* colour);
    // Wrapped text grows in height; an unwrapped line is cut with an ellipsis.
    void setWrap(bool wrap);
    void setAlignment(Qt::Alignment alignment);
    bool hasHeightForWidth() const override { return _wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    const QColor* _colour;
    bool _wrap = false;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A glyph of the icon font in a token colour.
class TriageGlyph final : public QWidget {
    Q_OBJECT
public:
    TriageGlyph(char16_t glyph, int pixelSize, const QColor* colour, QWidget* parent = nullptr);
    void setColour(const QColor* colour);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _glyph;
    int _size;
    const QColor* _colour;
};

// A round icon button whose glyph is painted in a token colour (hover and focus shown).
class TriageGlyphButton final : public QToolButton {
    Q_OBJECT
public:
    TriageGlyphButton(char16_t glyph, const QString& toolTip, const QColor* colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _glyph;
    const QColor* _colour;
};

// A text field with an icon at its start and, optionally, an icon button at its end
// (both painted in token colours).
class GlyphLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    GlyphLineEdit(char16_t leadingGlyph, QWidget* parent = nullptr);
    // Places `button` inside the field's end; hiding it gives the room back to the text.
    void setTrailingButton(TriageGlyphButton* button);
    TriageGlyphButton* trailingButton() const { return _trailing; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();
    TriageGlyph* _leading;
    TriageGlyphButton* _trailing = nullptr;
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
