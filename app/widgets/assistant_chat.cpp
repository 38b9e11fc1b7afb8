/*
 * Builds the POST /api/chat request from the latest messages, sends it through ApiClient and turns
 * the reply into an Outcome. It also makes the texts shown or copied from an answer's citations.
 * ask reads a reply body through answerFrom. answerFrom, citationLabel and copyText read members
 * through textMember, so a missing or non-text member falls back to a default.
 */
#include "widgets/assistant_chat.h"

#include "services/api_client.h"
#include "utils/field_text.h"

using nlohmann::ordered_json;

namespace AssistantChat {

ordered_json historyFor(const QList<ChatMessage>& messages) {
    ordered_json history = ordered_json::array();
    // Starts 6 from the end, or at 0 for shorter lists: 10 messages send entries 4 to 9.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - 6);
    for (qsizetype i = first; i < messages.size(); ++i) {
        const ChatMessage& m = messages[i];
        history.push_back(ordered_json{{"role", m.isUser ? "user" : "assistant"}, {"content", m.text.toStdString()}});
    }
    return history;
}

std::optional<QString> textMember(const ordered_json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

ChatMessage answerFrom(const ordered_json& body) {
    ChatMessage answer;
    answer.isUser = false;
    answer.text = textMember(body, "answer").value_or(kNoAnswer);
    if (body.is_object()) {
        const auto it = body.find("citations");
        if (it != body.end() && it->is_array()) answer.citations = *it;
    }
    return answer;
}

QCoro::Task<Outcome> ask(QString query, ordered_json history) {
    ordered_json body{{"query", query.toStdString()}, {"history", std::move(history)}};
    Outcome outcome;
    // An answer from a local model may take long: no time limit.
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/chat"), std::move(body), ApiClient::kNoTimeLimit);
    // When reply.object() yields an object it becomes the answer. Otherwise an ok reply or a
    // transport failure gives reply.failure() as text, and any other reply keeps only its status
    // code.
    if (const std::optional<ordered_json> answer = reply.object()) outcome.answer = answerFrom(*answer);
    else if (reply.ok() || reply.transportFailure) outcome.failure = reply.failure();
    else outcome.status = reply.statusCode;
    co_return outcome;
}

QString statusText(int status, const QString& fallback) {
    // A refused token is not cured by starting Ollama: say what is wrong.
    return status == 401 ? ApiClient::authFailedMessage() : fallback;
}

QString citationLabel(const ordered_json& citation, const QString& fallbackName) {
    QString label = textMember(citation, "name").value_or(fallbackName);
    if (citation.is_object()) {
        const auto pages = citation.find("pages");
        // Pages appear only for a non-empty list. Each page goes through jsonText, so 3 and "iv"
        // print as they are, as in "Lease (p. 3, iv)".
        if (pages != citation.end() && pages->is_array() && !pages->empty()) {
            QStringList parts;
            for (const auto& p : *pages) parts << FieldText::jsonText(p);
            label += QStringLiteral(" (p. ") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    return label;
}

QString copyText(const ChatMessage& answer) {
    QStringList lines;
    for (const auto& c : answer.citations) {
        // Each citation gives one line "- name (path)", with Doc for a missing name and empty
        // parentheses for a missing path.
        lines << QStringLiteral("- ") + textMember(c, "name").value_or(QStringLiteral("Doc")) + QStringLiteral(" (") +
                     textMember(c, "path").value_or(QString()) + QLatin1Char(')');
    }
    return QStringLiteral("Vellumar AI Answer:\n") + answer.text + QStringLiteral("\n\nSources:\n") +
           lines.join(QLatin1Char('\n'));
}

} // namespace AssistantChat
