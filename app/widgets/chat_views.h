#pragma once

#include "theme/app_theme.h"
#include "widgets/assistant_chat.h"
#include "widgets/ui_kit.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QPropertyAnimation;
class QVBoxLayout;

// Views of the assistant's conversation, shared by the AI Assistant workspace and the
// assistant panel docked in the dashboard. Texts take their colour from a kit ink
// (AppTheme::setInk), fills are read from the design tokens when painting, so a theme
// switch needs nothing but the repaint it brings.

using ColorFn = std::function<QColor()>;

// A rounded clickable chip with an icon and a label (citations, suggested queries).
class ChipButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        char16_t icon = 0;
        int iconSize = 14;
        Ink iconInk = Ink::Accent;
        Ink textInk = Ink::Primary;
        ColorFn fill;
        qreal radius = 8;
        int paddingH = 10;
        int paddingV = 6;
        int maxTextWidth = 320; // longer labels are cut with an ellipsis
        bool fullWidth = false; // a row as wide as its place, text at the left
    };
    ChipButton(const QString& text, Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look _look;
    bool _hover = false;
};

// Plain text of a bubble: read-only, selectable, with the given line height; as tall as
// its text at any width and as wide as its longest line up to `maxWidth`. The text is
// set as plain text, so nothing in it becomes markup or a link.
class ChatTextView final : public QTextEdit {
    Q_OBJECT
public:
    ChatTextView(const QString& text, const QFont& font, qreal lineHeight, int maxWidth, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Long words and paths wrap anywhere rather than run out of the box.
    void setWrapAnywhere();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QTextDocument* _measure = nullptr;
    int _maxWidth;
    mutable int _cachedWidth = -1;
    mutable int _cachedHeight = 0;
    mutable int _idealWidth = -1;
};

// The measurements of a conversation: the full workspace and the docked panel differ.
struct ChatLook {
    int bubbleMaxWidth = 750;
    int bubblePadding = 16;
    qreal bubbleRadius = 12;
    int textSize = 14;
    qreal lineHeight = 1.5;
    int captionSize = 12;
    int markSize = 16;
    int sourcesCaptionSize = 12;
    int chipTextSize = 12;
    qreal chipRadius = 8;
    int chipSpacing = 8;
    QString chipFallbackName = QStringLiteral("Document");
    bool copyAction = true;
    int listMargin = 0;
    int scrollMs = 300;

    static ChatLook workspace();
    static ChatLook panel();
};

// One entry of the conversation: caption row (who is speaking, the copy action of an
// answer), the bubble with the text and, for an answer with citations, the sources.
class ChatBubble final : public QWidget {
    Q_OBJECT
public:
    ChatBubble(const ChatMessage& message, const ChatLook& look, QWidget* parent = nullptr);
    const ChatMessage& message() const { return _message; }

Q_SIGNALS:
    void citationClicked(const nlohmann::ordered_json& citation);
    void copyRequested(const ChatMessage& message);

private:
    ChatMessage _message;
};

// The conversation list: bubbles appended one by one (nothing already shown is rebuilt),
// with free space below the last, and a smooth scroll to the end.
class ChatList final : public QScrollArea {
    Q_OBJECT
public:
    ChatList(const ChatLook& look, QWidget* parent = nullptr);

    ChatBubble* append(const ChatMessage& message);
    void clear();
    int count() const;
    ChatBubble* bubble(int index) const;

    // After the pending layout, animates to the end of the list (ease-out).
    void scrollToBottom();
    QPropertyAnimation* scrollAnimation() const { return _animation; }

Q_SIGNALS:
    void citationClicked(const nlohmann::ordered_json& citation);
    void copyRequested(const ChatMessage& message);

private:
    ChatLook _look;
    QWidget* _content = nullptr;
    QVBoxLayout* _column = nullptr;
    QPropertyAnimation* _animation = nullptr;
    bool _followEnd = false;
};

// The question field with the send button, or a turning ring while an answer is awaited.
class ChatInputBar final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Workspace, Panel };
    explicit ChatInputBar(Kind kind, QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    // Space kept free at the bar's right end (a bar along the window's right edge leaves
    // room there for the shell's floating button).
    void setRightMargin(int margin);
    QLineEdit* field() const { return _field; }
    QAbstractButton* sendButton() const { return _send; }
    BusySpinner* spinner() const { return _spinner; }

Q_SIGNALS:
    // The field's text as typed (untrimmed), on Enter or the send button.
    void submitted(const QString& text);

private:
    QHBoxLayout* _row = nullptr;
    QLineEdit* _field = nullptr;
    IconButton* _send = nullptr;
    BusySpinner* _spinner = nullptr;
    bool _loading = false;
    bool _refocus = false;
};
