/*
 * Builds Triage Queue screens fed by StandIn, a local TCP server created per view that answers
 * queue, schema and PDF requests. TriageViews::screen turns the Scene into three flags for StandIn
 * and points the global base URL at the server, or for Loading at an address that never answers.
 * It also parents the server to the screen. Review scenes add a polling timer that selects the
 * first item once the queue has loaded, as a click would.
 */
#include "triage_views.h"

#include "screens/triage_queue/triage_parts.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "utils/constants.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A two-page lease as a PDF, drawn with Qt's own writer.
QByteArray samplePdf() {
    // The PDF is written into an in-memory buffer. At 72 dpi one unit is one point, so a Letter
    // page is 612 by 792 and y = 740 sits near the bottom edge.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    QPainter p(&writer);
    const QStringList lines = {"RESIDENTIAL LEASE AGREEMENT",
                               "",
                               "Property: 1420 Harbor View Road, Unit 7",
                               "Tenant: J. Alvarez",
                               "Term: 12 months from March 1, 2024",
                               "Monthly rent: $2,450.00",
                               "Security deposit: $2,450.00",
                               "",
                               "1. The tenant shall pay rent on the first day of each month.",
                               "2. Utilities other than water are the tenant's responsibility.",
                               "3. No alterations without the landlord's written consent."};
    // Page 0 gets the title and the ten remaining lines; page 1 gets a heading and two signature
    // lines.
    for (int page = 0; page < 2; ++page) {
        if (page) writer.newPage();
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 16, QFont::Bold));
        p.drawText(60, 80, page ? QStringLiteral("SIGNATURES") : lines[0]);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        int y = 120;
        for (int i = 1; i < lines.size() && !page; ++i, y += 22) p.drawText(60, y, lines[i]);
        if (page) {
            p.drawText(60, 130, QStringLiteral("Landlord: ______________________   Date: ________"));
            p.drawText(60, 170, QStringLiteral("Tenant:   ______________________   Date: ________"));
        }
        // The footer is drawn in grey, then the pen goes back to black for the next page.
        p.setPen(QColor(0xAA, 0xAA, 0xAA));
        p.drawText(60, 740, QStringLiteral("Page %1 of 2").arg(page + 1));
        p.setPen(Qt::black);
    }
    // The painter must end before the buffer is read so the document is complete.
    p.end();
    return buffer.data();
}

// Six entries with metadata of varying completeness: missing fields, an empty date, a zero total,
// and file names with spaces, '#' and non-ASCII letters.
Json sampleQueue() {
    Json queue = Json::array();
    auto add = [&](const char* name, double size, const char* metadata) {
        Json item = Json::object();
        item["filename"] = name;
        item["file_size"] = size;
        item["metadata"] = Json::parse(metadata);
        queue.push_back(item);
    };
    add("lease_harbor_view_unit7.pdf", 48312,
        R"({"document_type":"Lease","property_address":"1420 Harbor View Road, Unit 7","date":"2024-03-01","total_amount":2450.0,"confidence_score":62})");
    add("scan_0042.pdf", 181220, R"({"document_type":"Invoice","date":"","total_amount":0,"confidence_score":38})");
    add("invoice_march_plumbing.pdf", 22040,
        R"({"document_type":"Invoice","property_address":"88 Elm St","total_amount":385.5,"confidence_score":71})");
    add("receipt hardware #113.pdf", 9321, R"({"document_type":"Receipt","total_amount":42.19,"confidence_score":55})");
    add("Übergabeprotokoll_Wohnung_3B.pdf", 301555, R"({"document_type":"Handover","confidence_score":49})");
    add("tax_assessment_2023_parcel_118-22-0043.pdf", 73002, R"({"document_type":"Tax Notice","confidence_score":74})");
    return queue;
}

// Answers GET requests by path: the queue, the schema and PDFs (or a broken one).
class StandIn final : public QTcpServer {
public:
    StandIn(bool failQueue, bool emptyQueue, bool brokenPdf) {
        // Port 0 lets the system pick a free port, which screen() reads back through serverPort.
        listen(QHostAddress::LocalHost, 0);
        // brokenPdf keeps only the first 900 bytes of the generated document.
        const QByteArray pdf = brokenPdf ? samplePdf().left(900) : samplePdf();
        Json queueBody = Json::object();
        queueBody["queue"] = emptyQueue ? Json::array() : sampleQueue();
        // The queue body is serialised once; the Clear scene sends {"queue": []}.
        const QByteArray queue = QByteArray::fromStdString(queueBody.dump());
        const QByteArray schema =
            R"({"industry":"real_estate","fields_to_extract":{"document_type":"kind","property_address":"where","date":"when","total_amount":"sum","confidence_score":"0-100"}})";
        // Everything is captured by value, so each connection's handler has its own copies.
        connect(this, &QTcpServer::newConnection, this, [this, pdf, queue, schema, failQueue] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, pdf, queue, schema, failQueue] {
                    // The path is the second space-separated word of whatever arrived. startsWith
                    // lets sub-paths and query strings match, and the method is ignored.
                    const QByteArray head = socket->readAll();
                    const QByteArray path = head.split(' ').value(1);
                    int status = 200;
                    QByteArray type = "application/json", body;
                    if (path.startsWith("/api/triage/queue")) {
                        // The comma operator sets both the status and the body.
                        if (failQueue) status = 500, body = R"({"detail":"database is locked"})";
                        else body = queue;
                    } else if (path.startsWith("/api/schema")) {
                        body = schema;
                    } else if (path.startsWith("/api/triage/pdf/")) {
                        // Every path under /api/triage/pdf/ gets the same document.
                        type = "application/pdf", body = pdf;
                    } else {
                        status = 404, body = R"({"detail":"Not Found"})";
                    }
                    // Content-Length counts the body bytes, and the connection is closed after the
                    // reply.
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

QWidget* TriageViews::screen(Scene scene) {
    // Error fails the queue, Clear empties it and PdfFailure truncates the PDF; Browsing and the
    // two reviewing scenes get full data. The server is built even for Loading.
    auto* server = new StandIn(scene == Scene::Error, scene == Scene::Clear, scene == Scene::PdfFailure);
    // For Loading the base URL bypasses the server, so the screen's requests stay pending.
    AppConstants::setBaseUrlForTesting(scene == Scene::Loading
                                           ? QStringLiteral("http://10.255.255.1:9") // never answers
                                           : QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort()));
    auto* s = new TriageQueueScreen();
    // Parenting ties the server's lifetime to the screen.
    server->setParent(s);
    const bool review =
        scene == Scene::Reviewing || scene == Scene::ReviewingMetadataPage || scene == Scene::PdfFailure;
    if (review) {
        // Select once the queue is in, as a click would.
        auto* poll = new QTimer(s);
        // Checks every 20 ms. The timer is owned by the screen and keeps firing until items
        // appear.
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, s, [s, poll, scene] {
            if (s->items().empty()) return;
            // Polling stops first so the selection happens only once; the metadata scene then
            // switches the pager, found by object name, to page 1.
            poll->stop();
            s->_selectItem(s->items().front());
            if (scene == Scene::ReviewingMetadataPage)
                if (auto* pager = s->findChild<TwoPagePager*>(QStringLiteral("detail_pager")))
                    pager->setCurrentPage(1, false);
        });
        poll->start();
    }
    return s;
}
