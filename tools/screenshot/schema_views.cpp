/*
 * Builds Schema Settings screens whose requests go to a local TCP server that answers from a table
 * keyed by "METHOD /path". screenWith starts the server and points the global base URL at it, then
 * builds the screen and hands the server's owner to it, so the server lives as long as the view.
 * saving and learnedSenders then drive the finished screen from timers to reach their state.
 */
#include "schema_views.h"

#include "screens/schema_builder/schema_builder_screen.h"
#include "utils/constants.h"

#include <QByteArray>
#include <QHash>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The body returned for GET /api/schema in every view that loads successfully.
const char* kSchema =
    R"J({"industry":"Property Management","incoming_dir":"/home/user/Vellumar/Incoming",)J"
    R"J("fields_to_extract":{)J"
    R"J("document_type":"The category of the document (e.g., Lease, Invoice, Maintenance Request)",)J"
    R"J("property_address":"The physical street address mentioned in the document. Replace spaces with underscores.",)J"
    R"J("tenant_or_vendor":"The tenant, owner, or vendor name associated with this document.",)J"
    R"J("date":"The primary date on the document in YYYY-MM-DD format",)J"
    R"J("confidence_score":"A score from 1-100 on how confident you are in this extraction."},)J"
    R"J("folder_structure":"./Organized_Archives/{document_type}/{property_address}/"})J";

// Answers "METHOD /path" from a table; a request it has no answer for is left hanging.
QTcpServer* stub(QObject* owner, QHash<QByteArray, QPair<int, QByteArray>> answers) {
    // Port 0 lets the system pick a free port, which serverPort reads back below.
    auto* server = new QTcpServer(owner);
    server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server, &QTcpServer::newConnection, server, [server, answers] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answers] {
                // Only the request line counts: "GET /api/schema HTTP/1.1" gives the key "GET
                // /api/schema", and the rest of what arrived is thrown away. A path carrying a
                // query string would not match.
                const QList<QByteArray> line = socket->readLine().split(' ');
                socket->readAll();
                if (line.size() < 2) return;
                const auto it = answers.find(line[0] + ' ' + line[1]);
                // No entry means no reply: the socket stays open and the client keeps waiting.
                if (it == answers.end()) return;
                // The reason phrase is a fixed "X", Content-Length is the body's byte count, and
                // the connection is closed after the body is sent.
                socket->write("HTTP/1.1 " + QByteArray::number(it->first) +
                              " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(it->second.size()) + "\r\n\r\n" + it->second);
                socket->disconnectFromHost();
            });
        }
    });
    // The base URL is global, so every client built afterwards uses the most recently started
    // server.
    AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
    return server;
}

SchemaBuilderScreen* screenWith(QHash<QByteArray, QPair<int, QByteArray>> answers) {
    // The server starts before the screen is built, so the base URL already points at it;
    // parenting the holder to the screen then ties the server's lifetime to the view.
    auto* holder = new QObject();
    stub(holder, std::move(answers));
    auto* screen = new SchemaBuilderScreen();
    holder->setParent(screen);
    return screen;
}

QHash<QByteArray, QPair<int, QByteArray>> loadedAnswers() {
    return {{"GET /api/schema", {200, kSchema}},
            {"GET /api/schema/presets", {200, R"({"presets":[]})"}},
            {"GET /api/senders", {200, R"({"senders":[]})"}}};
}

const char* kSenders =
    R"J({"senders":[{"id":3,"name":"Hillside Hardware","document_type":"Receipt","documents":14,)J"
    R"J("last_used":"2024-06-02 09:41:07"},{"id":1,"name":"Northby Property Lettings","document_type":"Lease",)J"
    R"J("documents":3,"last_used":"2024-05-28 16:02:55"},{"id":2,"name":"Corner Bakery & Café",)J"
    R"J("document_type":"Receipt","documents":1,"last_used":"2024-05-01 08:15:30"}]})J";

void scrollToEnd(SchemaBuilderScreen* screen) {
    // The editor is found by object name; the 50 ms delay lets layout finish so the scrollbar's
    // maximum covers the full content.
    auto* editor = screen->findChild<QScrollArea*>(QStringLiteral("schema_editor"));
    QTimer::singleShot(50, editor,
                       [editor] { editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum()); });
}

} // namespace

QWidget* SchemaViews::loaded() { return screenWith(loadedAnswers()); }

QWidget* SchemaViews::loadError() {
    // Only the schema and presets answer, both with 500; any senders request gets no reply.
    return screenWith({{"GET /api/schema", {500, R"({"detail":"boom"})"}}, {"GET /api/schema/presets", {500, "{}"}}});
}

// The save never answers, so the button keeps spinning.
QWidget* SchemaViews::saving() {
    SchemaBuilderScreen* screen = screenWith(loadedAnswers());
    // The 150 ms delay gives the GET replies time to arrive before a row is added and filled. The
    // table holds only GET keys, so whatever request the save sends gets no answer.
    QTimer::singleShot(150, screen, [screen] {
        screen->_addField();
        screen->keyField(screen->fieldRowCount() - 1)->setText(QStringLiteral("lease_end_date"));
        screen->descriptionField(screen->fieldRowCount() - 1)
            ->setText(QStringLiteral("The date the lease ends in YYYY-MM-DD format"));
        screen->_saveSchema();
        scrollToEnd(screen); // down to the save button
    });
    return screen;
}

// Scrolled down to the senders learned from approvals.
QWidget* SchemaViews::learnedSenders() {
    auto answers = loadedAnswers();
    // insert replaces the empty senders answer with the three-entry list.
    answers.insert("GET /api/senders", {200, kSenders});
    SchemaBuilderScreen* screen = screenWith(answers);
    // 250 ms here plus the 50 ms inside scrollToEnd give the senders time to load before the view
    // scrolls.
    QTimer::singleShot(250, screen, [screen] { scrollToEnd(screen); });
    return screen;
}
