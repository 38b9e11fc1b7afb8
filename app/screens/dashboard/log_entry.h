#pragma once

#include <QString>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>

// One system log line (GET /api/logs, the "log" event) as the console and the
// pipeline read it.
struct LogEntry {
    QString timestamp;                     // empty when absent: shown as "[] "
    QString type = QStringLiteral("INFO"); // "INFO" when absent
    QString message;                       // empty when absent

    // From a backend log object; fields that are missing or not text take the defaults.
    static LogEntry fromJson(const nlohmann::ordered_json& object);
    static LogEntry fromVariantMap(const QVariantMap& object);
    bool operator==(const LogEntry&) const = default;
};
