#pragma once

#include <QByteArray>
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
    ApiException(int statusCode, QString message, std::optional<QString> detail = std::nullopt);
    int statusCode;
    QString message;
    // The backend's own `detail`, when its error body had one: for callers whose fallback
    // text is not "Request failed (HTTP <status>)".
    std::optional<QString> detail;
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
    // POST of `file` as multipart/form-data, decoded like postJson. No time limit unless
    // one is given (a zero timeout). A path that cannot be opened throws TransportError
    // with Kind::File before anything is sent.
    static QCoro::Task<nlohmann::ordered_json> postFile(QString path, UploadFile file, ms timeout = ms(0));

    // The backend's `detail`, else "Request failed (HTTP <status>)".
    static QString _extractError(int statusCode, const QByteArray& contentType, const QByteArray& body);
    // Only the backend's `detail`, when there is one.
    static std::optional<QString> _extractDetail(const QByteArray& contentType, const QByteArray& body);

    // The app's one network manager; every request of every screen goes through it.
    static QNetworkAccessManager& network();
};
