/*
 * Sends one backend request and reports the outcome as an ApiReply instead of throwing: status
 * code, raw body, and an error text when the status is not 200. errorText prefers the message held
 * by the app's exception types over what().
 */
#include "screens/triage_queue/triage_requests.h"

#include "services/http_helpers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoro/QCoroNetworkReply>

std::optional<nlohmann::ordered_json> ApiReply::json() const {
    // Parsing without exceptions yields a discarded value for an empty or malformed body, which
    // becomes nullopt.
    auto v = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

QString errorText(const std::exception& e) {
    if (auto* api = dynamic_cast<const ApiException*>(&e)) return api->message;
    if (auto* transport = dynamic_cast<const TransportError*>(&e)) return transport->message;
    return QString::fromUtf8(e.what());
}

QCoro::Task<ApiReply> TriageHttp::call(QByteArray verb, QString path, std::optional<nlohmann::ordered_json> body,
                                       std::chrono::milliseconds timeout) {
    QNetworkRequest request = BackendHttp::request(path, body.has_value(), timeout);
    QByteArray data;
    if (body) {
        const std::string s = body->dump();
        data = QByteArray(s.data(), qsizetype(s.size()));
    } else if (verb != "GET") {
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    }
    QNetworkReply* reply = body ? ApiClient::network().sendCustomRequest(request, verb, data)
                                : ApiClient::network().sendCustomRequest(request, verb);
    co_await reply;
    ApiReply out;
    // No status attribute means no HTTP response arrived; statusCode then stays 0, so ok() is
    // false and the network error string is reported.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.body = reply->readAll();
    if (status.isValid()) {
        out.statusCode = status.toInt();
        if (out.statusCode != 200)
            out.errorText = ApiClient::_extractError(
                out.statusCode, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), out.body);
    } else {
        out.errorText = reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}
