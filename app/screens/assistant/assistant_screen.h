#pragma once

#include "widgets/assistant_chat.h"

#include <QStringList>
#include <QWidget>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

class ChatInputBar;
class ChatList;
class FlowLayout;
class QStackedWidget;
class RoundedPanel;
class ColorDot;
class ThemedText;

// Workspace "AI Assistant": questions over the filed archive, answered by the local
// backend with page citations. Shows which chat model and embedding engine the backend
// uses, suggests queries for the active schema's industry, and keeps the conversation
// for as long as the main shell lives (it is never stored).
class AssistantScreen final : public QWidget {
    Q_OBJECT
public:
    explicit AssistantScreen(QWidget* parent = nullptr);

    static const QStringList kDefaultQueries;
    static inline const QString kDefaultEngine = QStringLiteral("SQLite FTS5");

    // Four suggested queries for an industry (first match of legal, finance/account, health).
    static QStringList _promptsForIndustry(const QString& industry);

    // Reads GET /api/models and the industry of GET /api/schema (both at once).
    QCoro::Task<> _fetchModels();
    // Sends one question with the last 6 entries before it and appends the answer. Does
    // nothing for a blank question or while an answer is awaited.
    QCoro::Task<> _sendMessage(QString query);
    void _showCitationDetails(const nlohmann::ordered_json& citation);
    // The share action of an answer: the answer and its sources on the clipboard.
    void _copyAnswer(const ChatMessage& answer);

    const QList<ChatMessage>& messages() const { return _messages; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const QString& modelStatus() const { return _modelStatus; }
    bool ollamaOnline() const { return _ollamaOnline; }
    const QStringList& suggestedQueries() const { return _suggestedQueries; }
    ChatList* conversationList() const { return _list; }
    ChatInputBar* inputBar() const { return _input; }

private:
    void _onBackendReady();
    void _scrollToBottom();
    void _appendMessage(const ChatMessage& message);
    void _refreshStatus();
    void _refreshSuggestions();
    void _refreshError();
    void _refreshLoading();

    QWidget* _buildHeader();
    QWidget* _buildEmptyState();

    QList<ChatMessage> _messages;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    QString _modelStatus = QStringLiteral("Detecting local Ollama models...");
    bool _ollamaOnline = true;
    QStringList _suggestedQueries = kDefaultQueries;

    // The model status line (a dot and its text) and the error banner (a panel and its text).
    struct DotAndText {
        ColorDot* dot = nullptr;
        ThemedText* text = nullptr;
    } _status;
    struct BannerAndText {
        RoundedPanel* banner = nullptr;
        ThemedText* text = nullptr;
    } _error;
    QStackedWidget* _body = nullptr;       // the empty state, then the conversation
    FlowLayout* _suggestionFlow = nullptr; // on the box of suggested queries
    ChatList* _list = nullptr;             // the conversation and its scroll position
    ChatInputBar* _input = nullptr;        // the question field
};
