#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Why a request got no HTTP answer.
struct TransportError {
    // File: a file to upload could not be opened, so nothing was sent.
    enum class Kind { Timeout, Network, File };
};

// What one request got back: every outcome is a value, nothing throws. `statusCode` is 0
// when no HTTP answer arrived.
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
    // The body of a 200 as a JSON object (any other JSON value comes as {"data": value});
    // none when the request failed or the body is not JSON: failure() says why.
    std::optional<nlohmann::ordered_json> object() const;
    // Why object() is none: errorText when the request failed, "The backend's answer is not
    // valid JSON." for a 200 it cannot read; empty when object() has a value.
    QString failure() const;
    // What a screen shows for a reply that is not ok(): the transport failure's text when no
    // answer arrived, else "Exception: " and the backend's `detail`, or `fallback` when the
    // backend sent none.
    QString failureText(const QString& fallback) const;
};

// The text a screen shows for a task that failed with an exception (what()).
QString errorText(const std::exception& error);

// Authenticated JSON and byte requests to the local backend. Stateless: the base address
// and the token come from AppConstants when each request is built.
class ApiClient final {
public:
    ApiClient() = delete;
    using ms = std::chrono::milliseconds;
    // A timeout of zero: the request waits as long as the backend takes.
    static constexpr ms kNoTimeLimit{0};

    // The one request of the screens: `verb` `path` with an optional JSON body; every
    // outcome comes back as status, body and error text (ApiReply::object() and failure()
    // read a JSON answer). A zero timeout (kNoTimeLimit) means none.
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
    static QCoro::Task<ApiReply> sendFile(QString path, UploadFile file, ms timeout = kNoTimeLimit);

    // Shown wherever the backend refuses the app's token.
    static QString authFailedMessage();

    // The backend's `detail`, else "Request failed (HTTP <status>)".
    static QString _extractError(int statusCode, const QByteArray& contentType, const QByteArray& body);
    // Only the backend's `detail`, when there is one.
    static std::optional<QString> _extractDetail(const QByteArray& contentType, const QByteArray& body);

    // The app's one network manager; every request of every screen goes through it.
    static QNetworkAccessManager& network();
};
