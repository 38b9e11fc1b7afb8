#include "screens/dashboard/dashboard_assistant_panel.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"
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
#include <QToolButton>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

const QString kOrganized = QStringLiteral("Successfully organized");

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
        p.drawText(QRect(6, 0, 16, height()), Qt::AlignCenter, QString(QChar(ChatIcons::kDocument)));
        p.setPen(_highlighted ? DesignTokens::primaryInk : terminalMuted());
        p.drawText(QRect(width() - 22, 0, 16, height()), Qt::AlignCenter, QString(QChar(ChatIcons::kOpenInNew)));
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

// ---- logic ------------------------------------------------------------------------------

QString DashboardAssistantPanel::statusText(const QString& watcherStatus, const QString& currentFile) {
    if (watcherStatus == QLatin1String("paused")) return QStringLiteral("Watcher paused");
    if (watcherStatus == QLatin1String("scanning")) return QStringLiteral("Scanning folders");
    if (watcherStatus == QLatin1String("processing"))
        return QStringLiteral("Extracting: ") + (currentFile.isEmpty() ? QStringLiteral("PDF document") : currentFile);
    return QStringLiteral("Monitoring folders");
}

Ink DashboardAssistantPanel::statusInk(const QString& watcherStatus) {
    if (watcherStatus == QLatin1String("paused")) return Ink::Muted;
    if (watcherStatus == QLatin1String("scanning") || watcherStatus == QLatin1String("processing")) return Ink::Accent;
    return Ink::Success;
}

QStringList DashboardAssistantPanel::suggestedPrompts(const QString& industry) {
    const QString lower = industry.toLower();
    if (lower.contains(QLatin1String("legal")))
        return {QStringLiteral("Summarize active contracts and NDAs."), QStringLiteral("Which filings need manual review?"),
                QStringLiteral("List total retainer values across matters."),
                QStringLiteral("Find clauses mentioning indemnification.")};
    if (lower.contains(QLatin1String("finance")) || lower.contains(QLatin1String("account")))
        return {QStringLiteral("What is the total billed across all receipts?"),
                QStringLiteral("Show invoices with low extraction confidence."),
                QStringLiteral("List vendor expenses by tax category."), QStringLiteral("Find tax forms processed recently.")};
    if (lower.contains(QLatin1String("health")))
        return {QStringLiteral("List clinical referrals and lab reports."),
                QStringLiteral("Which healthcare records need review?"), QStringLiteral("Summarize billed co-pay totals."),
                QStringLiteral("Find documents from specific departments.")};
    return {QStringLiteral("Summarize recent invoices and total billed."), QStringLiteral("Show documents with low confidence."),
            QStringLiteral("Do we have any new leases?"), QStringLiteral("Which properties have pending documents?")};
}

DashboardAssistantPanel::EventPreview DashboardAssistantPanel::analyseEvent(const LogEntry& log) {
    EventPreview preview;
    preview.message = log.message;
    preview.time = log.timestamp;
    preview.organized = log.message.contains(kOrganized);
    if (!preview.organized) return preview;
    const QStringList pieces = log.message.split(QStringLiteral("->"));
    if (pieces.size() < 2) return preview;
    QString path = pieces[1].trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() < 2) return preview;
    preview.subfolder = segments[segments.size() - 2];
    preview.fileName = segments.last();
    return preview;
}

QString DashboardAssistantPanel::_subfolderOf(const ordered_json& entry) {
    if (!entry.is_object()) return {};
    const auto it = entry.find("subfolder");
    return it == entry.end() ? QString() : FieldText::jsonText(*it);
}

void DashboardAssistantPanel::_completePreview(EventPreview& preview) {
    if (!preview.subfolder || !preview.fileName) return;
    const std::string file = preview.fileName->toStdString();
    for (const auto& entry : preview.matches)
        if (AssistantChat::textMember(entry, "name") == *preview.fileName) return;
    // Filed a moment ago: the dashboard's next file list will have it.
    const std::string subfolder = preview.subfolder->toStdString();
    preview.matches.prepend(ordered_json{{"id", file},
                                         {"name", file},
                                         {"original_name", file},
                                         {"status", "completed"},
                                         {"metadata", ordered_json::object()},
                                         {"routed_path", "Organized_Archives/" + subfolder + "/" + file},
                                         {"timestamp", "Just now"},
                                         {"subfolder", subfolder}});
}

ordered_json DashboardAssistantPanel::entryForCitation(const ordered_json& citation) {
    const std::string name = AssistantChat::textMember(citation, "name").value_or(QStringLiteral("Unknown PDF")).toStdString();
    ordered_json metadata = ordered_json::object();
    if (citation.is_object()) {
        const auto it = citation.find("metadata");
        if (it != citation.end() && it->is_object()) metadata = *it;
    }
    return ordered_json{{"id", name},
                        {"name", name},
                        {"original_name", name},
                        {"status", "completed"},
                        {"metadata", std::move(metadata)},
                        {"routed_path", AssistantChat::textMember(citation, "path").value_or(QString()).toStdString()},
                        {"timestamp", "AI Synced"},
                        {"subfolder", "Archives"}};
}

ordered_json DashboardAssistantPanel::citationForEntry(const ordered_json& entry) {
    ordered_json citation = ordered_json::object();
    if (!entry.is_object()) return citation;
    if (const auto name = AssistantChat::textMember(entry, "name")) citation["name"] = name->toStdString();
    // The file on disk where the entry knows it, else where it was filed.
    for (const char* key : {"absolute_path", "path", "routed_path"}) {
        if (const auto path = AssistantChat::textMember(entry, key); path && !path->isEmpty()) {
            citation["path"] = path->toStdString();
            break;
        }
    }
    const auto metadata = entry.find("metadata");
    citation["metadata"] = metadata != entry.end() && metadata->is_object() ? *metadata : ordered_json::object();
    return citation;
}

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

    _errorLabel = new TokenLabel({}, AppFonts::body(12), Ink::Error, TokenLabel::Mode::Wrapped, this);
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
    texts->addWidget(new TokenLabel(QStringLiteral("AI Search Assistant"), AppFonts::heading(14),
                                    Ink::Primary, TokenLabel::Mode::Elided, header));
    auto* status = new QHBoxLayout();
    status->setSpacing(6);
    _statusDot = new ColorDot(6, Ink::Success, header);
    _statusDot->setObjectName(QStringLiteral("panel_status_dot"));
    _statusLabel = new TokenLabel({}, AppFonts::body(11), Ink::Secondary,
                                  TokenLabel::Mode::Elided, header);
    _statusLabel->setObjectName(QStringLiteral("panel_status"));
    status->addWidget(_statusDot, 0, Qt::AlignVCenter);
    status->addWidget(_statusLabel, 1);
    texts->addLayout(status);
    row->addLayout(texts, 1);

    auto* close = new ChatGlyphButton(ChatIcons::kClose, 18, Ink::Secondary, header);
    close->setObjectName(QStringLiteral("close_assistant_panel"));
    close->setToolTip(QStringLiteral("Close Assistant"));
    connect(close, &QToolButton::clicked, this, [this] {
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

    auto* tile = new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; }, 12, content);
    tile->setFixedSize(48, 48);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new GlyphLabel(ChatIcons::kForum, 24, Ink::Secondary, tile), 0,
                          Qt::AlignCenter);
    _welcomeColumn->addWidget(tile, 0, Qt::AlignHCenter);
    _welcomeColumn->addSpacing(14);
    auto* heading = new TokenLabel(QStringLiteral("Ask Vellumar AI"), AppFonts::heading(16),
                                   Ink::Primary, TokenLabel::Mode::Elided, content);
    heading->setAlignment(Qt::AlignCenter);
    _welcomeColumn->addWidget(heading);
    _welcomeColumn->addSpacing(6);
    auto* text = new TokenLabel(QStringLiteral("Ask questions about your documents in natural language with page citations."),
                                AppFonts::body(12), Ink::Secondary, TokenLabel::Mode::Wrapped, content);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setLineHeight(1.4);
    _welcomeColumn->addWidget(text);
    _welcomeColumn->addSpacing(20);
    // The latest-event card goes here (index kept by _refreshEventCard).
    _welcomeColumn->addSpacing(0);

    auto* caption = new TokenLabel(QStringLiteral("Suggested queries"), AppFonts::body(12, QFont::Medium),
                                   Ink::Muted, TokenLabel::Mode::Elided, content);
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
    auto* card = new RoundedPanel(terminalHeader, [] { return DesignTokens::surfaceBorder; }, 8);
    card->setObjectName(QStringLiteral("latest_event_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    top->addWidget(new GlyphLabel(ChatIcons::kBolt, 14, Ink::Muted, card));
    top->addWidget(new TokenLabel(QStringLiteral("Latest event"), AppFonts::body(11, QFont::Medium), Ink::TerminalMuted,
                                  TokenLabel::Mode::Elided, card));
    top->addStretch(1);
    top->addWidget(new GlyphLabel(ChatIcons::kSchedule, 13, Ink::TerminalMuted, card));
    auto* time = new TokenLabel(_preview.time, AppFonts::mono(11), Ink::TerminalMuted, TokenLabel::Mode::Elided, card);
    time->setObjectName(QStringLiteral("latest_event_time"));
    top->addWidget(time);
    column->addLayout(top);

    auto* message = new TokenLabel(_preview.message, AppFonts::body(12), Ink::TerminalText, TokenLabel::Mode::Wrapped, card);
    message->setObjectName(QStringLiteral("latest_event_message"));
    message->setLineHeight(1.4);
    column->addWidget(message);

    if (_preview.organized && _preview.subfolder) {
        column->addWidget(new Divider(card));
        auto* box = new RoundedPanel(terminalBackground, [] { return DesignTokens::surfaceBorder; }, 6, card);
        box->setObjectName(QStringLiteral("folder_preview"));
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(10, 10, 10, 10);
        inside->setSpacing(4);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        head->addWidget(new GlyphLabel(ChatIcons::kFolderOpen, 14, Ink::Accent, box));
        auto* folder = new TokenLabel(QStringLiteral("Organized_Archives/") + *_preview.subfolder, AppFonts::mono(11),
                                      Ink::Accent, TokenLabel::Mode::Elided, box);
        QFont folderFont = folder->font();
        folderFont.setWeight(QFont::Medium);
        folder->setFont(folderFont);
        folder->setObjectName(QStringLiteral("folder_preview_path"));
        head->addWidget(folder, 1);
        head->addWidget(new TokenLabel(QStringLiteral("Folder preview"), AppFonts::body(11, QFont::Medium), Ink::TerminalMuted,
                                       TokenLabel::Mode::Elided, box));
        inside->addLayout(head);
        inside->addSpacing(4);

        if (_preview.matches.isEmpty()) {
            auto* none = new TokenLabel(QStringLiteral("No files found in folder."), AppFonts::body(11), Ink::TerminalMuted,
                                        TokenLabel::Mode::Elided, box);
            none->setObjectName(QStringLiteral("folder_preview_empty"));
            inside->addWidget(none);
        }
        for (qsizetype i = 0; i < std::min<qsizetype>(3, _preview.matches.size()); ++i) {
            const ordered_json entry = _preview.matches[i];
            const QString name = AssistantChat::textMember(entry, "name").value_or(QStringLiteral("Unknown.pdf"));
            const bool highlighted = _preview.fileName && AssistantChat::textMember(entry, "name") == *_preview.fileName;
            auto* row = new PreviewFileRow(name, highlighted, box);
            row->setObjectName(highlighted ? QStringLiteral("folder_preview_file_current") : QStringLiteral("folder_preview_file"));
            connect(row, &QAbstractButton::clicked, this, [this, entry] { _openFile(entry); });
            inside->addWidget(row);
        }
        if (_preview.matches.size() > 3) {
            auto* more = new TokenLabel(QStringLiteral("+ %1 more files in explorer").arg(_preview.matches.size() - 3),
                                        AppFonts::body(11), Ink::TerminalMuted, TokenLabel::Mode::Elided, box);
            more->setObjectName(QStringLiteral("folder_preview_more"));
            inside->addWidget(more);
        }
        column->addWidget(box);
    }
    return card;
}

void DashboardAssistantPanel::_apply(const Inputs& inputs, EventPreview preview) {
    const bool headerChanged = inputs.watcherStatus != _inputs.watcherStatus || inputs.currentFile != _inputs.currentFile;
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
    look.icon = ChatIcons::kSearch;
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

void DashboardAssistantPanel::_openFile(const ordered_json& entry) {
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
        _errorMessage = AssistantChat::statusText(*outcome.status, QStringLiteral("Server error (%1).").arg(*outcome.status));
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
