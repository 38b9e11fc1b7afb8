#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

// Any HTTP answer other than 200. Its text form is `message`.
class ApiException final : public std::exception {
public:
    ApiException(int statusCode, QString message);
    int statusCode;
    QString message;
    QString toString() const { return message; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QByteArray _utf8;
};

// Transport failures (refused, reset, time-out) and undecodable 200 bodies. Never an ApiException.
class TransportError final : public std::runtime_error {
public:
    // File: a file to upload could not be opened, so nothing was sent.
    enum class Kind { Timeout, Network, Decode, File };
    TransportError(Kind kind, const QString& message);
    Kind kind;
    QString message;
    QString toString() const { return message; }
};

// What one request got back, for callers that take every outcome as a value
// (ApiClient::send). `statusCode` is 0 when no HTTP answer arrived.
struct ApiReply {
    int statusCode = 0;
    QByteArray body;
    // Empty after a 200; else the backend's `detail`, "Request failed (HTTP <status>)",
    // or the transport failure ("Request timed out: /api/x", "Connection refused").
    QString errorText;
    // The backend's own `detail` of a refusal, when its body had one: for callers whose
    // fallback text is not "Request failed (HTTP <status>)".
    std::optional<QString> detail;
    // Set when no HTTP answer arrived.
    std::optional<TransportError::Kind> transportFailure;

    bool ok() const { return statusCode == 200; }
    // The body as JSON, or nullopt when it is not JSON.
    std::optional<nlohmann::ordered_json> json() const;
};

// The one text a screen shows for a failed request or task: the ApiException's or
// TransportError's message, else what().
QString errorText(const std::exception& error);

// Authenticated JSON and byte requests to the local backend. Stateless: the base address
// and the token come from AppConstants when each request is built.
class ApiClient final {
public:
    ApiClient() = delete;
    using ms = std::chrono::milliseconds;

    static QCoro::Task<nlohmann::ordered_json> getJson(QString path, ms timeout = ms(15000));
    static QCoro::Task<nlohmann::ordered_json> postJson(QString path,
                                                        std::optional<nlohmann::ordered_json> body = std::nullopt,
                                                        ms timeout = ms(60000));
    static QCoro::Task<QByteArray> getBytes(QString path, ms timeout = ms(30000));

    // The non-throwing call for screens that act on the status themselves: every
    // outcome comes back as status, body and error text. A zero timeout means none.
    static QCoro::Task<ApiReply> call(QByteArray verb, QString path,
                                      std::optional<nlohmann::ordered_json> body = std::nullopt,
                                      ms timeout = ms(15000));

    // What every call above is built on: sends `request` (BackendHttp::request or
    // requestTo) through the app's one manager. `body` goes out as is; a request
    // other than GET without one carries an explicit zero length.
    static QCoro::Task<ApiReply> send(QNetworkRequest request, QByteArray verb = "GET",
                                      std::optional<QByteArray> body = std::nullopt);

    // One file part of a multipart/form-data upload. With a `path` the file is streamed
    // from disk as the request goes out (never read whole into memory); without one the
    // part carries `bytes`.
    struct UploadFile {
        QString fieldName = QStringLiteral("file");
        QString fileName;
        QByteArray contentType = "application/octet-stream";
        QString path;
        QByteArray bytes;
    };
    // POST of `file` as multipart/form-data, answered like call(). No time limit unless one
    // is given. A path that cannot be opened comes back as a TransportError::Kind::File
    // failure ("Cannot read <name>: <reason>") with nothing sent.
    static QCoro::Task<ApiReply> sendFile(QString path, UploadFile file, ms timeout = ms(0));

    // Shown wherever the backend refuses the app's token.
    static QString authFailedMessage();

    // The backend's `detail`, else "Request failed (HTTP <status>)".
    static QString _extractError(int statusCode, const QByteArray& contentType, const QByteArray& body);
    // Only the backend's `detail`, when there is one.
    static std::optional<QString> _extractDetail(const QByteArray& contentType, const QByteArray& body);

    // The app's one network manager; every request of every screen goes through it.
    static QNetworkAccessManager& network();
};
