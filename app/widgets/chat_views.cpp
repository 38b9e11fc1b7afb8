/*
 * Builds the conversation views: ChatList stacks ChatBubble widgets in a scroll area above a
 * trailing stretch. Each bubble pairs a caption row with a rounded panel that holds a ChatTextView
 * and, for answers with citations, a flow of ChipButton chips. Citation and copy clicks go out as
 * signals from each bubble, and ChatList forwards them unchanged. ChatTextView measures its text
 * on a cloned document, so layouts can ask height-for-width without laying out the shown document.
 * ChatInputBar holds the question field and the send button. While loading, it swaps the button
 * for a spinner, and when loading ends it gives focus back to the field.
 */
#include "widgets/chat_views.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"
#include "widgets/vellumar_mark.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using nlohmann::ordered_json;

// ---- ChipButton -------------------------------------------------------------------------

ChipButton::ChipButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), _look(std::move(look)) {
    setText(text);
    setFont(_look.font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(_look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The label's advance plus one pixel, capped at maxTextWidth; a 400 px label with the default
    // cap of 320 asks for 320, and paintEvent elides the rest.
    const int textWidth = std::min(fm.horizontalAdvance(text()) + 1, _look.maxTextWidth);
    // The glyph square plus a 6 px gap, the same amount paintEvent advances x by before drawing
    // the text.
    const int iconPart = _look.icon ? _look.iconSize + 6 : 0;
    // The taller of one text line and the icon, plus padding above and below; a font height of 16,
    // iconSize 14 and paddingV 6 give 28.
    const int height = std::max(fm.height(), _look.iconSize) + 2 * _look.paddingV;
    return {2 * _look.paddingH + iconPart + textWidth, height};
}

QSize ChipButton::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // Lets a chip shrink to its padding, one icon square and 40 px of text (2*10+14+40 = 74 with
    // the defaults), and the label is then elided. iconSize counts here even without an icon.
    return {std::min(hint.width(), 2 * _look.paddingH + _look.iconSize + 40), hint.height()};
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the border is not cut off at the
    // widget's edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border =
        _hover || isDown() ? AppTheme::withAlpha(DesignTokens::primaryInk, 0.5) : DesignTokens::surfaceBorder;
    p.setPen(QPen(border, 1));
    // fill is called on every paint, so a theme switch shows on the next repaint. It must be set
    // before the chip is painted.
    p.setBrush(_look.fill());
    p.drawRoundedRect(box, _look.radius, _look.radius);
    paintFocusRing(p, this, _look.radius);

    int x = _look.paddingH;
    if (_look.icon) {
        p.setFont(AppFonts::icons(_look.iconSize));
        p.setPen(AppTheme::ink(_look.iconInk));
        // The icon is one character of the icon font, centred in an iconSize square that is
        // centred vertically.
        p.drawText(QRect(x, (height() - _look.iconSize) / 2, _look.iconSize, _look.iconSize), Qt::AlignCenter,
                   QString(QChar(_look.icon)));
        x += _look.iconSize + 6;
    }
    p.setFont(font());
    p.setPen(AppTheme::ink(_look.textInk));
    // Runs from after the icon to the right padding. The elision below uses this width, so a chip
    // narrowed by its layout still ends in an ellipsis instead of overflowing.
    const QRect textRect(x, 0, width() - x - _look.paddingH, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void ChipButton::enterEvent(QEnterEvent* event) {
    // Hover only changes the border colour; update() schedules the repaint that shows it.
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChipButton::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- ChatTextView -----------------------------------------------------------------------

ChatTextView::ChatTextView(const QString& text, const QFont& font, qreal lineHeight, int maxWidth, QWidget* parent)
    : QTextEdit(parent), _maxWidth(maxWidth) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    // heightForWidth makes the view as tall as its whole text, so it never has anything of its own
    // to scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selecting with the mouse needs no tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFont(font);
    document()->setDefaultFont(font);
    // With no document margin, the measured size is exactly the text's size.
    document()->setDocumentMargin(0);
    setPlainText(text);
    // Merged after setPlainText, which replaces every block, and before the clone below, so the
    // measuring copy carries the same line height; a lineHeight of 1.5 becomes 150% proportional
    // height.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineHeight * 100.0, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
    // Measured on a copy: the shown document is laid out lazily, only as far as is visible.
    _measure = document()->clone(this);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width set, layouts call heightForWidth for each width they try, so bubble
    // height follows wrapping.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ChatTextView::heightForWidth(int width) const {
    // A one-entry cache: layout passes often ask for the same width repeatedly, and only a new
    // width lays out the measuring copy again.
    if (width == _cachedWidth) return _cachedHeight;
    _measure->setTextWidth(width);
    _cachedWidth = width;
    // Rounded up so a fractional height such as 57.3 becomes 58 and the last line is not clipped.
    _cachedHeight = int(std::ceil(_measure->size().height()));
    return _cachedHeight;
}

QSize ChatTextView::sizeHint() const {
    // The ideal width is computed once, lazily. Wrapping at maxWidth and taking idealWidth gives
    // the widest laid-out line, so "Hi" asks for a few pixels while a long paragraph gets
    // maxWidth. The height cache is reset because the measuring copy's text width was just
    // changed.
    if (_idealWidth < 0) {
        _measure->setTextWidth(_maxWidth);
        _idealWidth = int(std::ceil(_measure->idealWidth())) + 1;
        _cachedWidth = -1;
    }
    const int width = std::min(_idealWidth, _maxWidth);
    return {width, heightForWidth(width)};
}

QSize ChatTextView::minimumSizeHint() const {
    // At most 60 px wide, and one line of the font tall, whatever the text.
    return {std::min(sizeHint().width(), 60), QFontMetrics(font()).height()};
}

void ChatTextView::setWrapAnywhere() {
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The measuring copy must wrap like the shown document, or the heights it reports would not
    // match what is drawn. Both caches are cleared because wrapping changes the widest line and
    // every height, and updateGeometry makes the layout ask again.
    _measure->setDefaultTextOption(document()->defaultTextOption());
    _cachedWidth = -1;
    _idealWidth = -1;
    updateGeometry();
}

// An ignored wheel event goes on to the parent widgets, so the enclosing ChatList scroll area
// receives it.
void ChatTextView::wheelEvent(QWheelEvent* event) {
    // Never scrolls itself: the conversation list scrolls.
    event->ignore();
}

// ---- ChatLook, ChatBubble ---------------------------------------------------------------

ChatLook ChatLook::workspace() { return {}; }

// Compared with workspace(), which keeps the member defaults, the panel uses smaller type and
// padding, no copy button, 12 px list margins and a 200 ms scroll.
ChatLook ChatLook::panel() {
    ChatLook look;
    look.bubbleMaxWidth = 10000; // as wide as the panel allows
    look.bubblePadding = 12;
    look.bubbleRadius = 8;
    look.textSize = 13;
    look.lineHeight = 1.4;
    look.captionSize = 11;
    look.markSize = 14;
    look.sourcesCaptionSize = 11;
    look.chipTextSize = 11;
    look.chipRadius = 4;
    look.chipSpacing = 6;
    look.chipFallbackName = QStringLiteral("Doc");
    look.copyAction = false;
    look.listMargin = 12;
    look.scrollMs = 200;
    return look;
}

ChatBubble::ChatBubble(const ChatMessage& message, const ChatLook& look, QWidget* parent)
    : QWidget(parent), _message(message) {
    // Separate object names for questions and answers, so each role can be looked up on its own.
    setObjectName(message.isUser ? QStringLiteral("question_bubble") : QStringLiteral("answer_bubble"));
    auto* column = columnLayout(this, 6);

    auto* caption = new QHBoxLayout();
    caption->setSpacing(6);
    const QFont captionFont = AppFonts::body(look.captionSize, QFont::Medium);
    // A leading stretch pushes a question's caption to the right; an answer's caption sits at the
    // left with the stretch after it.
    if (message.isUser) {
        caption->addStretch(1);
        auto* person = new GlyphLabel(KitIcons::kPerson, look.captionSize + 4, this);
        person->setInk(Ink::Secondary);
        caption->addWidget(person);
        caption->addWidget(
            new ThemedText(QStringLiteral("You"), captionFont, Ink::Secondary, ThemedText::Mode::Elide, this));
    } else {
        caption->addWidget(new VellumarMark(look.markSize, this));
        caption->addWidget(
            new ThemedText(QStringLiteral("Vellumar AI"), captionFont, Ink::Secondary, ThemedText::Mode::Elide, this));
        if (look.copyAction) {
            auto* copy = new IconButton(KitIcons::kShare, 14, Ink::Muted, this);
            copy->setObjectName(QStringLiteral("copy_answer_button"));
            copy->setRadius(6);
            copy->setToolTip(QStringLiteral("Copy answer and sources"));
            // Emits the bubble's own stored copy of the message.
            connect(copy, &QAbstractButton::clicked, this, [this] { Q_EMIT copyRequested(_message); });
            caption->addWidget(copy);
        }
        caption->addStretch(1);
    }
    column->addLayout(caption);

    const bool user = message.isUser;
    // The colour functions are read when painting. A question gets the primary colour for both
    // fill and border; an answer gets a surface fill with the surfaceBorder line.
    auto* bubble = new RoundedPanel(
        user ? ColorFn([] { return DesignTokens::primary; }) : ColorFn([] { return DesignTokens::surface; }),
        user ? ColorFn([] { return DesignTokens::primary; }) : ColorFn([] { return DesignTokens::surfaceBorder; }),
        look.bubbleRadius, this);
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setMaximumWidth(look.bubbleMaxWidth);
    QSizePolicy bubblePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bubblePolicy.setHeightForWidth(true);
    bubble->setSizePolicy(bubblePolicy);
    auto* inside =
        columnLayout(bubble, 10, {look.bubblePadding, look.bubblePadding, look.bubblePadding, look.bubblePadding});
    // The text's width limit is the bubble's maximum minus padding on both sides: 750 - 2*16 = 718
    // in the workspace, so the text plus padding never exceeds the bubble.
    auto* text = new ChatTextView(message.text, AppFonts::body(look.textSize), look.lineHeight,
                                  look.bubbleMaxWidth - 2 * look.bubblePadding, bubble);
    text->setObjectName(QStringLiteral("message_text"));
    if (user) {
        // White on the brand fill in both themes, and a selection that shows on it.
        AppTheme::setInk(text, Ink::OnPrimary);
        QPalette pal = text->palette();
        // A translucent white selection, so selected text stays visible on the primary fill.
        pal.setColor(QPalette::Highlight, QColor(255, 255, 255, 80));
        text->setPalette(pal);
    } else {
        AppTheme::setInk(text, Ink::Primary);
    }
    inside->addWidget(text);

    // Only answers whose citations is a non-empty JSON array get a sources section; null, objects
    // or an empty array show none.
    if (!user && message.citations.is_array() && !message.citations.empty()) {
        inside->addWidget(new Divider(bubble));
        auto* sources =
            new ThemedText(QStringLiteral("Sources"), AppFonts::body(look.sourcesCaptionSize, QFont::Medium),
                           Ink::Muted, ThemedText::Mode::Elide, bubble);
        sources->setObjectName(QStringLiteral("sources_caption"));
        inside->addWidget(sources);
        auto* chips = new QWidget(bubble);
        auto* flow = new FlowLayout(chips, look.chipSpacing, look.chipSpacing);
        ChipButton::Look chipLook;
        chipLook.font = AppFonts::body(look.chipTextSize);
        chipLook.icon = KitIcons::kDescription;
        chipLook.iconSize = look.chipTextSize + 2;
        chipLook.fill = [] { return DesignTokens::surfaceRaised; };
        chipLook.radius = look.chipRadius;
        // Padding follows the radius: the workspace radius of 8 gives 10/6 px, and the panel
        // radius of 4 gives 8/4 px.
        chipLook.paddingH = look.chipRadius > 4 ? 10 : 8;
        chipLook.paddingV = look.chipRadius > 4 ? 6 : 4;
        for (const auto& citation : message.citations) {
            auto* chip = new ChipButton(AssistantChat::citationLabel(citation, look.chipFallbackName), chipLook, chips);
            chip->setObjectName(QStringLiteral("citation_chip"));
            // The tooltip is the citation's path, or empty when the citation has none.
            chip->setToolTip(AssistantChat::textMember(citation, "path").value_or(QString()));
            // The citation is captured by value, so each chip emits its own citation.
            connect(chip, &QAbstractButton::clicked, this, [this, citation] { Q_EMIT citationClicked(citation); });
            flow->addWidget(chip);
        }
        inside->addWidget(chips);
    }

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // Questions sit at the right edge and answers at the left, with the stretch taking the
    // remaining width.
    if (user) row->addStretch(1);
    row->addWidget(bubble);
    if (!user) row->addStretch(1);
    column->addLayout(row);
}

// ---- ChatList ---------------------------------------------------------------------------

ChatList::ChatList(const ChatLook& look, QWidget* parent) : QScrollArea(parent), _look(look) {
    setObjectName(QStringLiteral("conversation_list"));
    _content = new QWidget(this);
    // The extra 24 px below the last bubble leaves free space at the end of the list.
    _column = columnLayout(_content, 16, {look.listMargin, look.listMargin, look.listMargin, look.listMargin + 24});
    // This stretch is always the last item. append inserts before it, and count, clear and bubble
    // all depend on that.
    _column->addStretch(1);
    makeTransparentScrollArea(this, _content);

    // Animating the scroll bar's value property scrolls the viewport.
    _animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    _animation->setDuration(look.scrollMs);
    // Bubbles laid out while the scroll runs move the end: follow it.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // Only a running scroll follows the new maximum; when idle, a range change leaves the
        // position alone.
        if (_animation->state() == QAbstractAnimation::Running) _animation->setEndValue(max);
    });
}

ChatBubble* ChatList::append(const ChatMessage& message) {
    auto* bubble = new ChatBubble(message, _look, _content);
    connect(bubble, &ChatBubble::citationClicked, this, &ChatList::citationClicked);
    connect(bubble, &ChatBubble::copyRequested, this, &ChatList::copyRequested);
    // count() - 1 is the stretch's index, so the new bubble goes just above it.
    _column->insertWidget(_column->count() - 1, bubble);
    return bubble;
}

void ChatList::clear() {
    // Removes every item except the trailing stretch. Widgets are deleted later from the event
    // loop, and only the layout item is deleted now.
    while (_column->count() > 1) {
        QLayoutItem* item = _column->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// Excludes the stretch, so an empty list gives 0.
int ChatList::count() const { return _column->count() - 1; }

ChatBubble* ChatList::bubble(int index) const {
    // itemAt gives null for an index out of range. The stretch has no widget, so the index equal
    // to count() also yields nullptr.
    QLayoutItem* item = _column->itemAt(index);
    return item ? qobject_cast<ChatBubble*>(item->widget()) : nullptr;
}

void ChatList::scrollToBottom() {
    // A zero-delay timer runs after the current event has been handled, so bubbles appended in the
    // same pass are already queued for layout.
    QTimer::singleShot(0, this, [this] {
        // Lay out what was just added, so the end is known.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = verticalScrollBar();
        // Stopping first makes repeated calls restart from the current position instead of
        // stacking animations.
        _animation->stop();
        _animation->setStartValue(bar->value());
        _animation->setEndValue(bar->maximum());
        _animation->start();
    });
}

// ---- ChatInputBar -----------------------------------------------------------------------

namespace {

// The panel's input bar: sidebarBackground with a surfaceBorder line on top.
class PanelBarBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Both tokens are read on every paint, so the bar follows theme switches.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), DesignTokens::sidebarBackground);
        p.fillRect(QRect(0, 0, width(), 1), DesignTokens::surfaceBorder);
    }
};

} // namespace

// The workspace bar is a single rounded box holding the field and the trailing button. The panel
// bar is a background strip whose row holds a rounded box with just the field, with the trailing
// button outside the box.
ChatInputBar::ChatInputBar(Kind kind, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat_input_bar"));
    const bool workspace = kind == Kind::Workspace;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* holder = this;
    QHBoxLayout* row = nullptr;

    // The field, button and spinner are created without a parent; they get one when they are added
    // to the layouts below.
    _field = new QLineEdit();
    _field->setObjectName(QStringLiteral("question_field"));
    _field->setFrame(false);
    _field->setPlaceholderText(QStringLiteral("Ask about your archives"));
    _field->setFont(AppFonts::body(workspace ? 14 : 13));
    _field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Borderless on the bar's own fill.
    QPalette fieldPalette = _field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    _field->setPalette(fieldPalette);
    _send = new IconButton(KitIcons::kSend, workspace ? 20 : 18, Ink::Accent, nullptr);
    _send->setObjectName(QStringLiteral("send_button"));
    _send->setRadius(6);
    if (workspace) _send->setToolTip(QStringLiteral("Send query"));
    _spinner = new BusySpinner(workspace ? 18 : 16);
    _spinner->setObjectName(QStringLiteral("send_spinner"));
    // The spinner stays hidden until setLoading(true).
    _spinner->hide();

    // The box around the field shows the field's focus in its border, as a field of its own would.
    QLineEdit* field = _field;
    // The border colour is read from the field's focus at paint time, so the box must be repainted
    // when focus moves; the focusChanged connection below does that.
    const RoundedPanel::ColorFn border = [field] {
        return field->hasFocus() ? AppTheme::current().input.focusBorder : DesignTokens::surfaceBorder;
    };
    RoundedPanel* box = nullptr;
    if (workspace) {
        box = new RoundedPanel([] { return DesignTokens::surface; }, border, 12, this);
        outer->addWidget(box);
        row = new QHBoxLayout(box);
        row->setContentsMargins(16, 6, 8, 6);
        row->addWidget(_field, 1);
        holder = box;
    } else {
        auto* bar = new PanelBarBackground(this);
        outer->addWidget(bar);
        row = rowLayout(bar, 8, {12, 12, 12, 12});
        box = new RoundedPanel([] { return DesignTokens::surface; }, border, 8, bar);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(12, 8, 12, 8);
        boxRow->addWidget(_field);
        row->addWidget(box, 1);
        holder = bar;
    }
    // The trailing area holds both the send button and the spinner. Its width is fixed to the send
    // button's width, so swapping one for the other does not move the field.
    auto* trailing = new QWidget(holder);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->addWidget(_send, 0, Qt::AlignCenter);
    trailingRow->addWidget(_spinner, 0, Qt::AlignCenter);
    trailing->setFixedWidth(_send->width());
    row->addWidget(trailing);
    // Kept for setRightMargin. In the workspace this is the row inside the box; in the panel it is
    // the bar's row.
    _row = row;

    // The box is the connection's context, so the connection ends with the box. Only focus moving
    // into or out of the field causes a repaint.
    connect(qApp, &QApplication::focusChanged, box, [box, field](QWidget* old, QWidget* now) {
        if (old == field || now == field) box->update();
    });
    // Enter and the send button both ignore submissions while loading. Otherwise they emit the
    // text as typed, which may be empty.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (!_loading) Q_EMIT submitted(_field->text());
    });
    connect(_send, &QAbstractButton::clicked, this, [this] {
        if (!_loading) Q_EMIT submitted(_field->text());
    });
}

void ChatInputBar::setRightMargin(int margin) {
    // Only the right margin changes; the other three keep their values.
    QMargins m = _row->contentsMargins();
    m.setRight(margin);
    _row->setContentsMargins(m);
}

void ChatInputBar::setLoading(bool loading) {
    // Setting the same state again does nothing, so a repeated setLoading(true) does not overwrite
    // the remembered focus.
    if (loading == _loading) return;
    // Read before the field is disabled, because disabling a focused widget takes its focus away.
    const bool hadFocus = _field->hasFocus();
    _loading = loading;
    _field->setEnabled(!loading);
    _send->setVisible(!loading);
    _spinner->setVisible(loading);
    if (loading) {
        _refocus = hadFocus; // the spinner is in the accent ink (primaryInk) by default
    } else if (_refocus) {
        _field->setFocus();
        _refocus = false;
    }
}
