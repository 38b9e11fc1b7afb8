/*
 * Builds the assistant panel docked at the right of the Command Center. It has a header with the
 * watcher status and a close button, and a stacked body that starts on a welcome page
 * (latest-event card and suggested-prompt chips) and switches to the chat list at the first
 * question. Below sit an error line and an input bar. _apply stores the inputs and event preview
 * the dashboard hands over, then rebuilds only the header, chips or event card whose source
 * changed. Questions go through _sendMessage, which shows the question, awaits AssistantChat::ask
 * and then appends the answer or fills the error line. Preview rows and citations open through
 * _openFile: the open-file action if one is set, otherwise the citation details dialog.
 */
#include "screens/dashboard/dashboard_assistant_panel.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/assistant_prompts.h"
#include "widgets/chat_views.h"
#include "widgets/citation_details_dialog.h"
#include "widgets/kit_builders.h"
#include "widgets/ui_kit.h"
#include "widgets/vellumar_mark.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

// Colours of the latest-event card: they follow the theme animation.
QColor terminalHeader() { return AppTheme::extensionOrTokens().terminalHeader; }
QColor terminalBackground() { return AppTheme::extensionOrTokens().terminalBackground; }
QColor terminalText() { return AppTheme::extensionOrTokens().terminalText; }
QColor terminalMuted() { return AppTheme::extensionOrTokens().terminalMuted; }

// The panel's header band on `surface`.
class SurfaceBand final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::surface); }
};

// One file of the folder preview; the file the event names is highlighted.
class PreviewFileRow final : public QAbstractButton {
public:
    // The highlighted row gets a medium-weight font; the fixed height of 28 matches the height in
    // sizeHint.
    PreviewFileRow(const QString& name, bool highlighted, QWidget* parent)
        : QAbstractButton(parent), _highlighted(highlighted) {
        setText(name);
        setFont(AppFonts::body(12, highlighted ? QFont::Medium : QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isHighlighted() const { return _highlighted; }
    QSize sizeHint() const override { return {200, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Paint order matters: the highlighted background goes first, the hover outline over it,
        // then the focus ring, all with radius 4.
        if (_highlighted) paintRoundedBox(p, this, DesignTokens::surfaceRaised, DesignTokens::surfaceBorder, 4);
        if (underMouse())
            paintRoundedBox(p, this, Qt::transparent, AppTheme::withAlpha(DesignTokens::primaryInk, 0.4), 4);
        paintFocusRing(p, this, 4);
        p.setFont(AppFonts::icons(14));
        p.setPen(_highlighted ? DesignTokens::primaryInk : DesignTokens::textMuted);
        // The document glyph fills x 6 to 22; the open-in-new glyph fills the last 22 pixels minus
        // a 6-pixel inset.
        p.drawText(QRect(6, 0, 16, height()), Qt::AlignCenter, QString(QChar(KitIcons::kDescription)));
        p.setPen(_highlighted ? DesignTokens::primaryInk : terminalMuted());
        p.drawText(QRect(width() - 22, 0, 16, height()), Qt::AlignCenter, QString(QChar(KitIcons::kOpenInNew)));
        p.setFont(font());
        p.setPen(terminalText());
        // The name gets the 28 pixels after the left glyph and stops 28 before the right edge, so
        // a 200-wide row leaves 144 pixels and longer names end in an ellipsis.
        const QRect textRect(28, 0, width() - 28 - 28, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    // paintEvent reads underMouse() for the hover outline, so entering and leaving must repaint or
    // the outline would lag behind the pointer.
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    // Set once at construction; a different current file means a new preview, which rebuilds the
    // whole card and its rows.
    bool _highlighted;
};

// The event card's small text.
ThemedText* cardNote(const QString& text, QFont::Weight weight, QWidget* parent) {
    // One elided line in the muted terminal ink, used for the card's captions and notes.
    return new ThemedText(text, AppFonts::body(11, weight), Ink::TerminalMuted, ThemedText::Mode::Elide, parent);
}

// A row of the event card that starts with `glyph`.
QHBoxLayout* glyphRow(char16_t glyph, Ink ink, QWidget* owner) {
    // The row has no parent layout yet; the caller adds its own widgets after the glyph and then
    // hands the row to addLayout.
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(new GlyphLabel(glyph, 14, ink, owner));
    return row;
}

} // namespace

// ---- the panel --------------------------------------------------------------------------

DashboardAssistantPanel::DashboardAssistantPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard_assistant_panel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    // The 1-pixel left margin keeps the border strip drawn in paintEvent uncovered.
    column->setContentsMargins(1, 0, 0, 0); // the line on the left
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(new Divider(this));

    // Page 0 is the welcome scroll area and page 1 the chat list; only _sendMessage switches to
    // the list, and nothing switches back.
    _body = new QStackedWidget(this);
    _body->addWidget(_buildWelcomeState());
    _list = new ChatList(ChatLook::panel(), _body);
    connect(_list, &ChatList::citationClicked, this,
            [this](const ordered_json& citation) { _openFile(entryForCitation(citation)); });
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    // Stays empty and its box hidden until _refreshError finds an error message.
    _errorLabel = new ThemedText({}, AppFonts::body(12), Ink::Error, ThemedText::Mode::Wrap, this);
    _errorLabel->setObjectName(QStringLiteral("panel_error_line"));
    _errorLabel->setContentsMargins(0, 0, 0, 0);
    _errorBox = new QWidget(this);
    _errorBox->setObjectName(QStringLiteral("panel_error_box"));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 6, 12, 6);
    errorRow->addWidget(_errorLabel);
    _errorBox->hide();
    column->addWidget(_errorBox);

    _input = new ChatInputBar(ChatInputBar::Kind::Panel, this);
    // The panel is docked at the window's right edge: the send button sits left of the
    // shell's floating feedback button.
    _input->setRightMargin(kFloatingButtonReach + 8);
    connect(_input, &ChatInputBar::submitted, this, [this](const QString& text) { _sendMessage(text); });
    column->addWidget(_input);

    // The event card's colours follow the theme animation frame by frame.
    connect(AppTheme::notifier(), &ThemeAnimationNotifier::extensionChanged, this, [this] {
        if (_eventCard) _eventCard->update();
    });
    // Runs on default Inputs: empty watcher state, empty file and empty industry, until the first
    // _apply.
    _refreshHeader();
    _refreshPrompts();
}

void DashboardAssistantPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), DesignTokens::sidebarBackground);
    // The 1-pixel left column in the border colour is the panel's line on the left.
    p.fillRect(QRect(0, 0, 1, height()), DesignTokens::surfaceBorder);
}

QWidget* DashboardAssistantPanel::_buildHeader() {
    auto* header = new SurfaceBand(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 10, 12);
    row->setSpacing(10);
    row->addWidget(new VellumarMark(20, header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new ThemedText(QStringLiteral("AI Search Assistant"), AppFonts::heading(14), Ink::Primary,
                                    ThemedText::Mode::Elide, header));
    _status = StatusLine::make(AppFonts::body(11), 6, QStringLiteral("panel_status"), header);
    texts->addLayout(_status.row);
    row->addLayout(texts, 1);

    auto* close = new IconButton(KitIcons::kClose, 18, Ink::Secondary, header);
    close->setObjectName(QStringLiteral("close_assistant_panel"));
    close->setRadius(6);
    close->setToolTip(QStringLiteral("Close Assistant"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Only the callback is called; the panel neither hides nor deletes itself here.
        if (_onClose) _onClose();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DashboardAssistantPanel::_buildWelcomeState() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    column->addWidget(glyphTile(KitIcons::kForum, 24, Ink::Secondary, 48, 12, content), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto* heading = new ThemedText(QStringLiteral("Ask Vellumar AI"), AppFonts::heading(16), Ink::Primary,
                                   ThemedText::Mode::Elide, content);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(6);
    auto* text =
        new ThemedText(QStringLiteral("Ask questions about your documents in natural language with page citations."),
                       AppFonts::body(12), Ink::Secondary, ThemedText::Mode::Wrap, content);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setLineHeight(1.4);
    column->addWidget(text);
    column->addSpacing(20);
    // The latest-event card goes here, with its gap below (see _refreshEventCard).
    _eventSlot = new QWidget(content);
    auto* slot = new QVBoxLayout(_eventSlot);
    slot->setContentsMargins(0, 0, 0, 20);
    _eventSlot->hide();
    column->addWidget(_eventSlot);

    auto* caption = new ThemedText(QStringLiteral("Suggested queries"), AppFonts::body(12, QFont::Medium), Ink::Muted,
                                   ThemedText::Mode::Elide, content);
    column->addWidget(caption);
    column->addSpacing(10);
    // Empty here; _refreshPrompts fills its layout with chips.
    _promptBox = new QWidget(content);
    _promptBox->setObjectName(QStringLiteral("panel_prompts"));
    auto* prompts = new QVBoxLayout(_promptBox);
    prompts->setContentsMargins(0, 0, 0, 0);
    prompts->setSpacing(8);
    column->addWidget(_promptBox);
    column->addStretch(1);
    auto* scroll = transparentScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("panel_welcome"));
    return scroll;
}

QWidget* DashboardAssistantPanel::_buildEventCard() {
    // Gets the colour function itself, not its current value, so the header shade follows each
    // theme frame.
    auto* card = new RoundedPanel(
        terminalHeader, [] { return DesignTokens::surfaceBorder; }, 8);
    card->setObjectName(QStringLiteral("latest_event_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    QHBoxLayout* top = glyphRow(KitIcons::kBolt, Ink::Muted, card);
    top->addWidget(cardNote(QStringLiteral("Latest event"), QFont::Medium, card));
    top->addStretch(1);
    top->addWidget(new GlyphLabel(KitIcons::kSchedule, 13, Ink::TerminalMuted, card));
    // The time and message are copied in when the card is built; a changed preview rebuilds the
    // card rather than updating these labels.
    auto* time = new ThemedText(_preview.time, AppFonts::mono(11), Ink::TerminalMuted, ThemedText::Mode::Elide, card);
    time->setObjectName(QStringLiteral("latest_event_time"));
    top->addWidget(time);
    column->addLayout(top);

    auto* message =
        new ThemedText(_preview.message, AppFonts::body(12), Ink::TerminalText, ThemedText::Mode::Wrap, card);
    message->setObjectName(QStringLiteral("latest_event_message"));
    message->setLineHeight(1.4);
    column->addWidget(message);

    // The folder preview needs both an organized message and a parsed subfolder; otherwise the
    // card holds only the time and message.
    if (_preview.organized && _preview.subfolder) {
        column->addWidget(new Divider(card));
        column->addWidget(_buildFolderPreview(card));
    }
    return card;
}

QWidget* DashboardAssistantPanel::_buildFolderPreview(QWidget* card) {
    auto* box = new RoundedPanel(
        terminalBackground, [] { return DesignTokens::surfaceBorder; }, 6, card);
    box->setObjectName(QStringLiteral("folder_preview"));
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(4);
    QHBoxLayout* head = glyphRow(KitIcons::kFolderOpen, Ink::Accent, box);
    auto* folder = new ThemedText(QStringLiteral("Organized_Archives/") + *_preview.subfolder, AppFonts::mono(11),
                                  Ink::Accent, ThemedText::Mode::Elide, box);
    QFont folderFont = folder->font();
    folderFont.setWeight(QFont::Medium);
    folder->setFont(folderFont);
    folder->setObjectName(QStringLiteral("folder_preview_path"));
    head->addWidget(folder, 1);
    head->addWidget(cardNote(QStringLiteral("Folder preview"), QFont::Medium, box));
    inside->addLayout(head);
    inside->addSpacing(4);

    // With no matches the note is shown and the loop below adds no rows.
    if (_preview.matches.isEmpty()) {
        auto* none = cardNote(QStringLiteral("No files found in folder."), QFont::Normal, box);
        none->setObjectName(QStringLiteral("folder_preview_empty"));
        inside->addWidget(none);
    }
    // At most three rows; for example, five matches give three rows and "+ 2 more files in
    // explorer".
    for (qsizetype i = 0; i < std::min<qsizetype>(3, _preview.matches.size()); ++i) {
        const FileEntry entry = _preview.matches[i];
        // Exact name equality: without a file name no row is highlighted, and several rows sharing
        // that name would all be highlighted.
        const bool highlighted = _preview.fileName && entry.name == *_preview.fileName;
        auto* row = new PreviewFileRow(entry.name, highlighted, box);
        row->setObjectName(highlighted ? QStringLiteral("folder_preview_file_current")
                                       : QStringLiteral("folder_preview_file"));
        // The entry is captured by value, so a click still opens the right file after _preview is
        // replaced.
        connect(row, &QAbstractButton::clicked, this, [this, entry] { _openFile(entry); });
        inside->addWidget(row);
    }
    if (_preview.matches.size() > 3) {
        auto* more = cardNote(QStringLiteral("+ %1 more files in explorer").arg(_preview.matches.size() - 3),
                              QFont::Normal, box);
        more->setObjectName(QStringLiteral("folder_preview_more"));
        inside->addWidget(more);
    }
    return box;
}

void DashboardAssistantPanel::_apply(const Inputs& inputs, EventPreview preview) {
    const bool headerChanged =
        inputs.watcherStatus != _inputs.watcherStatus || inputs.currentFile != _inputs.currentFile;
    // Compares the computed prompt lists, so an industry change that yields the same prompts
    // leaves the chips alone.
    const bool promptsChanged = suggestedPrompts(inputs.industry) != _prompts;
    // A new log entry whose preview equals the old one keeps the existing card; only a log
    // appearing or vanishing, or a different preview, rebuilds it.
    const bool cardChanged = inputs.latestLog.has_value() != _inputs.latestLog.has_value() || !(preview == _preview);
    // Stored before the refreshes, because each refresh reads _inputs and _preview.
    _inputs = inputs;
    _preview = std::move(preview);
    if (headerChanged) _refreshHeader();
    if (promptsChanged) _refreshPrompts();
    if (cardChanged) _refreshEventCard();
}

void DashboardAssistantPanel::_refreshHeader() {
    _status.set(statusText(_inputs.watcherStatus, _inputs.currentFile), statusInk(_inputs.watcherStatus));
}

void DashboardAssistantPanel::_refreshPrompts() {
    _prompts = suggestedPrompts(_inputs.industry);
    ChipButton::Look look = AssistantPrompts::chipLook(12, 15, 9, 360);
    look.fullWidth = true;
    AssistantPrompts::fillChips(_promptBox->layout(), _promptBox, _prompts, look, QStringLiteral("panel_prompt"),
                                [this](const QString& prompt) { _sendMessage(prompt); });
}

void DashboardAssistantPanel::_refreshEventCard() {
    // deleteLater waits for the event loop, so a card whose row is still handling a click is not
    // destroyed inside that handler.
    if (_eventCard) {
        _eventSlot->layout()->removeWidget(_eventCard);
        _eventCard->deleteLater();
        _eventCard = nullptr;
    }
    // With no log the slot is hidden, so its gap collapses too.
    _eventSlot->setVisible(_inputs.latestLog.has_value());
    if (!_inputs.latestLog) return;
    _eventCard = _buildEventCard();
    _eventSlot->layout()->addWidget(_eventCard);
}

void DashboardAssistantPanel::_openFile(const FileEntry& entry) {
    // When an open-file action is set, it takes every entry and the dialog never opens.
    if (_onOpenFile) {
        _onOpenFile(entry);
        return;
    }
    CitationDetailsDialog::showFor(citationForEntry(entry), this);
}

QCoro::Task<> DashboardAssistantPanel::_sendMessage(QString query) {
    // A blank query, or a question while an answer is pending, is ignored; in the pending case the
    // typed text stays in the field.
    if (query.trimmed().isEmpty() || _isLoading) co_return;
    QPointer<DashboardAssistantPanel> self(this);

    // The history is read before the new question is appended, so the question goes out once as
    // the query and not also in the history.
    ordered_json history = AssistantChat::historyFor(_messages);
    _messages.append(ChatMessage::question(query));
    _list->append(_messages.last());
    _body->setCurrentWidget(_list);
    _isLoading = true;
    // Sending a new question clears the error line from the previous one.
    _errorMessage.reset();
    _refreshError();
    _input->setLoading(true);
    _input->field()->clear();
    _scrollToBottom();

    const AssistantChat::Outcome outcome = co_await AssistantChat::ask(query, std::move(history));
    if (!self) co_return; // closed meanwhile: the answer is dropped

    if (outcome.answer) {
        _messages.append(*outcome.answer);
        _list->append(_messages.last());
    } else if (outcome.status) {
        _errorMessage =
            AssistantChat::statusText(*outcome.status, QStringLiteral("Server error (%1).").arg(*outcome.status));
    } else {
        // When the failure text is absent, the line reads just "Connection error: ".
        _errorMessage = QStringLiteral("Connection error: ") + outcome.failure.value_or(QString());
    }
    // Cleared in all three outcomes, so the input bar is always re-enabled once the answer, status
    // or failure arrives.
    _isLoading = false;
    _refreshError();
    _input->setLoading(false);
    _scrollToBottom();
}

void DashboardAssistantPanel::_scrollToBottom() { _list->scrollToBottom(); }

void DashboardAssistantPanel::_refreshError() {
    // With no message the label is emptied and its box hidden.
    _errorLabel->setText(_errorMessage.value_or(QString()));
    _errorBox->setVisible(_errorMessage.has_value());
}
