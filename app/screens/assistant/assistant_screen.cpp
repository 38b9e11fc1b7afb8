/*
 * Shows a chat screen: a header with model status and a local-only badge, a body that switches
 * from an empty state with suggested queries to the chat list, an error banner, and an input bar.
 * On construction and on each backend-ready revision it fetches the schema and model info, which
 * update the status line and the industry-specific prompts. Sending a question appends it, puts
 * the input into loading, and awaits AssistantChat::ask with the earlier history. The result then
 * either appends an answer or fills the error banner. Citations open a details dialog, and copy
 * puts the answer text on the clipboard.
 */
#include "screens/assistant/assistant_screen.h"

#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "utils/field_text.h"
#include "widgets/chat_views.h"
#include "widgets/citation_details_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using nlohmann::ordered_json;

const QStringList AssistantScreen::kDefaultQueries = {
    QStringLiteral("What is the total amount billed across all documents?"),
    QStringLiteral("Summarize the key terms and dates of processed files."),
    QStringLiteral("Show documents pending manual review."),
    QStringLiteral("Which vendors or entities appear most frequently?"),
};

// Case-insensitive substring match, checked in this order: legal, then finance or account, then
// health. Legal Finance gets the legal set, Accounting gets the finance set, and anything else
// gets the last set.
QStringList AssistantScreen::_promptsForIndustry(const QString& industry) {
    const QString lower = industry.toLower();
    if (lower.contains(QLatin1String("legal")))
        return {QStringLiteral("Summarize key obligations across indexed contracts and NDAs."),
                QStringLiteral("What is the total retainer or settlement amount across matters?"),
                QStringLiteral("Which legal filings or briefs have the earliest dates?"),
                QStringLiteral("List all client matters processed into archives.")};
    if (lower.contains(QLatin1String("finance")) || lower.contains(QLatin1String("account")))
        return {QStringLiteral("What is the total monetary amount across all invoices and receipts?"),
                QStringLiteral("Break down expenses by tax category or vendor."),
                QStringLiteral("List any vendor invoices missing dates or totals."),
                QStringLiteral("Summarize tax forms indexed this year.")};
    if (lower.contains(QLatin1String("health")))
        return {QStringLiteral("List indexed clinical referrals and lab reports by department."),
                QStringLiteral("What is the total billed or co-pay amount recorded?"),
                QStringLiteral("Summarize recent healthcare provider notices."),
                QStringLiteral("Which documents required Vision OCR transcription?")};
    return {QStringLiteral("What is the total amount billed across all invoices?"),
            QStringLiteral("Summarize indexed leases and renewal dates."),
            QStringLiteral("Which property addresses have the highest total maintenance costs?"),
            QStringLiteral("List all maintenance requests and vendor invoices.")};
}

AssistantScreen::AssistantScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistant_screen"));
    // The bottom margin keeps the question box and its send button clear of the shell's
    // floating feedback button.
    auto* column = columnLayout(this, 16, {24, 24, 24, kFloatingButtonReach + 16});
    column->addWidget(_buildHeader());

    // Page 0 is the empty state and page 1 the chat list. _appendMessage switches to the list on
    // the first message, and nothing switches back.
    _body = new QStackedWidget(this);
    _body->addWidget(_buildEmptyState());
    _list = new ChatList(ChatLook::workspace(), _body);
    connect(_list, &ChatList::citationClicked, this, &AssistantScreen::_showCitationDetails);
    connect(_list, &ChatList::copyRequested, this, &AssistantScreen::_copyAnswer);
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    // Fill and border are the error colour at 10% and 20% alpha. The banner stays hidden until
    // _refreshError finds a message.
    _error.banner = new RoundedPanel([] { return AppTheme::withAlpha(DesignTokens::error, 0.10); },
                                     [] { return AppTheme::withAlpha(DesignTokens::error, 0.20); }, 8, this);
    _error.banner->setObjectName(QStringLiteral("assistant_error_banner"));
    auto* bannerRow = rowLayout(_error.banner, 10, {14, 10, 14, 10});
    bannerRow->addWidget(new GlyphLabel(KitIcons::kError, 18, Ink::Error, _error.banner), 0, Qt::AlignTop);
    _error.text = new ThemedText({}, AppFonts::body(13), Ink::Error, ThemedText::Mode::Wrap, _error.banner);
    _error.text->setObjectName(QStringLiteral("assistant_error_text"));
    bannerRow->addWidget(_error.text, 1);
    _error.banner->hide();
    column->addWidget(_error.banner);

    _input = new ChatInputBar(ChatInputBar::Kind::Workspace, this);
    connect(_input, &ChatInputBar::submitted, this, [this](const QString& text) { _sendMessage(text); });
    column->addWidget(_input);

    // Each bump of the readiness revision fetches the schema and models again. The first fetch
    // starts here and is not awaited.
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this, &AssistantScreen::_onBackendReady);
    _fetchModels();
}

QWidget* AssistantScreen::_buildHeader() {
    auto* header = new QWidget(this);
    auto* row = rowLayout(header, 16);

    auto* left = columnLayout(nullptr, 4);
    auto* title = new ThemedText(QStringLiteral("AI Search Assistant"), AppFonts::heading(24), Ink::Primary,
                                 ThemedText::Mode::Elide, header);
    title->setObjectName(QStringLiteral("assistant_title"));
    left->addWidget(title);
    auto* status = rowLayout(nullptr, 8);
    _status.dot = new ColorDot(6, Ink::Success, header);
    _status.dot->setObjectName(QStringLiteral("model_status_dot"));
    _status.text = new ThemedText({}, AppFonts::body(12), Ink::Secondary, ThemedText::Mode::Elide, header);
    _status.text->setObjectName(QStringLiteral("model_status"));
    status->addWidget(_status.dot, 0, Qt::AlignVCenter);
    status->addWidget(_status.text, 1);
    left->addLayout(status);
    row->addLayout(left, 1);

    auto* badge = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                   [] { return DesignTokens::surfaceBorder; }, 8, header);
    badge->setObjectName(QStringLiteral("local_only_badge"));
    auto* badgeRow = rowLayout(badge, 6, {10, 6, 12, 6});
    badgeRow->addWidget(new GlyphLabel(KitIcons::kLock, 14, Ink::Secondary, badge));
    badgeRow->addWidget(new ThemedText(QStringLiteral("Local only"), AppFonts::body(12, QFont::Medium), Ink::Secondary,
                                       ThemedText::Mode::Elide, badge));
    row->addWidget(badge, 0, Qt::AlignTop);
    // Needs _status.dot and _status.text, both created just above.
    _refreshStatus();
    return header;
}

QWidget* AssistantScreen::_buildEmptyState() {
    // Created without a parent and handed to the scroll area returned at the end.
    auto* content = new QWidget();
    auto* column = columnLayout(content, 0, {0, 24, 0, 24});
    column->addStretch(1);
    // One line of text centred in the column.
    auto centredLine = [column, content](const QString& text, const QFont& font, Ink ink) {
        auto* line = new ThemedText(text, font, ink, ThemedText::Mode::Elide, content);
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    };

    column->addWidget(glyphTile(KitIcons::kQuestionAnswer, 24, Ink::Accent, 48, 12, content), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    centredLine(QStringLiteral("Ask Vellumar Assistant"), AppFonts::heading(18), Ink::Primary);
    column->addSpacing(8);
    auto* text = new ThemedText(QStringLiteral("Query your organized archives in natural language. Answers search your "
                                               "local vector store with page-level citations."),
                                AppFonts::body(13), Ink::Secondary, ThemedText::Mode::Wrap, content);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setLineHeight(1.5);
    text->setMaximumWidth(450);
    // Centred by stretches, not by alignment: wrapped text needs its height for the width it gets.
    auto centred = [column](QWidget* w) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        // Stretch 100 against 1 on each side gives the widget nearly the whole row, up to its
        // maximum width. Past that width, the side stretches share the rest.
        row->addWidget(w, 100);
        row->addStretch(1);
        column->addLayout(row);
    };
    centred(text);
    column->addSpacing(28);

    centredLine(QStringLiteral("Suggested queries"), AppFonts::body(12, QFont::Medium), Ink::Muted);
    column->addSpacing(12);

    auto* suggestions = new QWidget(content);
    suggestions->setObjectName(QStringLiteral("suggested_queries"));
    suggestions->setMaximumWidth(600);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the flow layout grow taller as chips wrap onto more lines.
    policy.setHeightForWidth(true);
    suggestions->setSizePolicy(policy);
    _suggestionFlow = new FlowLayout(suggestions, 10, 10);
    _suggestionFlow->setCentred(true);
    centred(suggestions);
    column->addStretch(1);
    // Filled only now that _suggestionFlow exists; later industry changes refill it.
    _refreshSuggestions();

    auto* scroll = transparentScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("assistant_empty_state"));
    return scroll;
}

void AssistantScreen::_onBackendReady() { _fetchModels(); }

QCoro::Task<> AssistantScreen::_fetchModels() {
    QPointer<AssistantScreen> self(this);
    // Both requests start now; neither has a time limit.
    auto schemaTask = ApiClient::call("GET", QStringLiteral("/api/schema"), std::nullopt, ApiClient::kNoTimeLimit);
    auto modelsTask = ApiClient::call("GET", QStringLiteral("/api/models"), std::nullopt, ApiClient::kNoTimeLimit);
    // The schema reply is awaited first, while the models request keeps running.
    const ApiReply schema = co_await std::move(schemaTask);
    if (!self) co_return;
    const ApiReply models = co_await std::move(modelsTask);
    if (!self) co_return;

    // A schema request that failed or was refused changes nothing; one that answered 200
    // with something else than an object fails the step like an unreachable backend.
    std::optional<ordered_json> schemaBody;
    // Models with status 0, meaning no reply, fail the step whatever the schema did. A schema
    // status other than 200 is ignored, but a 200 body from either request that is not a JSON
    // object fails the step. For example, schema 500 with a models 200 object still updates the
    // status line.
    bool failed = models.statusCode == 0;
    if (!failed && schema.ok()) {
        schemaBody = schema.json();
        failed = !schemaBody || !schemaBody->is_object();
    }
    std::optional<ordered_json> modelsBody;
    if (!failed && models.ok()) {
        modelsBody = models.json();
        failed = !modelsBody || !modelsBody->is_object();
    }
    if (failed) {
        _ollamaOnline = false;
        _modelStatus = QStringLiteral("Local Engine Offline");
        _refreshStatus();
        co_return;
    }

    if (schemaBody) {
        const auto industry = schemaBody->find("industry");
        const QString text = industry == schemaBody->end() ? QString() : FieldText::jsonText(*industry);
        // Prompts are rebuilt only for a non-empty industry that yields a different set, so
        // repeated fetches leave the chips alone.
        if (!text.isEmpty() && _promptsForIndustry(text) != _suggestedQueries) {
            _suggestedQueries = _promptsForIndustry(text);
            _refreshSuggestions();
        }
    }
    // Any status but 200: the status line stays as it was.
    if (!modelsBody) co_return;
    const auto member = [&](const char* key) -> std::optional<QString> {
        const auto it = modelsBody->find(key);
        if (it == modelsBody->end() || it->is_null()) return std::nullopt;
        return FieldText::jsonText(*it);
    };
    const auto online = modelsBody->find("ollama_online");
    // Only a JSON true counts as online; a missing key, null, or the string "true" reads as
    // offline.
    _ollamaOnline = online != modelsBody->end() && online->is_boolean() && online->get<bool>();
    const QString engine = member("embedding_engine").value_or(kDefaultEngine);
    // For example, online with no active_model gives Local Model: No chat model installed •
    // followed by the engine, which falls back to kDefaultEngine when it is absent or null.
    _modelStatus = _ollamaOnline ? QStringLiteral("Local Model: ") +
                                       member("active_model").value_or(QStringLiteral("No chat model installed")) +
                                       QStringLiteral(" • ") + engine
                                 : QStringLiteral("Local Ollama Offline • ") + engine;
    _refreshStatus();
}

// Takes the query by value, so the coroutine frame owns its copy across the suspension.
QCoro::Task<> AssistantScreen::_sendMessage(QString query) {
    // One question at a time: the field is disabled and the chips are gone meanwhile.
    if (query.trimmed().isEmpty() || _isLoading) co_return;
    QPointer<AssistantScreen> self(this);

    // Built before the question is appended, so the history holds earlier turns only.
    ordered_json history = AssistantChat::historyFor(_messages);
    _isLoading = true;
    // A previous error is cleared, and its banner hidden, as soon as a new question goes out.
    _errorMessage.reset();
    _appendMessage(ChatMessage::question(query));
    _refreshError();
    _refreshLoading();
    _input->field()->clear();
    _scrollToBottom();

    const AssistantChat::Outcome outcome = co_await AssistantChat::ask(query, std::move(history));
    if (!self) co_return;

    // An answer is appended as a message. An HTTP status becomes banner text through statusText,
    // with the server-error text as fallback. Anything else is a connection failure with the
    // reported reason, or none.
    if (outcome.answer) {
        _appendMessage(*outcome.answer);
    } else if (outcome.status) {
        _errorMessage = AssistantChat::statusText(
            *outcome.status,
            QStringLiteral("Server error (%1). Please make sure Ollama and backend are online.").arg(*outcome.status));
    } else {
        _errorMessage =
            QStringLiteral("Failed to connect to the local AI engine: ") + outcome.failure.value_or(QString());
    }
    // Loading ends on every path that reaches here, which re-enables the input. If the screen is
    // gone, the early return skips this.
    _isLoading = false;
    _refreshError();
    _refreshLoading();
    _scrollToBottom();
}

void AssistantScreen::_showCitationDetails(const ordered_json& citation) {
    CitationDetailsDialog::showFor(citation, this);
}

void AssistantScreen::_copyAnswer(const ChatMessage& answer) {
    // The clipboard gets AssistantChat::copyText of the answer, and a success notice confirms it.
    QGuiApplication::clipboard()->setText(AssistantChat::copyText(answer));
    showNotice(this, QStringLiteral("Answer and citations copied to clipboard"), DesignTokens::success);
}

void AssistantScreen::_scrollToBottom() { _list->scrollToBottom(); }

void AssistantScreen::_appendMessage(const ChatMessage& message) {
    _messages.append(message);
    _list->append(message);
    _body->setCurrentWidget(_list);
}

void AssistantScreen::_refreshStatus() {
    _status.dot->setInk(_ollamaOnline ? Ink::Success : Ink::Warning);
    _status.text->setText(_modelStatus);
}

void AssistantScreen::_refreshSuggestions() {
    // Every chip is deleted along with its layout item before the current _suggestedQueries are
    // added back in order.
    while (QLayoutItem* item = _suggestionFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    ChipButton::Look look;
    look.font = AppFonts::body(13);
    look.icon = KitIcons::kSearch;
    look.iconSize = 16;
    look.fill = [] { return DesignTokens::surface; };
    look.radius = 8;
    look.paddingH = 12;
    look.paddingV = 8;
    look.maxTextWidth = 540;
    for (const QString& query : _suggestedQueries) {
        auto* chip = new ChipButton(query, look, _suggestionFlow->parentWidget());
        chip->setObjectName(QStringLiteral("suggested_query"));
        // Each chip captures its own query and sends it as if typed. _sendMessage drops it while a
        // question is loading.
        connect(chip, &QAbstractButton::clicked, this, [this, query] { _sendMessage(query); });
        _suggestionFlow->addWidget(chip);
    }
}

void AssistantScreen::_refreshError() {
    _error.text->setText(_errorMessage.value_or(QString()));
    // The banner is visible exactly while an error message is set.
    _error.banner->setVisible(_errorMessage.has_value());
}

void AssistantScreen::_refreshLoading() { _input->setLoading(_isLoading); }
