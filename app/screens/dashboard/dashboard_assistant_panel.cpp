#include "screens/dashboard/dashboard_assistant_panel.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/chat_views.h"
#include "widgets/citation_details_dialog.h"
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
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_highlighted) {
            p.setPen(QPen(DesignTokens::surfaceBorder, 1));
            p.setBrush(DesignTokens::surfaceRaised);
            p.drawRoundedRect(box, 4, 4);
        }
        if (underMouse()) {
            p.setPen(QPen(AppTheme::withAlpha(DesignTokens::primaryInk, 0.4), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 4, 4);
        }
        paintFocusRing(p, this, 4);
        p.setFont(AppFonts::icons(14));
        p.setPen(_highlighted ? DesignTokens::primaryInk : DesignTokens::textMuted);
        p.drawText(QRect(6, 0, 16, height()), Qt::AlignCenter, QString(QChar(KitIcons::kDescription)));
        p.setPen(_highlighted ? DesignTokens::primaryInk : terminalMuted());
        p.drawText(QRect(width() - 22, 0, 16, height()), Qt::AlignCenter, QString(QChar(KitIcons::kOpenInNew)));
        p.setFont(font());
        p.setPen(terminalText());
        const QRect textRect(28, 0, width() - 28 - 28, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    bool _highlighted;
};

} // namespace

// ---- the panel --------------------------------------------------------------------------

DashboardAssistantPanel::DashboardAssistantPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard_assistant_panel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0); // the line on the left
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(new Divider(this));

    _body = new QStackedWidget(this);
    _body->addWidget(_buildWelcomeState());
    _list = new ChatList(ChatLook::panel(), _body);
    connect(_list, &ChatList::citationClicked, this,
            [this](const ordered_json& citation) { _openFile(entryForCitation(citation)); });
    _body->addWidget(_list);
    column->addWidget(_body, 1);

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
    _refreshHeader();
    _refreshPrompts();
}

void DashboardAssistantPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), DesignTokens::sidebarBackground);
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
    auto* status = new QHBoxLayout();
    status->setSpacing(6);
    _statusDot = new ColorDot(6, Ink::Success, header);
    _statusDot->setObjectName(QStringLiteral("panel_status_dot"));
    _statusLabel = new ThemedText({}, AppFonts::body(11), Ink::Secondary, ThemedText::Mode::Elide, header);
    _statusLabel->setObjectName(QStringLiteral("panel_status"));
    status->addWidget(_statusDot, 0, Qt::AlignVCenter);
    status->addWidget(_statusLabel, 1);
    texts->addLayout(status);
    row->addLayout(texts, 1);

    auto* close = new IconButton(KitIcons::kClose, 18, Ink::Secondary, header);
    close->setObjectName(QStringLiteral("close_assistant_panel"));
    close->setRadius(6);
    close->setToolTip(QStringLiteral("Close Assistant"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DashboardAssistantPanel::_buildWelcomeState() {
    auto* content = new QWidget();
    _welcomeColumn = new QVBoxLayout(content);
    _welcomeColumn->setContentsMargins(20, 20, 20, 20);
    _welcomeColumn->setSpacing(0);

    auto* tile = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                  [] { return DesignTokens::surfaceBorder; }, 12, content);
    tile->setFixedSize(48, 48);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new GlyphLabel(KitIcons::kForum, 24, Ink::Secondary, tile), 0, Qt::AlignCenter);
    _welcomeColumn->addWidget(tile, 0, Qt::AlignHCenter);
    _welcomeColumn->addSpacing(14);
    auto* heading = new ThemedText(QStringLiteral("Ask Vellumar AI"), AppFonts::heading(16), Ink::Primary,
                                   ThemedText::Mode::Elide, content);
    heading->setAlignment(Qt::AlignCenter);
    _welcomeColumn->addWidget(heading);
    _welcomeColumn->addSpacing(6);
    auto* text =
        new ThemedText(QStringLiteral("Ask questions about your documents in natural language with page citations."),
                       AppFonts::body(12), Ink::Secondary, ThemedText::Mode::Wrap, content);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setLineHeight(1.4);
    _welcomeColumn->addWidget(text);
    _welcomeColumn->addSpacing(20);
    // The latest-event card goes here (index kept by _refreshEventCard).
    _welcomeColumn->addSpacing(0);

    auto* caption = new ThemedText(QStringLiteral("Suggested queries"), AppFonts::body(12, QFont::Medium), Ink::Muted,
                                   ThemedText::Mode::Elide, content);
    _welcomeColumn->addWidget(caption);
    _welcomeColumn->addSpacing(10);
    _promptBox = new QWidget(content);
    _promptBox->setObjectName(QStringLiteral("panel_prompts"));
    auto* prompts = new QVBoxLayout(_promptBox);
    prompts->setContentsMargins(0, 0, 0, 0);
    prompts->setSpacing(8);
    _welcomeColumn->addWidget(_promptBox);
    _welcomeColumn->addStretch(1);
    auto* scroll = transparentScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("panel_welcome"));
    return scroll;
}

QWidget* DashboardAssistantPanel::_buildEventCard() {
    auto* card = new RoundedPanel(
        terminalHeader, [] { return DesignTokens::surfaceBorder; }, 8);
    card->setObjectName(QStringLiteral("latest_event_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    top->addWidget(new GlyphLabel(KitIcons::kBolt, 14, Ink::Muted, card));
    top->addWidget(new ThemedText(QStringLiteral("Latest event"), AppFonts::body(11, QFont::Medium), Ink::TerminalMuted,
                                  ThemedText::Mode::Elide, card));
    top->addStretch(1);
    top->addWidget(new GlyphLabel(KitIcons::kSchedule, 13, Ink::TerminalMuted, card));
    auto* time = new ThemedText(_preview.time, AppFonts::mono(11), Ink::TerminalMuted, ThemedText::Mode::Elide, card);
    time->setObjectName(QStringLiteral("latest_event_time"));
    top->addWidget(time);
    column->addLayout(top);

    auto* message =
        new ThemedText(_preview.message, AppFonts::body(12), Ink::TerminalText, ThemedText::Mode::Wrap, card);
    message->setObjectName(QStringLiteral("latest_event_message"));
    message->setLineHeight(1.4);
    column->addWidget(message);

    if (_preview.organized && _preview.subfolder) {
        column->addWidget(new Divider(card));
        auto* box = new RoundedPanel(
            terminalBackground, [] { return DesignTokens::surfaceBorder; }, 6, card);
        box->setObjectName(QStringLiteral("folder_preview"));
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(10, 10, 10, 10);
        inside->setSpacing(4);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        head->addWidget(new GlyphLabel(KitIcons::kFolderOpen, 14, Ink::Accent, box));
        auto* folder = new ThemedText(QStringLiteral("Organized_Archives/") + *_preview.subfolder, AppFonts::mono(11),
                                      Ink::Accent, ThemedText::Mode::Elide, box);
        QFont folderFont = folder->font();
        folderFont.setWeight(QFont::Medium);
        folder->setFont(folderFont);
        folder->setObjectName(QStringLiteral("folder_preview_path"));
        head->addWidget(folder, 1);
        head->addWidget(new ThemedText(QStringLiteral("Folder preview"), AppFonts::body(11, QFont::Medium),
                                       Ink::TerminalMuted, ThemedText::Mode::Elide, box));
        inside->addLayout(head);
        inside->addSpacing(4);

        if (_preview.matches.isEmpty()) {
            auto* none = new ThemedText(QStringLiteral("No files found in folder."), AppFonts::body(11),
                                        Ink::TerminalMuted, ThemedText::Mode::Elide, box);
            none->setObjectName(QStringLiteral("folder_preview_empty"));
            inside->addWidget(none);
        }
        for (qsizetype i = 0; i < std::min<qsizetype>(3, _preview.matches.size()); ++i) {
            const FileEntry entry = _preview.matches[i];
            const QString name = entry.name;
            const bool highlighted = _preview.fileName && entry.name == *_preview.fileName;
            auto* row = new PreviewFileRow(name, highlighted, box);
            row->setObjectName(highlighted ? QStringLiteral("folder_preview_file_current")
                                           : QStringLiteral("folder_preview_file"));
            connect(row, &QAbstractButton::clicked, this, [this, entry] { _openFile(entry); });
            inside->addWidget(row);
        }
        if (_preview.matches.size() > 3) {
            auto* more = new ThemedText(QStringLiteral("+ %1 more files in explorer").arg(_preview.matches.size() - 3),
                                        AppFonts::body(11), Ink::TerminalMuted, ThemedText::Mode::Elide, box);
            more->setObjectName(QStringLiteral("folder_preview_more"));
            inside->addWidget(more);
        }
        column->addWidget(box);
    }
    return card;
}

void DashboardAssistantPanel::_apply(const Inputs& inputs, EventPreview preview) {
    const bool headerChanged =
        inputs.watcherStatus != _inputs.watcherStatus || inputs.currentFile != _inputs.currentFile;
    const bool promptsChanged = suggestedPrompts(inputs.industry) != _prompts;
    const bool cardChanged = inputs.latestLog.has_value() != _inputs.latestLog.has_value() || !(preview == _preview);
    _inputs = inputs;
    _preview = std::move(preview);
    if (headerChanged) _refreshHeader();
    if (promptsChanged) _refreshPrompts();
    if (cardChanged) _refreshEventCard();
}

void DashboardAssistantPanel::_refreshHeader() {
    _statusDot->setInk(statusInk(_inputs.watcherStatus));
    _statusLabel->setText(statusText(_inputs.watcherStatus, _inputs.currentFile));
}

void DashboardAssistantPanel::_refreshPrompts() {
    _prompts = suggestedPrompts(_inputs.industry);
    auto* layout = _promptBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    ChipButton::Look look;
    look.font = AppFonts::body(12);
    look.icon = KitIcons::kSearch;
    look.iconSize = 15;
    look.fill = [] { return DesignTokens::surface; };
    look.radius = 8;
    look.paddingH = 12;
    look.paddingV = 9;
    look.maxTextWidth = 360;
    look.fullWidth = true;
    for (const QString& prompt : _prompts) {
        auto* chip = new ChipButton(prompt, look, _promptBox);
        chip->setObjectName(QStringLiteral("panel_prompt"));
        connect(chip, &QAbstractButton::clicked, this, [this, prompt] { _sendMessage(prompt); });
        layout->addWidget(chip);
    }
}

void DashboardAssistantPanel::_refreshEventCard() {
    // The card sits after the description and its spacing (index 6 of the welcome column).
    constexpr int kCardIndex = 6;
    if (_eventCard) {
        _welcomeColumn->removeWidget(_eventCard);
        _eventCard->deleteLater();
        _eventCard = nullptr;
        QLayoutItem* gap = _welcomeColumn->takeAt(kCardIndex);
        delete gap;
    }
    if (!_inputs.latestLog) return;
    _eventCard = _buildEventCard();
    _welcomeColumn->insertWidget(kCardIndex, _eventCard);
    _welcomeColumn->insertSpacing(kCardIndex + 1, 20);
}

void DashboardAssistantPanel::_openFile(const FileEntry& entry) {
    if (_onOpenFile) {
        _onOpenFile(entry);
        return;
    }
    CitationDetailsDialog::showFor(citationForEntry(entry), this);
}

QCoro::Task<> DashboardAssistantPanel::_sendMessage(QString query) {
    if (query.trimmed().isEmpty() || _isLoading) co_return;
    QPointer<DashboardAssistantPanel> self(this);

    ordered_json history = AssistantChat::historyFor(_messages);
    _messages.append(ChatMessage::question(query));
    _list->append(_messages.last());
    _body->setCurrentWidget(_list);
    _isLoading = true;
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
        _errorMessage = QStringLiteral("Connection error: ") + outcome.failure.value_or(QString());
    }
    _isLoading = false;
    _refreshError();
    _input->setLoading(false);
    _scrollToBottom();
}

void DashboardAssistantPanel::_scrollToBottom() { _list->scrollToBottom(); }

void DashboardAssistantPanel::_refreshError() {
    _errorLabel->setText(_errorMessage.value_or(QString()));
    _errorBox->setVisible(_errorMessage.has_value());
}
