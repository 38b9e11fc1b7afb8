/*
 * Declares a request call that reports failures in its result rather than by throwing, with a
 * 15-second default timeout.
 */
#pragma once

// Stand-in for the app kit's non-throwing ApiClient::call until it lands; same shape.
#include "services/api_client.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

struct ApiReply {
    int statusCode = 0;
    QByteArray body;
    QString errorText;
    // Only exactly 200 counts as success; 0 means no HTTP response arrived.
    bool ok() const { return statusCode == 200; }
    std::optional<nlohmann::ordered_json> json() const;
};

QString errorText(const std::exception& error);

namespace TriageHttp {
QCoro::Task<ApiReply> call(QByteArray verb, QString path, std::optional<nlohmann::ordered_json> body = std::nullopt,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
}
