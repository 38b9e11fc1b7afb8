#include "screens/dashboard/log_entry.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

std::optional<QString> textOf(const nlohmann::ordered_json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

LogEntry LogEntry::fromJson(const nlohmann::ordered_json& o) {
    LogEntry e;
    e.timestamp = textOf(o, "timestamp").value_or(QString());
    if (auto type = textOf(o, "type")) e.type = *type;
    e.message = textOf(o, "message").value_or(QString());
    return e;
}

LogEntry LogEntry::fromVariantMap(const QVariantMap& o) {
    auto text = [&o](const QString& key) -> std::optional<QString> {
        const QVariant v = o.value(key);
        if (v.metaType().id() != QMetaType::QString) return std::nullopt;
        return v.toString();
    };
    LogEntry e;
    e.timestamp = text(QStringLiteral("timestamp")).value_or(QString());
    if (auto t = text(QStringLiteral("type"))) e.type = *t;
    e.message = text(QStringLiteral("message")).value_or(QString());
    return e;
}
