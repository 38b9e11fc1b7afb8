/*
 * Builds requests to the local backend and turns a streamed HTTP reply into server-sent events.
 * Requests carry the app's base URL and auth headers, do not follow redirects and set a transfer
 * timeout. EventStreamReader pulls the reply's bytes as they arrive, LineSplitter cuts them into
 * UTF-8 lines, and SseEventAssembler gathers those lines into named events. Events are emitted one
 * at a time until the reply finishes, a listener stops the stream or a line fails to decode.
 */
#include "services/http_helpers.h"

#include "utils/constants.h"

#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

namespace BackendHttp {

QNetworkRequest request(const QString& path, bool json, std::chrono::milliseconds timeout) {
    return requestTo(AppConstants::baseUrl(), path, AppConstants::authHeaders(json), timeout);
}

QNetworkRequest requestTo(const QString& baseUrl, const QString& path,
                          const QList<QPair<QByteArray, QByteArray>>& headers, std::chrono::milliseconds timeout) {
    QNetworkRequest req(QUrl(baseUrl + path));
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    // With manual policy a redirect comes back as the reply itself instead of being followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    return req;
}

QNetworkRequest eventStreamRequest(const QString& path) {
    QNetworkRequest req = request(path);
    req.setRawHeader("Accept", "text/event-stream");
    // Events must arrive as they are sent, not when a cache decides.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return req;
}

} // namespace BackendHttp

std::optional<QString> LineSplitter::_decode(const QByteArray& bytes) const {
    // Each line is decoded on its own; in Strict mode invalid UTF-8 makes the line nullopt,
    // otherwise the text is returned despite the error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() && _mode == Mode::Strict) return std::nullopt;
    return text;
}

QStringList LineSplitter::feed(const QByteArray& chunk) {
    QStringList lines;
    // After one failed line the splitter stays stopped and returns nothing more.
    if (_error) return lines;
    auto complete = [&] {
        std::optional<QString> text = _decode(_pending);
        _pending.clear();
        if (!text) {
            _error = true;
            return false;
        }
        lines << *text;
        return true;
    };
    for (char c : chunk) {
        if (c == '\n') {
            // The LF of a CR LF pair: the line was already ended by its CR.
            if (_afterCr) {
                _afterCr = false;
                continue;
            }
            // Example: "a\r\nb\n\n" yields "a" at the CR, skips the LF, then "b" and an empty
            // line, which ends an event.
            if (!complete()) return lines;
        } else if (c == '\r') {
            _afterCr = true;
            if (!complete()) return lines;
        } else {
            _afterCr = false;
            _pending.append(c);
        }
    }
    return lines;
}

std::optional<QString> LineSplitter::finish() {
    // Only bytes left without a line end are returned here.
    if (_error || _pending.isEmpty()) return std::nullopt;
    std::optional<QString> text = _decode(_pending);
    _pending.clear();
    if (!text) _error = true;
    return text;
}

std::optional<SseEventAssembler::Event> SseEventAssembler::addLine(const QString& line) {
    if (line.isEmpty()) {
        // A blank line with no data lines emits nothing.
        if (_data.isEmpty()) return std::nullopt;
        // Several data lines join with newlines: "data: a" and "data: b" give "a\nb".
        Event event{_name, _data.join(QLatin1Char('\n'))};
        _name.clear();
        _data.clear();
        return event;
    }
    // Lines starting with ':' are comments; fields other than event and data are ignored.
    if (line.startsWith(QLatin1Char(':'))) return std::nullopt;
    if (line.startsWith(QLatin1String("event:"))) {
        _name = line.mid(6).trimmed();
    } else if (line.startsWith(QLatin1String("data:"))) {
        _data << line.mid(5).trimmed();
    }
    return std::nullopt;
}

EventStreamReader::EventStreamReader(QNetworkReply* reply, QObject* parent) : QObject(parent), _reply(reply) {
    connect(reply, &QNetworkReply::readyRead, this, &EventStreamReader::_read);
    connect(reply, &QNetworkReply::finished, this, [this] {
        // Drains any bytes still buffered before the stream is ended.
        _read();
        if (_ended) return;
        if (auto rest = _lines.finish()) {
            if (auto event = _events.addLine(*rest)) Q_EMIT eventReceived(event->name, event->data);
        }
        _end();
    });
    // Bytes that arrived before the reader existed.
    if (reply->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &EventStreamReader::_read, Qt::QueuedConnection);
}

void EventStreamReader::_read() {
    // An aborted reply is closed: nothing more to read from it.
    if (_ended || !_reply || !_reply->isOpen()) return;
    const QStringList lines = _lines.feed(_reply->readAll());
    for (const QString& line : lines) {
        if (auto event = _events.addLine(line)) {
            // Detects a listener deleting the reader during the emit.
            QPointer<EventStreamReader> self(this);
            Q_EMIT eventReceived(event->name, event->data);
            if (!self || _ended) return; // a listener may close the stream
        }
    }
    // A decode error ends the stream after the lines decoded before it were delivered.
    if (_lines.hasError()) _end();
}

void EventStreamReader::_end() {
    if (_ended) return;
    _ended = true;
    // Later signals from the reply no longer reach this reader, so ended is emitted only once.
    if (_reply) disconnect(_reply, nullptr, this, nullptr);
    Q_EMIT ended();
}
