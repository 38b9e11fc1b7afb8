/*
 * Tests ApiClient against a FakeBackend started afresh for each test. It covers how bodies, status
 * codes, charsets and transport failures become ApiReply fields and failure texts, and which
 * headers each request carries. It also covers the line splitter, the server-sent event assembler
 * and the event-stream reader used for live events. Each test registers canned answers by method
 * and path, runs a call to completion with waitForTask, then checks both the reply and the
 * requests the fake recorded.
 */
#include "app_test_env.h"
#include "fake_backend.h"
#include "task_wait.h"

#include "services/api_client.h"
#include "services/http_helpers.h"
#include "utils/constants.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class TestApiClient final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Replaced in init before each test function and each data row, after cleanup has stopped the
    // previous environment.
    FakeBackend* _fake = nullptr;

private Q_SLOTS:
    // QtTest runs init and cleanup around every test function and every data row, so no row sees
    // another row's routes or recorded requests.
    void init() { _fake = app.start(); }
    void cleanup() { app.stop(); }

    // `object` empty: no object, and failure() says the body is not JSON.
    void okBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("object");
        // The expected dump equals the body byte for byte, so key order and the spelling 2.0 must
        // survive parsing and re-serialising.
        QTest::newRow("object kept as is, in order")
            << QByteArray(R"({"z":1,"a":{"y":2.0,"b":[null]}})") << QByteArray(R"({"z":1,"a":{"y":2.0,"b":[null]}})");
        // A top-level non-object value comes back from object() wrapped under a "data" key, as the
        // list, number and string rows show.
        QTest::newRow("list wrapped") << QByteArray("[1, 2]") << QByteArray(R"({"data":[1,2]})");
        QTest::newRow("number wrapped") << QByteArray("42") << QByteArray(R"({"data":42})");
        QTest::newRow("string wrapped") << QByteArray(R"("ok")") << QByteArray(R"({"data":"ok"})");
        // Unparseable and empty bodies still count as ok() with status 200. Only object() and
        // failure() reveal the problem.
        QTest::newRow("not JSON") << QByteArray("not json") << QByteArray();
        QTest::newRow("empty body") << QByteArray() << QByteArray();
    }
    void okBodies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, object);
        // Both verbs answer with text/plain, so a 200 body is parsed as JSON whatever its content
        // type says.
        _fake->on("GET", "/api/thing", FakeBackend::Reply{200, body.toStdString(), "text/plain"});
        _fake->on("POST", "/api/thing", FakeBackend::Reply{200, body.toStdString(), "text/plain"});
        for (const char* verb : {"GET", "POST"}) {
            // waitForTask drives the returned task to completion and hands back its ApiReply.
            const ApiReply reply = waitForTask(ApiClient::call(verb, "/api/thing"));
            QVERIFY(reply.ok());
            QVERIFY(!reply.transportFailure);
            QCOMPARE(reply.body, body);
            QCOMPARE(reply.errorText, QString());
            const auto answer = reply.object();
            // A missing object compares as an empty byte array, matching the empty expected column
            // of the non-JSON rows.
            QCOMPARE(answer ? QByteArray::fromStdString(answer->dump()) : QByteArray(), object);
            QCOMPARE(reply.failure(),
                     object.isEmpty() ? QStringLiteral("The backend's answer is not valid JSON.") : QString());
        }
    }

    void errorAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A string "detail" becomes the message unchanged, for any error status.
        QTest::newRow("detail string") << 409 << QByteArray("application/json")
                                       << QByteArray(R"({"detail":"Setup already running"})")
                                       << "Setup already running";
        // A non-string detail is rendered as compact JSON text rather than dropped.
        QTest::newRow("detail list rendered")
            << 422 << QByteArray("application/json") << QByteArray(R"({"detail":[{"loc":["body"],"msg":"bad"}]})")
            << R"([{"loc":["body"],"msg":"bad"}])";
        // A null or missing detail, a non-object body, a non-JSON body and an empty body all fall
        // back to "Request failed (HTTP <status>)".
        QTest::newRow("detail null") << 500 << QByteArray("application/json") << QByteArray(R"({"detail":null})")
                                     << "Request failed (HTTP 500)";
        QTest::newRow("no detail") << 404 << QByteArray("application/json") << QByteArray(R"({"error":"x"})")
                                   << "Request failed (HTTP 404)";
        QTest::newRow("not an object") << 400 << QByteArray("application/json") << QByteArray(R"(["detail"])")
                                       << "Request failed (HTTP 400)";
        QTest::newRow("not JSON") << 502 << QByteArray("text/html") << QByteArray("<h1>Bad Gateway</h1>")
                                  << "Request failed (HTTP 502)";
        QTest::newRow("empty body") << 503 << QByteArray("text/plain") << QByteArray() << "Request failed (HTTP 503)";
        // A 201 with a JSON body is still a failure with no object, so success is narrower than
        // the whole 2xx range.
        QTest::newRow("201 is a failure")
            << 201 << QByteArray("application/json") << QByteArray(R"({"id":1})") << "Request failed (HTTP 201)";
        QTest::newRow("401 keeps its detail")
            << 401 << QByteArray("application/json") << QByteArray(R"({"detail":"Invalid token"})") << "Invalid token";
        // Each charset row carries the same detail text. It is read as UTF-8 for application/json
        // without a charset, as Latin-1 for other types, and by the declared charset when one is
        // given.
        QTest::newRow("JSON without charset is UTF-8")
            << 400 << QByteArray("application/json") << QByteArray("{\"detail\":\"caf\xc3\xa9\"}")
            << QString::fromUtf8("caf\xc3\xa9");
        QTest::newRow("other type without charset is Latin-1")
            << 400 << QByteArray("text/plain") << QByteArray("{\"detail\":\"caf\xe9\"}")
            << QString::fromUtf8("caf\xc3\xa9");
        QTest::newRow("declared charset wins")
            << 400 << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("{\"detail\":\"caf\xe9\"}")
            << QString::fromUtf8("caf\xc3\xa9");
        // The one-byte form under a bare JSON type is invalid UTF-8. The detail is therefore
        // discarded for the generic text rather than shown with a replacement character.
        QTest::newRow("malformed UTF-8") << 400 << QByteArray("application/json")
                                         << QByteArray("{\"detail\":\"caf\xe9\"}") << "Request failed (HTTP 400)";
        // Every row's answer carries a Location header, so this 307 would be the obvious case to
        // follow; its detail is used instead.
        QTest::newRow("redirect not followed")
            << 307 << QByteArray("application/json") << QByteArray(R"({"detail":"moved"})") << "moved";
    }
    void errorAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeBackend::Reply answer{status, body.toStdString(), contentType.toStdString()};
        // A 200 is registered at the Location target, so following any redirect would leave a
        // recorded request there.
        _fake->on("GET", "/api/fail", answer.withHeader("Location", "/api/elsewhere"));
        _fake->on("GET", "/api/elsewhere", FakeBackend::Reply{200, "{}"});

        const ApiReply reply = waitForTask(ApiClient::call("GET", "/api/fail"));
        QCOMPARE(reply.statusCode, status);
        QVERIFY(!reply.ok());
        QVERIFY(!reply.transportFailure);
        QCOMPARE(reply.errorText, message);
        QVERIFY(!reply.object());
        QCOMPARE(reply.failure(), message);
        // An empty log at the target shows the redirect was not followed, for every status in the
        // table.
        QVERIFY(_fake->requestsTo("GET", "/api/elsewhere").empty());
    }

    // The fake's request log is indexed in call order: no token, then token, then POST with body,
    // then POST without body.
    void headersFollowTokenAndBody() {
        _fake->on("GET", "/api/schema", FakeBackend::Reply{200, "{}"});
        // The path is a pattern, so one registration answers both POST targets below.
        _fake->on("POST", "/api/.*", FakeBackend::Reply{200, "{}"});

        // Made before this test sets a token; requests[0] is then expected to carry no token
        // header.
        waitForTask(ApiClient::call("GET", "/api/schema?full=1"));
        AppConstants::apiToken = QStringLiteral("tok-1");
        waitForTask(ApiClient::call("GET", "/api/schema"));
        // Keys go in as zeta then alpha, and the expected body keeps that order, so serialisation
        // must not sort keys.
        json body = json::object();
        body["zeta"] = 1;
        body["alpha"] = json::array({true, "x"});
        waitForTask(ApiClient::call("POST", "/api/watcher/directory", body));
        waitForTask(ApiClient::call("POST", "/api/ollama/start"));

        const auto requests = _fake->requests();
        QCOMPARE(requests.size(), size_t(4));
        // The query string reaches the backend unchanged as part of the target.
        QCOMPARE(QString::fromStdString(requests[0].target), QStringLiteral("/api/schema?full=1"));
        QVERIFY(!requests[0].hasHeader("X-Vellumar-Token"));
        QVERIFY(!requests[0].hasHeader("Content-Type"));
        QCOMPARE(requests[1].header("X-Vellumar-Token"), std::string("tok-1"));
        QVERIFY(!requests[1].hasHeader("Content-Type"));

        QCOMPARE(requests[2].method, std::string("POST"));
        QCOMPARE(requests[2].header("Content-Type"), std::string("application/json"));
        QCOMPARE(requests[2].header("X-Vellumar-Token"), std::string("tok-1"));
        QCOMPARE(requests[2].body, std::string(R"({"zeta":1,"alpha":[true,"x"]})"));

        // Without a body: no body and no content type, but still the token.
        QCOMPARE(requests[3].method, std::string("POST"));
        QCOMPARE(requests[3].path, std::string("/api/ollama/start"));
        QVERIFY(requests[3].body.empty());
        QVERIFY(!requests[3].hasHeader("Content-Type"));
        QCOMPARE(requests[3].header("X-Vellumar-Token"), std::string("tok-1"));
    }

    void tokenIsTakenWhenTheRequestIsBuilt() {
        _fake->on("GET", "/api/slow", FakeBackend::Reply{200, "{}"}.withDelay(300ms));
        AppConstants::apiToken = QStringLiteral("old");
        // The request is built here with "old". Changing the global while the 300 ms delayed
        // answer is pending must not alter the header that was sent.
        auto pending = ApiClient::call("GET", "/api/slow");
        AppConstants::apiToken = QStringLiteral("new");
        waitForTask(std::move(pending));
        QCOMPARE(_fake->requests().at(0).header("X-Vellumar-Token"), std::string("old"));
    }

    // What a screen shows: a transport failure as it is, a refusal as "Exception: " and the
    // backend's detail or the screen's own fallback.
    void failuresWithoutAnAnswer() {
        // The 3000 ms delay outlasts the 200 ms per-call limit passed as the fourth argument. The
        // call thus ends as a timeout with status 0 and an error naming the path.
        _fake->on("GET", "/api/slow", FakeBackend::Reply{200, "{}"}.withDelay(3000ms));
        const ApiReply slow = waitForTask(ApiClient::call("GET", "/api/slow", std::nullopt, 200ms));
        QCOMPARE(slow.statusCode, 0);
        QCOMPARE(slow.transportFailure, TransportError::Kind::Timeout);
        QCOMPARE(slow.errorText, QStringLiteral("Request timed out: /api/slow"));
        QCOMPARE(slow.failure(), slow.errorText);
        // For a transport failure, failureText ignores its fallback and returns errorText as is.
        QCOMPARE(slow.failureText(QStringLiteral("Fallback")), slow.errorText);

        // A fake that is started and then stopped leaves a base URL with no listener, so the POST
        // fails to connect and is reported as a network failure.
        FakeBackend gone;
        AppConstants::setBaseUrlForTesting(gone.baseUrl());
        gone.stop();
        const ApiReply refused = waitForTask(ApiClient::call("POST", "/api/route", json::object()));
        QCOMPARE(refused.statusCode, 0);
        QCOMPARE(refused.transportFailure, TransportError::Kind::Network);
        QVERIFY(!refused.errorText.isEmpty());
        QVERIFY(!refused.object());
        QCOMPARE(refused.failureText(QStringLiteral("Fallback")), refused.errorText);
    }

    // failureText prefixes "Exception: " to a refusal's detail, or to the fallback when the answer
    // has no detail.
    void refusalTexts_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("detail") << QByteArray(R"({"detail":"Folder missing"})") << "Exception: Folder missing";
        QTest::newRow("no detail: the fallback") << QByteArray(R"({"error":"x"})") << "Exception: Scan failed";
        // The fallback is chosen by whether a detail exists, not by the text matching the generic
        // message.
        QTest::newRow("detail that reads like the generic text")
            << QByteArray(R"j({"detail":"Request failed (HTTP 400)"})j") << "Exception: Request failed (HTTP 400)";
    }
    void refusalTexts() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        _fake->on("POST", "/api/watcher/scan", FakeBackend::Reply{400, body.toStdString()});
        const ApiReply reply = waitForTask(ApiClient::call("POST", "/api/watcher/scan"));
        QCOMPARE(reply.failureText(QStringLiteral("Scan failed")), text);
    }

    void rawBodyIsKeptByteForByte() {
        // The explicit length keeps the embedded zero byte, where the C-string constructor would
        // stop. The 0xff byte is not valid UTF-8, so any decoding step would change the body.
        const std::string csv("name,pages\n\xff\x00;x\n", 15);
        _fake->on("GET", "/api/documents/export", FakeBackend::Reply{200, csv, "text/csv"});
        AppConstants::apiToken = QStringLiteral("t");
        const ApiReply reply = waitForTask(ApiClient::call("GET", "/api/documents/export"));
        QCOMPARE(reply.body, QByteArray::fromStdString(csv));
        QCOMPARE(_fake->requests().at(0).header("X-Vellumar-Token"), std::string("t"));
    }

    void requestHelperCarriesAuthHeaders() {
        AppConstants::apiToken = QStringLiteral("abc");
        // The path and query are joined onto the fake's base URL and the current token is added.
        // No content type is set unless the second argument asks for JSON.
        const QNetworkRequest plain = BackendHttp::request(QStringLiteral("/api/logs?limit=5"));
        QCOMPARE(plain.url().toString(), _fake->baseUrl() + QStringLiteral("/api/logs?limit=5"));
        QCOMPARE(plain.rawHeader("X-Vellumar-Token"), QByteArray("abc"));
        QVERIFY(!plain.hasRawHeader("Content-Type"));
        const QNetworkRequest withBody = BackendHttp::request(QStringLiteral("/api/route"), true);
        QCOMPARE(withBody.rawHeader("Content-Type"), QByteArray("application/json"));
        const QNetworkRequest events = BackendHttp::eventStreamRequest();
        QCOMPARE(events.url().path(), QStringLiteral("/api/events"));
        QCOMPARE(events.rawHeader("Accept"), QByteArray("text/event-stream"));
        // A transfer timeout of 0 disables Qt's per-request timeout, so a long-lived event stream
        // is not cut off.
        QCOMPARE(events.transferTimeout(), 0);
    }

    // Each row feeds its chunks in order and then calls finish(). The lines column lists every
    // line produced, including a final unterminated one.
    void lineSplitter_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("error");
        QTest::newRow("LF, CRLF and CR endings")
            << QList<QByteArray>{"a\nb\r\nc\rd"} << QStringList{"a", "b", "c", "d"} << true << false;
        // A CR ending a chunk is held until the next chunk shows whether LF follows. The trailing
        // "\r\r\n" is a CR ending then a CRLF ending, giving one empty line.
        QTest::newRow("CRLF split across chunks is one ending")
            << QList<QByteArray>{"a\r", "\nb\r", "\r\n"} << QStringList{"a", "b", ""} << true << false;
        // The input ends on a line ending, so finish() adds nothing and no trailing empty line
        // appears.
        QTest::newRow("empty lines kept") << QList<QByteArray>{"\n\nx\n"} << QStringList{"", "", "x"} << true << false;
        // A two-byte character split between chunks still decodes as one character.
        QTest::newRow("character split across chunks")
            << QList<QByteArray>{"caf\xc3", "\xa9\n"} << QStringList{QString::fromUtf8("caf\xc3\xa9")} << true << false;
        // In strict mode the malformed line and everything after it, even in later chunks, is
        // dropped, and hasError() becomes true.
        QTest::newRow("strict stops at malformed UTF-8")
            << QList<QByteArray>{"ok\nbad\xff\n", "later\n"} << QStringList{"ok"} << true << true;
        // Lenient mode replaces the bad byte with U+FFFD and carries on. "tail" has no ending and
        // is returned by finish().
        QTest::newRow("lenient replaces malformed bytes")
            << QList<QByteArray>{"bad\xff\n", "tail"} << QStringList{QStringLiteral("bad\uFFFD"), "tail"} << false
            << false;
    }
    void lineSplitter() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(bool, strict);
        QFETCH(bool, error);
        LineSplitter splitter(strict ? LineSplitter::Mode::Strict : LineSplitter::Mode::Lenient);
        QStringList got;
        for (const QByteArray& chunk : chunks) got << splitter.feed(chunk);
        if (auto rest = splitter.finish()) got << *rest;
        QCOMPARE(got, lines);
        QCOMPARE(splitter.hasError(), error);
    }

    // Lines are fed one at a time. An event is emitted on a blank line and recorded as
    // "name|data".
    void sseEvents_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events"); // "name|data"
        QTest::newRow("named event") << QStringList{"event: log", R"(data: {"message":"hi"})", ""}
                                     << QStringList{R"(log|{"message":"hi"})"};
        QTest::newRow("no event line: empty name") << QStringList{"data: {}", ""} << QStringList{"|{}"};
        // Values are trimmed on both sides, a space after the colon is optional, and several data
        // lines are joined with a newline.
        QTest::newRow("data lines joined, fields trimmed")
            << QStringList{"event:log", "data:  {\"a\":", "data: 1}  ", ""} << QStringList{"log|{\"a\":\n1}"};
        QTest::newRow("comments, ids and retry ignored")
            << QStringList{": keep-alive", "id: 7", "retry: 10", "event: x", "data: 1", ""} << QStringList{"x|1"};
        // A blank line with no pending data dispatches nothing and keeps the name for the next
        // event.
        QTest::newRow("name without data carries over")
            << QStringList{"event: watcher_status", "", "data: {}", ""} << QStringList{"watcher_status|{}"};
        // Dispatching an event resets the name, so the next event without an event line has an
        // empty name.
        QTest::newRow("name reset after an event")
            << QStringList{"event: log", "data: 1", "", "data: 2", ""} << QStringList{"log|1", "|2"};
    }
    void sseEvents() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, events);
        SseEventAssembler assembler;
        QStringList got;
        for (const QString& line : lines)
            if (auto e = assembler.addLine(line)) got << e->name + QLatin1Char('|') + e->data;
        QCOMPARE(got, events);
    }

    // The event stream end to end: fake stream, the shared request helper and the reader,
    // as the dashboard uses them. Ends with the stream, or at malformed UTF-8.
    void eventStreamThroughFakeBackend_data() {
        QTest::addColumn<bool>("malformed");
        QTest::newRow("server closes") << false;
        QTest::newRow("malformed UTF-8 ends it") << true;
    }
    void eventStreamThroughFakeBackend() {
        QFETCH(bool, malformed);
        // The stream opens with a comment block, which must produce no event.
        _fake->on("GET", "/api/events", FakeBackend::Reply::eventStream({": hello\n\n"}));
        AppConstants::apiToken = QStringLiteral("tok");
        // Declared before the reader, the reply is destroyed after it at the end of the test.
        std::unique_ptr<QNetworkReply> reply(ApiClient::network().get(BackendHttp::eventStreamRequest()));
        EventStreamReader reader(reply.get());
        QStringList got;
        int ended = 0;
        connect(&reader, &EventStreamReader::eventReceived, this,
                [&](const QString& name, const QString& data) { got << name + QLatin1Char('|') + data; });
        connect(&reader, &EventStreamReader::ended, this, [&] { ++ended; });

        // Polls the event loop until the fake reports the stream open, so events are not sent
        // before the client is listening.
        QTRY_COMPARE(_fake->openStreamCount(), 1);
        _fake->sendEvent("log", R"({"type":"INFO","message":"routed a.pdf"})");
        // CRLF endings on a raw write check that the splitter handles them over a real network
        // stream.
        _fake->sendRaw("event: documents_changed\r\ndata: {}\r\n\r\n");
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got[0], QStringLiteral(R"(log|{"type":"INFO","message":"routed a.pdf"})"));
        QCOMPARE(got[1], QStringLiteral("documents_changed|{}"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(_fake->requests().at(0).header("Accept"), std::string("text/event-stream"));
        QCOMPARE(_fake->requests().at(0).header("X-Vellumar-Token"), std::string("tok"));
        QCOMPARE(ended, 0);

        if (malformed) {
            // The first event's data holds an invalid UTF-8 byte. Strict splitting stops there, so
            // neither it nor the well-formed event after it is delivered.
            _fake->sendRaw("data: caf\xe9\n\nevent: log\ndata: {}\n\n");
        } else {
            _fake->closeStreams();
        }
        QTRY_COMPARE(ended, 1);
        QCOMPARE(got.size(), 2); // nothing after the malformed line
        // Aborting after ended has fired must not emit ended a second time.
        reply->abort();
        QCOMPARE(ended, 1);
    }
};

// Runs the tests in a QCoreApplication event loop without widgets, which the network calls and
// QTRY macros need.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
