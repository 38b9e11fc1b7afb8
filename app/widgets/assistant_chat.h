#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

// The conversation logic shared by the AI Assistant workspace and the assistant panel
// docked in the dashboard: one question and answer over POST /api/chat, the history sent
// with it, and the texts made from citations.

// One entry of a conversation; never changed once made.
struct ChatMessage {
    QString text;
    bool isUser = false;
    // The sources of an answer as the backend gave them (an array of objects with `name`,
    // `pages`, `path`, `metadata`); always empty for a question.
    nlohmann::ordered_json citations = nlohmann::ordered_json::array();

    static ChatMessage question(const QString& text) { return {text, true, nlohmann::ordered_json::array()}; }
};

namespace AssistantChat {

inline const QString kNoAnswer = QStringLiteral("I couldn't process your request.");

// At most the last 6 entries before the question, oldest first, as
// {"role": "user"|"assistant", "content": text}.
nlohmann::ordered_json historyFor(const QList<ChatMessage>& messages);

// How one POST /api/chat ended: an answer (on 200), a status (any other answer), or a
// failure text (nothing usable came back). Exactly one is set.
struct Outcome {
    std::optional<ChatMessage> answer;
    std::optional<int> status;
    std::optional<QString> failure;
};

// Sends `query` exactly as given with `history`; never throws and has no time limit.
QCoro::Task<Outcome> ask(QString query, nlohmann::ordered_json history);

// The error text of a chat answer with `status`: the app's one message for a refused
// token (401), else `fallback`.
QString statusText(int status, const QString& fallback);

// The answer of a 200 body: `answer` (kNoAnswer when missing or not text) and
// `citations` (none when missing or not a list).
ChatMessage answerFrom(const nlohmann::ordered_json& body);

// A text member of a citation or entry, or none when missing, null or not text.
std::optional<QString> textMember(const nlohmann::ordered_json& object, const char* key);

// "name (p. 3, 5)": `fallbackName` when the citation has no name, and the pages part
// only when `pages` is a non-empty list.
QString citationLabel(const nlohmann::ordered_json& citation, const QString& fallbackName);

// What the copy action of an answer puts on the clipboard.
QString copyText(const ChatMessage& answer);

} // namespace AssistantChat
