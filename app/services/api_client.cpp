/*
 * Sends requests to the local backend through one shared QNetworkAccessManager and returns every
 * outcome as an ApiReply value instead of throwing. call encodes an optional JSON body and hands a
 * built request to send, which picks get, post or a custom verb. sendFile builds a multipart
 * upload and posts it. Both send and sendFile await collect, which reads the status and body,
 * pulls the backend's detail text out of a refusal, or classifies a transport failure. ApiReply's
 * helpers then parse the body as JSON for the screens.
 */
#include "services/api_client.h"

#include "services/http_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QCoro/QCoroNetworkReply>

#include <memory>

QNetworkAccessManager& ApiClient::network() {
    // Lives as long as the application object; recreated if a test builds a new one.
    static QPointer<QNetworkAccessManager> manager;
    // The QPointer turns null when the application object deletes the manager, so the next call
    // builds a fresh one with the same no-proxy setting.
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Everything goes to the loopback backend: never through a proxy from the environment.
        manager->setProxy(QNetworkProxy::NoProxy);
    }
    return *manager;
}

namespace {

// Replies are released with deleteLater, so a reply is never deleted while Qt is still delivering
// one of its signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

const QString kNotJson = QStringLiteral("The backend's answer is not valid JSON.");

} // namespace

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

std::optional<nlohmann::ordered_json> ApiReply::json() const {
    nlohmann::ordered_json value =
        nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::ordered_json> ApiReply::object() const {
    if (!ok()) return std::nullopt;
    std::optional<nlohmann::ordered_json> value = json();
    // A JSON value that is not an object is wrapped, so callers can always index an object. For
    // example, a body of [1,2] becomes {"data":[1,2]}.
    if (value && !value->is_object()) value = nlohmann::ordered_json::object({{"data", std::move(*value)}});
    return value;
}

QString ApiReply::failure() const {
    if (!ok()) return errorText;
    // A 200 whose body parses gives an empty string; a 200 that does not parse gives the fixed
    // not-JSON text.
    return object() ? QString() : kNotJson;
}

QString ApiReply::failureText(const QString& fallback) const {
    if (transportFailure) return errorText;
    // For example, a 404 with {"detail":"No such item"} gives "Exception: No such item"; without a
    // detail, the caller's fallback follows the prefix.
    return QStringLiteral("Exception: ") + detail.value_or(fallback);
}

QString ApiClient::authFailedMessage() {
    return QStringLiteral("Authentication failed (HTTP 401) against http://127.0.0.1:8000. Stop any stale uvicorn "
                          "process using a different token and retry.");
}

namespace {
// Waits for `reply` and takes everything it brought as a value.
QCoro::Task<ApiReply> collect(ReplyPtr reply) {
    co_await reply.get();

    ApiReply answer;
    // A valid status attribute means an HTTP answer arrived, even an error status. Only without
    // one is the outcome treated as a transport failure.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.statusCode = status.toInt();
        answer.body = reply->readAll();
        // The detail and the error text are only extracted for a non-200, so errorText stays empty
        // after success.
        if (!answer.ok()) {
            const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            answer.detail = ApiClient::_extractDetail(contentType, answer.body);
            answer.errorText = ApiClient::_extractError(answer.statusCode, contentType, answer.body);
        }
        co_return answer;
    }
    switch (reply->error()) {
    // A transfer time-out aborts the reply; nothing else here aborts one.
    case QNetworkReply::TimeoutError:
    // A cancelled reply is reported as a time-out, with the request's path in the text.
    case QNetworkReply::OperationCanceledError:
        answer.transportFailure = TransportError::Kind::Timeout;
        answer.errorText = QStringLiteral("Request timed out: %1").arg(reply->url().path());
        break;
    default:
        answer.transportFailure = TransportError::Kind::Network;
        answer.errorText = reply->errorString();
        break;
    }
    co_return answer;
}

// A quoted form-data parameter: quotes and line breaks would end the header early.
QByteArray quotedParameter(const QString& value) {
    QByteArray out = value.toUtf8();
    // Percent-encodes the three characters that could close the quoted value or the header line,
    // then wraps the value in quotes. For example, a"b.pdf becomes "a%22b.pdf".
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}
} // namespace

QCoro::Task<ApiReply> ApiClient::send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body) {
    // The request (and so the token) was taken by the caller, before any suspension.
    ReplyPtr reply;
    // A body goes out with post for POST and with sendCustomRequest for any other verb, so PUT or
    // PATCH carry their bodies too.
    if (body) {
        reply.reset(verb == "POST" ? network().post(request, *body)
                                   : network().sendCustomRequest(request, verb, *body));
    } else if (verb == "GET") {
        reply.reset(network().get(request));
    } else {
        // No upload device at all: a plain post() would add a default content type. An
        // explicit zero length tells the server not to wait for a body.
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply.reset(network().sendCustomRequest(request, verb));
    }
    co_return co_await collect(std::move(reply));
}

QCoro::Task<ApiReply> ApiClient::sendFile(QString path, UploadFile file, ms timeout) {
    // The unique_ptr deletes the multipart, and with it the file device parented to it, if the
    // function returns before posting.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + quotedParameter(file.fieldName) +
                                                 "; filename=" + quotedParameter(file.fileName));
    part.setRawHeader("Content-Type", file.contentType);
    if (!file.path.isEmpty()) {
        // The multipart owns the file and reads it in chunks while the request is sent.
        auto* device = new QFile(file.path, multipart.get());
        // When the file cannot be opened, the function returns here before any request is made.
        if (!device->open(QIODevice::ReadOnly)) {
            ApiReply failed;
            failed.transportFailure = TransportError::Kind::File;
            failed.errorText = QStringLiteral("Cannot read %1: %2").arg(file.fileName, device->errorString());
            co_return failed;
        }
        part.setBodyDevice(device);
    } else {
        part.setBody(file.bytes);
    }
    multipart->append(part);
    ReplyPtr reply(network().post(BackendHttp::request(path, false, timeout), multipart.get()));
    // Ownership moves to the reply, so the multipart and its file stay alive until the reply is
    // deleted after collect.
    multipart.release()->setParent(reply.get());
    co_return co_await collect(std::move(reply));
}

namespace {
std::optional<QByteArray> encoded(const std::optional<nlohmann::ordered_json>& body) {
    if (!body) return std::nullopt;
    // dump() writes compact JSON; the bytes are copied into a QByteArray for the request.
    const std::string text = body->dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

QCoro::Task<ApiReply> ApiClient::call(QByteArray verb, QString path, std::optional<nlohmann::ordered_json> body,
                                      ms timeout) {
    // Whether a body is present is passed to the request builder as well as to send.
    co_return co_await send(BackendHttp::request(path, body.has_value(), timeout), std::move(verb), encoded(body));
}

QString ApiClient::_extractError(int statusCode, const QByteArray& contentType, const QByteArray& body) {
    // For example, a 500 with a plain-text body has no detail, giving "Request failed (HTTP 500)".
    return _extractDetail(contentType, body).value_or(QStringLiteral("Request failed (HTTP %1)").arg(statusCode));
}

std::optional<QString> ApiClient::_extractDetail(const QByteArray& contentType, const QByteArray& body) {
    // Charset from the content type; without one, JSON is UTF-8 and anything else Latin-1.
    QByteArray mime = contentType;
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    // The first ';'-separated part is the media type, lower-cased. The later parts are scanned for
    // a charset parameter, whose value may be quoted.
    if (!parts.isEmpty()) mime = parts.first().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        if (param.toLower().startsWith("charset=")) {
            // mid(8) skips the eight characters of "charset=". For example, charset="UTF-8" gives
            // UTF-8 once the quotes are stripped.
            charset = param.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // Covers both application/json and structured types such as application/problem+json.
    const bool isJson = mime == "application/json" || mime.endsWith("+json");
    if (charset.isEmpty()) charset = isJson ? QByteArray("utf-8") : QByteArray("iso-8859-1");

    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    // An unknown charset name or bytes that do not decode give no detail, rather than garbled
    // text.
    if (!decoder.isValid()) return std::nullopt;
    const QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;

    // The decoded text is re-encoded as UTF-8 because the JSON parser reads UTF-8 bytes.
    const QByteArray utf8 = text.toUtf8();
    const nlohmann::ordered_json value =
        nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto detail = value.find("detail");
    if (detail == value.end() || detail->is_null()) return std::nullopt;
    if (detail->is_string()) return QString::fromStdString(detail->get<std::string>());
    // A detail that is not a string, such as a list of validation errors, comes back as its JSON
    // text.
    return QString::fromStdString(detail->dump());
}
