#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

// Building blocks of the request path: the request itself (sent with ApiClient::send
// when a screen needs more than ApiClient::call), and the reader for the event stream
// GET /api/events.
namespace BackendHttp {

// A request for AppConstants::baseUrl() + `path` (path starts with "/", may carry a
// query) with AppConstants::authHeaders(json), read when this is called. A zero
// `timeout` means no transfer time limit (the event stream). Redirects are not followed:
// only a 200 counts, and the token must not travel anywhere else.
QNetworkRequest request(const QString& path, bool json = false,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// The same for any loopback address and headers: the supervisor's probes of a port
// before the app holds a token for it.
QNetworkRequest requestTo(const QString& baseUrl, const QString& path,
                          const QList<QPair<QByteArray, QByteArray>>& headers,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Same, with "Accept: text/event-stream" and no time limit.
QNetworkRequest eventStreamRequest(const QString& path = QStringLiteral("/api/events"));

} // namespace BackendHttp

// Cuts a byte stream into text lines: UTF-8, a line ends at LF, CR LF or CR and the
// ending is removed. Chunks may split characters and CR LF pairs anywhere. Strict mode
// (the event stream) stops at malformed UTF-8; lenient mode (a child's output) puts the
// replacement character in its place.
class LineSplitter final {
public:
    enum class Mode { Strict, Lenient };
    explicit LineSplitter(Mode mode = Mode::Strict) : _mode(mode) {}

    // Lines completed by `chunk`. After malformed UTF-8, hasError() is true and nothing
    // more is returned.
    QStringList feed(const QByteArray& chunk);
    // The unterminated rest at the end of the stream, if any.
    std::optional<QString> finish();
    bool hasError() const { return _error; }

private:
    // Bytes of the unfinished line; CR and LF never occur inside a UTF-8 sequence, so
    // lines are cut on bytes and each is decoded whole.
    std::optional<QString> _decode(const QByteArray& bytes) const;

    Mode _mode;
    QByteArray _pending;
    bool _afterCr = false;
    bool _error = false;
};

// Lines of a server-sent event stream into events: "event:" names the event, "data:"
// lines are gathered (each trimmed) and joined with "\n", a blank line ends the event.
// Comments (":...") and other fields are ignored. A block without data delivers nothing
// and its name carries over to the next event.
class SseEventAssembler final {
public:
    struct Event {
        QString name;
        QString data;
    };
    std::optional<Event> addLine(const QString& line);

private:
    QString _name;
    QStringList _data;
};

// Reads the body of an event-stream reply as it arrives and hands out whole events.
// The owner checks the status first and keeps owning the reply.
class EventStreamReader final : public QObject {
    Q_OBJECT
public:
    explicit EventStreamReader(QNetworkReply* reply, QObject* parent = nullptr);

Q_SIGNALS:
    void eventReceived(const QString& name, const QString& data);
    // The stream is over: it ended, failed, or sent malformed UTF-8. Emitted once;
    // nothing is read after it.
    void ended();

private:
    void _read();
    void _end();

    QPointer<QNetworkReply> _reply;
    LineSplitter _lines;
    SseEventAssembler _events;
    bool _ended = false;
};
