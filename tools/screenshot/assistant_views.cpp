/*
 * Builds the assistant widgets for screenshots, each fed by a loopback HTTP server that answers
 * the app's requests with fixed JSON. backend() starts a CannedBackend on a free local port,
 * points the app's base URL at it and adds the models and schema routes. Each view then queues
 * chat replies, parents the server to its widget and has askInTurn send the questions one at a
 * time, so the replies are taken in the order they were queued. Each view creates the server
 * before the widget, so the base URL already points at it when the widget is built.
 */
#include "assistant_views.h"

#include "views.h"

#include "screens/assistant/assistant_screen.h"
#include "screens/dashboard/dashboard_assistant_panel.h"
#include "utils/constants.h"
#include "widgets/citation_details_dialog.h"

#include <QHBoxLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <string>

using nlohmann::ordered_json;

namespace {

// Answers GET/POST by path with canned JSON; POST /api/chat takes its answers in turn.
class CannedBackend final : public QTcpServer {
public:
    CannedBackend() {
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        listen(QHostAddress::LocalHost, 0);
        AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(serverPort()));
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Each connection gets its own buffer, shared by the lambda copies, because a
                // request may arrive over several readyRead signals.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // Until the blank line that ends the headers has arrived, the handler returns
                    // and waits for more data.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QByteArray head = buffer->left(end);
                    qsizetype length = 0;
                    // The header name is matched case-insensitively, and 15 is the length of
                    // "content-length:". With no such header the body length stays 0.
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    // Waits for the whole body: the headers, the 4 bytes of "\r\n\r\n" and the
                    // body. If the headers end at offset 100 and Content-Length is 20, 124 bytes
                    // are needed.
                    if (buffer->size() < end + 4 + length) return;
                    // The request line comes first, so tokens 0 and 1 are the method and the path.
                    // value() gives an empty array when a token is missing.
                    const QList<QByteArray> request = head.split(' ');
                    _answer(socket, request.value(0), request.value(1));
                });
            }
        });
    }

    // Path to status and body. A route is served for any method.
    std::map<std::string, std::pair<int, std::string>> routes;
    // Replies for POST /api/chat, taken from the front. Once it is empty, a chat request falls
    // through to the route lookup and gets 404 unless a route exists.
    std::deque<std::pair<int, std::string>> chat;

private:
    void _answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& path) {
        std::pair<int, std::string> reply{404, R"({"detail":"Not Found"})"};
        if (method == "POST" && path == "/api/chat" && !chat.empty()) {
            reply = chat.front();
            chat.pop_front();
        } else if (auto it = routes.find(path.toStdString()); it != routes.end()) {
            reply = it->second;
        }
        // The reason phrase is a bare "X". Content-Length is the body's byte count, and
        // Connection: close goes with the disconnect below.
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(reply.first) +
                      " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(qsizetype(reply.second.size())) + "\r\n\r\n" +
                      QByteArray::fromStdString(reply.second));
        // Each connection serves exactly one request and is then closed.
        socket->disconnectFromHost();
    }
};

CannedBackend* backend(bool online) {
    // Created without a parent; every caller except citationDialog's path parents it to the widget
    // it feeds.
    auto* b = new CannedBackend();
    // The online flag switches only this reply: online with an active model, or offline with a
    // null model.
    b->routes["/api/models"] = {
        200, online
                 ? R"({"ollama_online":true,"active_model":"llama3.2:3b","embedding_engine":"SQLite FTS5 page index"})"
                 : R"({"ollama_online":false,"active_model":null,"embedding_engine":"SQLite FTS5 page index"})"};
    b->routes["/api/schema"] = {200, R"({"industry":"Real Estate"})"};
    return b;
}

// Two citations with pages and metadata, and one with an empty page list and null metadata.
const char* kLeaseCitations = R"([
    {"name":"lease_2024_main_st.pdf","pages":[1,3],"path":"/home/ana/Vellumar/Organized_Archives/Lease/123 Main St/lease_2024_main_st.pdf",
     "metadata":{"document_type":"Lease","property_address":"123 Main St","monthly_rent":"2,150.00","lease_end_date":"2025-08-31","confidence_score":92}},
    {"name":"renewal_notice_elm.pdf","pages":[2],"path":"/home/ana/Vellumar/Organized_Archives/Notice/12 Elm St/renewal_notice_elm.pdf",
     "metadata":{"document_type":"Notice","property_address":"12 Elm St","confidence_score":88}},
    {"name":"scan_0042.pdf","pages":[],"path":"/home/ana/Vellumar/Manual_Review/scan_0042.pdf","metadata":null}])";

std::string answer(const std::string& text, const char* citations = "[]") {
    // ordered_json keeps "answer" before "citations" in the dumped body. The citations string must
    // be valid JSON and defaults to an empty array.
    return ordered_json{{"answer", text}, {"citations", ordered_json::parse(citations)}}.dump();
}

// Asks one question after the other, each once the previous answer is in.
template <typename Chat>
void askInTurn(Chat* chat, QStringList questions) {
    // The remaining questions, shared by every copy of the timer lambda.
    auto pending = std::make_shared<QStringList>(std::move(questions));
    // Parented to the chat widget, so it is deleted with it.
    auto* timer = new QTimer(chat);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, chat, [chat, pending, timer] {
        // Polls every 20 ms and sends nothing while a reply is pending, so each question waits for
        // the previous answer. With no questions left, the timer stops.
        if (chat->isLoading()) return;
        if (pending->isEmpty()) {
            timer->stop();
            return;
        }
        chat->_sendMessage(pending->takeFirst());
    });
    timer->start();
}

QWidget* screenWith(CannedBackend* b, QStringList questions) {
    auto* screen = new AssistantScreen();
    // The server now lives exactly as long as the screen.
    b->setParent(screen);
    askInTurn(screen, std::move(questions));
    return screen;
}

} // namespace

namespace AssistantViews {

QWidget* workspaceEmpty() { return screenWith(backend(true), {}); }

QWidget* workspaceConversation() {
    auto* b = backend(true);
    // The two replies are queued in the same order as the two questions below.
    b->chat.push_back({200, answer("Two leases renew in the next twelve months. The lease for 123 Main St ends on "
                                   "2025-08-31 at a monthly rent of 2,150.00 (lease_2024_main_st.pdf, p. 1). The "
                                   "tenant at 12 Elm St received a renewal notice asking for a reply within 60 days "
                                   "(renewal_notice_elm.pdf, p. 2). One scan could not be read with confidence and "
                                   "waits in manual review.",
                                   kLeaseCitations)});
    b->chat.push_back({200, answer("I could not find a maintenance invoice for 12 Elm St in your archive.")});
    return screenWith(b, {QStringLiteral("Summarize indexed leases and renewal dates."),
                          QStringLiteral("Any <b>maintenance</b> invoices for 12 Elm St?")});
}

QWidget* workspaceOffline() {
    auto* b = backend(false);
    b->chat.push_back(
        {200,
         answer(
             "The local Ollama model is offline, so I cannot compose an answer. The best-matching passages in "
             "your archive:\n\n1. lease_2024_main_st.pdf (p. 3): \"The Tenant shall pay a monthly rent of "
             "2,150.00 on the first day of each month...\"\n2. renewal_notice_elm.pdf (p. 2): \"Please confirm "
             "your intent to renew within 60 days of this notice.\"",
             R"([{"name":"lease_2024_main_st.pdf","pages":[3],"path":"/home/ana/Vellumar/Organized_Archives/Lease/123 Main St/lease_2024_main_st.pdf","metadata":{}},
                         {"name":"renewal_notice_elm.pdf","pages":[2],"path":"/x/renewal_notice_elm.pdf","metadata":{}}])")});
    return screenWith(b, {QStringLiteral("What is the monthly rent at 123 Main St?")});
}

QWidget* workspaceError() {
    auto* b = backend(true);
    // A 500 status with a detail body, so the only question gets an error reply.
    b->chat.push_back({500, R"({"detail":"boom"})"});
    return screenWith(b, {QStringLiteral("What is the total amount billed across all invoices?")});
}

QWidget* citationDialog() {
    // No server: the dialog is built straight from the first citation.
    const ordered_json citations = ordered_json::parse(kLeaseCitations);
    return new CitationDetailsDialog(citations[0]);
}

QWidget* panelWelcome() {
    auto* panel = new DashboardAssistantPanel();
    QList<FileEntry> files;
    for (const char* name :
         {"invoice_march_plumbing.pdf", "invoice_feb_hvac.pdf", "invoice_jan_roof.pdf", "invoice_dec_garden.pdf"}) {
        FileEntry file;
        file.name = QString::fromUtf8(name);
        file.subfolder = QStringLiteral("Invoices");
        files.append(file);
    }
    // The inputs are filled positionally. panelConversation passes the same four slots empty, with
    // std::nullopt in the third.
    panel->setInputs(
        {QStringLiteral("processing"), QStringLiteral("lease_2024_main_st.pdf"),
         LogEntry{QStringLiteral("10:42:07"), QStringLiteral("SUCCESS"),
                  QStringLiteral("Successfully organized scan_17.pdf -> "
                                 "C:\\Users\\ana\\Vellumar\\Organized_Archives\\Invoices\\invoice_april_electric.pdf")},
         QStringLiteral("Real Estate")},
        files);
    return panel;
}

QWidget* panelConversation() {
    auto* b = backend(true);
    b->chat.push_back({200, answer("The lease for 123 Main St ends on 2025-08-31 (lease_2024_main_st.pdf, p. 1); "
                                   "12 Elm St has a renewal notice waiting for a reply.",
                                   kLeaseCitations)});
    // The second question gets a 503 reply with its own detail text.
    b->chat.push_back({503, R"({"detail":"busy"})"});
    auto* panel = new DashboardAssistantPanel();
    b->setParent(panel);
    panel->setInputs({QStringLiteral("idle"), QString(), std::nullopt, QString()}, {});
    askInTurn(panel, {QStringLiteral("Which leases end soon?"), QStringLiteral("And their deposits?")});
    return panel;
}

} // namespace AssistantViews
