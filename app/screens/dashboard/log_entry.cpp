/*
 * Builds a LogEntry from a JSON log object or a QVariantMap. Each of the three fields is taken
 * only when it is text; otherwise it keeps its default.
 */
#include "screens/dashboard/log_entry.h"

#include "utils/json_member.h"

LogEntry LogEntry::fromJson(const nlohmann::ordered_json& o) {
    LogEntry e;
    e.timestamp = JsonMember::text(o, "timestamp").value_or(QString());
    // Only a text type replaces the "INFO" default.
    if (auto type = JsonMember::text(o, "type")) e.type = *type;
    e.message = JsonMember::text(o, "message").value_or(QString());
    return e;
}

LogEntry LogEntry::fromVariantMap(const QVariantMap& o) {
    auto text = [&o](const QString& key) -> std::optional<QString> {
        const QVariant v = o.value(key);
        // Only a value of QString type counts; a number stored under "message" leaves the message
        // empty.
        if (v.metaType().id() != QMetaType::QString) return std::nullopt;
        return v.toString();
    };
    LogEntry e;
    e.timestamp = text(QStringLiteral("timestamp")).value_or(QString());
    if (auto t = text(QStringLiteral("type"))) e.type = *t;
    e.message = text(QStringLiteral("message")).value_or(QString());
    return e;
}
