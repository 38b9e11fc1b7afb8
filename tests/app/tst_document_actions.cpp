// Document details, delete and re-process against a scripted backend: what the dialog
// shows for each kind of record, the dialogs' stacking and closing order, every result
// notice, and a screen destroyed while its request is in flight.
#include "app_test_env.h"
#include "fake_backend.h"
#include "network_wait.h"

#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/document_actions.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ordered_json)

namespace {

// Pairs each metadata_key label with the metadata_value label at the same position and gives
// "key=value" strings; if one list is longer, its extra entries are dropped. For example, keys
// [Document Type] and values [Lease] give "Document Type=Lease".
QStringList metadataRows(QDialog* dialog) {
    QStringList rows;
    const auto keys = dialog->findChildren<ThemedText*>(QStringLiteral("metadata_key"));
    const auto values = dialog->findChildren<ThemedText*>(QStringLiteral("metadata_value"));
    for (int i = 0; i < keys.size() && i < values.size(); ++i) rows << keys[i]->text() + "=" + values[i]->text();
    return rows;
}

// Looks up the row by object name, then its detail_value label. It returns "<missing>" when either
// is absent, so a failed comparison prints a readable value instead of crashing.
QString rowValue(QDialog* dialog, const QString& rowName) {
    auto* row = dialog->findChild<QWidget*>(rowName);
    auto* value = row ? row->findChild<ThemedText*>(QStringLiteral("detail_value")) : nullptr;
    return value ? value->text() : QStringLiteral("<missing>");
}

// Unlike rowValue, neither lookup is checked, so call it only for rows the dialog has. The
// WindowText palette colour is what the tests compare with the design tokens.
QColor rowColour(QDialog* dialog, const QString& rowName) {
    auto* value = dialog->findChild<QWidget*>(rowName)->findChild<ThemedText*>(QStringLiteral("detail_value"));
    return value->palette().color(QPalette::WindowText);
}

} // namespace

// Each test gets a fresh backend, window, screen, DocumentActions and dialog handler from init;
// cleanup destroys the window and stops the backend afterwards.
class TestDocumentActions final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set from app.start() in each init; used to script replies and to read the requests the
    // backend received.
    FakeBackend* fake = nullptr;
    // Owns the screen as a child widget, so resetting it in cleanup also destroys the screen and
    // what hangs off it.
    std::unique_ptr<QWidget> window;
    QWidget* screen = nullptr;
    DocumentActions* actions = nullptr;
    // Counts calls of the refresh callback given to DocumentActions. Tests expect 1 after a
    // successful delete or reprocess and 0 after any failure.
    int refreshes = 0;

    // What the scripted user does in each dialog, by object name; the dialog is shown
    // first, as exec() would.
    std::map<QString, std::function<void(QDialog*)>> steps;
    // Object names of the dialogs handed to the handler, in opening order. Tests use it to check
    // which dialogs appeared and how they stacked.
    QStringList opened;

    // A later call for the same name replaces the earlier step. A dialog without a step returns
    // its current result at once.
    void script(const QString& dialogName, std::function<void(QDialog*)> step) { steps[dialogName] = std::move(step); }

    // Returns null when no button has that name; callers click the result without checking.
    static QPushButton* button(QDialog* d, const char* name) { return d->findChild<QPushButton*>(name); }

    // Empty when the screen shows no notice, which is how tests check that nothing was reported.
    std::optional<Notice> notice() const { return currentNotice(screen); }

    // Opens the details of `record` and runs the scripted steps.
    void openDetails(const ordered_json& record) { actions->_showDetailsDialog(DocumentDetails::fromRecord(record)); }

    // A completed record with a string id ("12" by default). Delete and reprocess tests expect
    // request targets built from this id, e.g. /api/documents/12/reprocess.
    static ordered_json record(const char* id = "12") {
        return ordered_json{{"id", id},
                            {"name", "lease.pdf"},
                            {"status", "completed"},
                            {"routed_path", "Organized_Archives/Lease/lease.pdf"},
                            {"metadata", {{"document_type", "Lease"}, {"confidence_score", 91}}}};
    }

private Q_SLOTS:
    // The backend starts before DocumentActions is built. steps and opened are cleared before the
    // handler is installed, so nothing from the previous test leaks in.
    void init() {
        fake = app.start();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        screen = new QWidget(window.get());
        window->show();
        refreshes = 0;
        actions = new DocumentActions(screen, [this] { ++refreshes; });
        steps.clear();
        opened.clear();
        // Stands in for exec(): it records the name, shows the dialog, and runs the matching step
        // synchronously. It then returns d->result(), so whatever the step clicked, accepted or
        // rejected decides what the caller sees.
        DialogSeam::setDialogHandler([this](QDialog* d) {
            opened << d->objectName();
            d->show();
            if (auto it = steps.find(d->objectName()); it != steps.end()) it->second(d);
            return d->result();
        });
    }
    // The window goes first, taking the screen and its children, and only then is the backend
    // stopped.
    void cleanup() {
        window.reset();
        app.stop();
    }

    // ---- what the dialog shows ----

    void detailsShowRecord_data() {
        // ring is the integer percent on the confidence ring and figure its label.
        // reprocessOffered is whether a reprocess button exists at all. actionsEnabled is whether
        // delete is enabled.
        QTest::addColumn<ordered_json>("record");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("statusColour");
        QTest::addColumn<QString>("processed");
        QTest::addColumn<int>("ring");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QColor>("ringColour");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("reprocessOffered");
        QTest::addColumn<bool>("actionsEnabled");

        // Metadata keys are title-cased with each underscore turned into a space, so
        // "tenant__name" shows two spaces. A null value shows "N/A", and booleans print as false.
        // confidence_score is not listed as a row: it drives the ring, here 92 in the success
        // colour.
        QTest::newRow("complete record") << ordered_json::parse(R"({"id": "7", "name": "lease.pdf",
            "status": "completed", "routed_path": "A/B/lease.pdf", "absolute_path": "/x/A/B/lease.pdf",
            "timestamp": "2026-12-01 10:00:00.5",
            "metadata": {"document_type": "Lease", "confidence_score": 92, "tenant__name": null,
                         "total_amount": "1,200", "ocr_used": false}})")
                                         << "A/B/lease.pdf"
                                         << "Completed" << DesignTokens::success << "2026-12-01 10:00:00.5" << 92
                                         << "92%" << DesignTokens::success
                                         << QStringList{"Document Type=Lease", "Tenant  Name=N/A", "Total Amount=1,200",
                                                        "Ocr Used=false"}
                                         << true << true;
        // Falls back to original_name for the name. No path at all shows "Manual Review Queue",
        // and no status shows "Pending review" in the warning colour. The string "88" still yields
        // ring 88. Without a path, no reprocess button is offered.
        QTest::newRow("no path, status or time") << ordered_json::parse(R"({"id": "8", "original_name": "scan.pdf",
            "metadata": {"confidence_score": "88"}})")
                                                 << "Manual Review Queue"
                                                 << "Pending review" << DesignTokens::warning << "N/A" << 88 << "88%"
                                                 << DesignTokens::success << QStringList{} << false << true;
        // "in_queue" is what the dashboard gives inbox PDFs: no document to act on yet.
        QTest::newRow("in queue, absolute path") << ordered_json::parse(R"({"id": "9", "status": "in_queue",
            "absolute_path": "/srv/x.pdf", "metadata": {"confidence_score": "n/a"}})")
                                                 << "/srv/x.pdf"
                                                 << "In Queue" << DesignTokens::warning << "N/A" << 0 << "n/a%"
                                                 << DesignTokens::textMuted << QStringList{} << true << false;
        // The bare "path" key is used as the path. Unlike metadata keys, a run of underscores in
        // the status becomes a single space. Missing confidence gives "0%" in the error colour,
        // not the muted colour used for unparsable text.
        QTest::newRow("snake-case status, bare path, no metadata")
            << ordered_json::parse(R"({"id": "10", "status": "needs_ocr__retry", "path": "x.pdf"})") << "x.pdf"
            << "Needs Ocr Retry" << DesignTokens::warning << "N/A" << 0 << "0%" << DesignTokens::error << QStringList{}
            << true << true;
        // The figure keeps the decimal "74.5%" while the ring stays at 0. An empty routed_path
        // counts as no path, giving the review-queue text and no reprocess button.
        QTest::newRow("confidence with decimals")
            << ordered_json::parse(R"({"id": "11", "status": "pending_review",
            "routed_path": "", "metadata": {"confidence_score": 74.5, "date": "2026-01-02"}})")
            << "Manual Review Queue"
            << "Pending review" << DesignTokens::warning << "N/A" << 0 << "74.5%" << DesignTokens::textMuted
            << QStringList{"Date=2026-01-02"} << false << true;
    }
    // Each metadata row shows the page its value was read on; whatever shape field_sources
    // comes in, the dialog shows what it can and nothing else.
    void detailsShowThePageOfEachValue_data() {
        // The sources are parsed inside the test from raw bytes, so shapes such as duplicate keys
        // can be written.
        QTest::addColumn<QByteArray>("sources");
        QTest::addColumn<QStringList>("pages");
        // Only entries with an integer page get a label, in field_sources order. Boxes are
        // ignored, and the null entry for tenant yields nothing.
        QTest::newRow("pages and a value not in the document")
            << QByteArray(R"({"document_type":{"page":1,"boxes":[]},"total_amount":{"boxes":[[1,2,3,4]],"page":3},
                              "tenant":null})")
            << QStringList{"document_type=p. 1", "total_amount=p. 3"};
        // An entry without a page key gets no label, even though tenant has a metadata value.
        QTest::newRow("a learned value has no page")
            << QByteArray(R"({"tenant":{"learned":true},"total_amount":{"page":2}})")
            << QStringList{"total_amount=p. 2"};
        // The expected "p. 4" means the later of the two entries for a key wins.
        QTest::newRow("a field given twice") << QByteArray(R"({"total_amount":{"page":2},"total_amount":{"page":4}})")
                                             << QStringList{"total_amount=p. 4"};
        // Only a JSON integer counts as a page. A string "2", a page nested in an array, and an
        // object page all give no label.
        QTest::newRow("page as text, nested junk")
            << QByteArray(R"({"total_amount":{"page":"2"},"tenant":[1,{"page":5}],"document_type":{"page":{"n":1}}})")
            << QStringList{};
        // A top-level array is not read as field sources at all, so no labels appear.
        QTest::newRow("not an object") << QByteArray(R"([{"page":1}])") << QStringList{};
        QTest::newRow("null") << QByteArray("null") << QStringList{};
    }
    // The metadata is replaced so every field named in the sources has a value. Each page label
    // carries its field in the field_key property, which the step reads to build "field=p. N".
    void detailsShowThePageOfEachValue() {
        QFETCH(QByteArray, sources);
        QFETCH(QStringList, pages);
        auto r = record();
        r["metadata"] = {
            {"document_type", "Lease"}, {"tenant", "Pat"}, {"total_amount", "9"}, {"confidence_score", 91}};
        r["field_sources"] = ordered_json::parse(sources.toStdString());
        QStringList seen;
        script("document_details_dialog", [&](QDialog* d) {
            for (auto* l : d->findChildren<QLabel*>(QStringLiteral("metadata_page")))
                seen << l->property("field_key").toString() + "=" + l->text();
        });
        openDetails(r);
        QCOMPARE(seen, pages);
    }

    // The step checks every row while the dialog is shown, then clicks Close. Showing details must
    // not contact the backend, so the fake ends with no requests.
    void detailsShowRecord() {
        QFETCH(ordered_json, record);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(QColor, statusColour);
        QFETCH(QString, processed);
        QFETCH(int, ring);
        QFETCH(QString, figure);
        QFETCH(QColor, ringColour);
        QFETCH(QStringList, rows);
        QFETCH(bool, reprocessOffered);
        QFETCH(bool, actionsEnabled);

        bool seen = false;
        script("document_details_dialog", [&](QDialog* dialog) {
            auto* d = qobject_cast<DocumentDetailsDialog*>(dialog);
            QVERIFY(d);
            seen = true;
            QCOMPARE(rowValue(d, "details_path_row"), path);
            QCOMPARE(rowValue(d, "details_status_row"), status);
            QCOMPARE(rowColour(d, "details_status_row"), statusColour);
            QCOMPARE(rowValue(d, "details_processed_row"), processed);
            QCOMPARE(d->ring()->percent(), ring);
            QCOMPARE(d->ring()->figure(), figure);
            QCOMPARE(tokenColor(d->ring()->colour()), ringColour);
            QCOMPARE(metadataRows(d), rows);
            QCOMPARE(d->reprocessButton() != nullptr, reprocessOffered);
            QCOMPARE(d->deleteButton()->isEnabled(), actionsEnabled);
            // The width is 600 in every data row, whatever the content.
            QCOMPARE(d->width(), 600);
            // "Copy Path" puts the path on the clipboard and says so for a second.
            d->copyPathButton()->click();
            QCOMPARE(QApplication::clipboard()->text(), path);
            QCOMPARE(notice()->text, QString("Path copied to clipboard"));
            QCOMPARE(notice()->ms, 1000);
            button(d, "details_close_button")->click();
        });
        openDetails(record);
        QVERIFY(seen);
        QVERIFY(fake->requests().empty());
    }

    // Each row lacks a usable document id. Every one must leave both actions disabled.
    void recordsWithoutDocumentIdOfferNoActions_data() {
        QTest::addColumn<ordered_json>("record");
        QTest::newRow("no id") << ordered_json::parse(R"({"name": "a.pdf", "routed_path": "a.pdf"})");
        // A JSON number is not accepted as an id, even a valid one like 5.
        QTest::newRow("numeric id") << ordered_json::parse(R"({"id": 5, "name": "a.pdf", "routed_path": "a.pdf"})");
        // Built, not parsed: a raw string holding a hash sign trips the meta-object compiler.
        QTest::newRow("placeholder id") << ordered_json{{"id", "[#0a1b2]"}, {"routed_path", "a.pdf"}};
        QTest::newRow("empty id") << ordered_json::parse(R"({"id": "", "routed_path": "a.pdf"})");
        // An inbox entry from the queue source has a string id, yet still counts as having no
        // document.
        QTest::newRow("inbox entry") << ordered_json::parse(
            R"({"id": "queue_a.pdf", "source": "queue", "status": "in_queue", "routed_path": "/in/a.pdf"})");
    }
    // Both buttons must exist, be disabled and carry kNoIdReason as tooltip. Clicking a disabled
    // QPushButton emits nothing, so only the details dialog opens and no request goes out.
    void recordsWithoutDocumentIdOfferNoActions() {
        QFETCH(ordered_json, record);
        script("document_details_dialog", [&](QDialog* dialog) {
            auto* d = qobject_cast<DocumentDetailsDialog*>(dialog);
            for (QPushButton* b : {d->deleteButton(), d->reprocessButton()}) {
                QVERIFY(b);
                QVERIFY(!b->isEnabled());
                QCOMPARE(b->toolTip(), DocumentDetailsDialog::kNoIdReason);
                b->click(); // a disabled button does nothing
            }
            d->reject();
        });
        openDetails(record);
        QCOMPARE(opened, QStringList{"document_details_dialog"});
        QVERIFY(fake->requests().empty());
    }

    // ---- delete ----

    void deleteFlows_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");

        // On success the body is not inspected: "not json either" below still succeeds. The
        // delete_file query flag follows which confirm button was chosen.
        QTest::newRow("entry only") << "delete_entry_only_button" << 200 << R"({"status": "deleted"})"
                                    << "/api/documents/12?delete_file=false"
                                    << "Document entry removed from history." << true;
        QTest::newRow("entry and file") << "delete_with_file_button" << 200 << "not json either"
                                        << "/api/documents/12?delete_file=true"
                                        << "Document entry and physical file deleted successfully." << true;
        // A JSON body with a detail field supplies the failure message; the notice prefixes it
        // with "Delete failed: Exception: ".
        QTest::newRow("refused with detail")
            << "delete_with_file_button" << 500 << R"({"detail": "cannot delete /a/lease.pdf: Permission denied"})"
            << "/api/documents/12?delete_file=true"
            << "Delete failed: Exception: cannot delete /a/lease.pdf: Permission denied" << false;
        // Without a JSON detail, the fixed text "Delete failed" fills in whatever the status code.
        QTest::newRow("refused without detail") << "delete_entry_only_button" << 404 << "<html>gone</html>"
                                                << "/api/documents/12?delete_file=false"
                                                << "Delete failed: Exception: Delete failed" << false;
    }
    void deleteFlows() {
        QFETCH(QString, choice);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(bool, success);
        // Whether the details dialog had closed when the request reached the backend.
        std::atomic<bool> detailsClosed = false;
        std::atomic<bool> closedAtRequest = false;
        // The pattern matches any single non-empty path segment, so the handler catches each id
        // used here.
        fake->on("DELETE", "/api/documents/[^/]+", [&](const FakeBackend::Request&) {
            closedAtRequest = detailsClosed.load();
            return FakeBackend::Reply{status, body.toStdString()};
        });

        QPointer<QDialog> details;
        bool detailsOpenUnderConfirm = false;
        script("document_details_dialog", [&](QDialog* d) {
            details = d;
            // Set from QDialog::finished, which fires when the details dialog closes by any route.
            connect(d, &QDialog::finished, this, [&] { detailsClosed = true; });
            button(d, "details_delete_button")->click();
        });
        script("delete_confirm_dialog", [&](QDialog* confirm) {
            // The confirm dialog must open over the still-visible details. Details closes only
            // after a choice is made, which closedAtRequest then checks.
            detailsOpenUnderConfirm = details && details->isVisible();
            QCOMPARE(confirm->windowTitle(), QString("Delete Log Entry"));
            // button() takes a const char*. The temporary from qPrintable lives until the call
            // returns.
            button(confirm, qPrintable(choice))->click();
            QVERIFY(!confirm->isVisible());
        });
        ReplyWaiter replies;
        openDetails(record());
        // The extra parentheses keep the comma in the braced list from splitting the macro
        // arguments.
        QCOMPARE(opened, (QStringList{"document_details_dialog", "delete_confirm_dialog"}));
        QVERIFY(detailsOpenUnderConfirm);
        // The waiter is created before openDetails runs the steps that send the request.
        QVERIFY(replies.wait(1));
        QVERIFY(closedAtRequest);
        QCOMPARE(QString::fromStdString(fake->requests().at(0).target), target);
        QCOMPARE(notice()->text, text);
        QCOMPARE(notice()->colour, success ? DesignTokens::success : DesignTokens::error);
        QCOMPARE(refreshes, success ? 1 : 0);
    }

    // Cancel in the confirm dialog returns to details, still visible. No request is sent and no
    // notice is shown.
    void cancellingTheConfirmationKeepsTheDetails() {
        bool stillOpen = false;
        script("document_details_dialog", [&](QDialog* d) {
            button(d, "details_delete_button")->click();
            stillOpen = d->isVisible();
            d->reject();
        });
        script("delete_confirm_dialog", [&](QDialog* confirm) { button(confirm, "delete_cancel_button")->click(); });
        openDetails(record());
        QVERIFY(stillOpen);
        QVERIFY(fake->requests().empty());
        QVERIFY(!notice());
    }

    void deleteWithoutConnection() {
        // Points the client at a loopback port with nothing listening, so the request fails at the
        // connection rather than getting an HTTP reply.
        AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(freeLoopbackPort()));
        script("document_details_dialog", [&](QDialog* d) { button(d, "details_delete_button")->click(); });
        script("delete_confirm_dialog",
               [&](QDialog* confirm) { button(confirm, "delete_entry_only_button")->click(); });
        ReplyWaiter replies;
        openDetails(record());
        QVERIFY(replies.wait(1));
        // A transport failure is reported with the "Delete failed: " prefix and some message, but
        // without the "Exception: " wording used for backend refusals.
        QVERIFY2(notice()->text.startsWith("Delete failed: ") && !notice()->text.contains("Exception"),
                 qPrintable(notice()->text));
        QVERIFY(notice()->text.size() > QString("Delete failed: ").size());
        QCOMPARE(refreshes, 0);
    }

    // ---- re-process ----

    void reprocessFlows_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");

        // Success reads doc_status from the body into the notice.
        QTest::newRow("filed again") << "12" << 200 << R"({"doc_status": "completed", "document": {}})"
                                     << "/api/documents/12/reprocess"
                                     << "Re-processed file (status: completed)" << true;
        // The id is percent-encoded as one path segment: space becomes %20, slash %2F and hash
        // %23.
        QTest::newRow("id with reserved characters") << "a b/c#1" << 200 << R"({"doc_status": "pending_review"})"
                                                     << "/api/documents/a%20b%2Fc%231/reprocess"
                                                     << "Re-processed file (status: pending_review)" << true;
        QTest::newRow("file moved away") << "12" << 410
                                         << R"({"detail": "The file of lease.pdf is no longer in the archive."})"
                                         << "/api/documents/12/reprocess"
                                         << "Reprocess failed: Exception: The file of lease.pdf is no longer in the "
                                            "archive."
                                         << false;
        // A non-JSON error body falls back to the fixed text "Re-process failed".
        QTest::newRow("refused without detail") << "12" << 500 << "Internal Server Error"
                                                << "/api/documents/12/reprocess"
                                                << "Reprocess failed: Exception: Re-process failed" << false;
        // Unlike delete, a successful status with a non-JSON body is a failure with its own
        // message.
        QTest::newRow("answer not JSON") << "12" << 200 << "<html>"
                                         << "/api/documents/12/reprocess"
                                         << "Reprocess failed: The backend's answer is not valid JSON." << false;
    }
    void reprocessFlows() {
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(bool, success);
        // The 100 ms delay keeps the request in flight long enough to inspect the progress dialog.
        fake->on("POST", "/api/documents/.+/reprocess",
                 FakeBackend::Reply{status, body.toStdString()}.withDelay(100ms));

        bool detailsClosed = false;
        script("document_details_dialog", [&](QDialog* d) {
            d->findChild<QPushButton*>("details_reprocess_button")->click();
            // The details dialog has to be hidden as soon as reprocess is clicked, before any
            // reply.
            detailsClosed = !d->isVisible();
        });
        ReplyWaiter replies;
        openDetails(record(qPrintable(id)));
        QVERIFY(detailsClosed);
        // The progress card covers the window while the backend works, and no key closes it.
        QPointer<ReprocessProgressDialog> progress = actions->progressDialog();
        QVERIFY(progress && progress->isVisible());
        QVERIFY(progress->isModal());
        // Escape, reject() and close() are each tried; the card must remain visible through all
        // three.
        QTest::keyClick(progress, Qt::Key_Escape);
        progress->reject();
        progress->close();
        QVERIFY(progress->isVisible());

        QVERIFY(replies.wait(1));
        QCOMPARE(QString::fromStdString(fake->requests().at(0).target), target);
        QVERIFY(fake->requests().at(0).body.empty());
        // The QPointer is null if the dialog was deleted, so this accepts either deletion or
        // hiding.
        QVERIFY(!progress || !progress->isVisible());
        // After the reply, actions no longer hands out a progress dialog.
        QVERIFY(!actions->progressDialog());
        QCOMPARE(notice()->text, text);
        QCOMPARE(notice()->colour, success ? DesignTokens::success : DesignTokens::error);
        QCOMPARE(refreshes, success ? 1 : 0);
    }

    // ---- copy text ----

    void copyTextFlows_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // An empty expectation means the clipboard must still hold "before".
        QTest::addColumn<QString>("clipboard"); // empty: left as it was
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");

        // Page texts are joined with a blank line, and the notice counts the pages.
        QTest::newRow("pages joined") << 200
                                      << R"({"id": "12", "pages": [{"page": 1, "text": "INVOICE 4711", "source": "ocr"},
                                            {"page": 2, "text": "TOTAL 250.00", "source": "text"}]})"
                                      << "INVOICE 4711\n\nTOTAL 250.00"
                                      << "Text of 2 pages copied to the clipboard." << true;
        // With one page the notice does not count pages.
        QTest::newRow("one page") << 200 << R"({"id": "12", "pages": [{"page": 1, "text": "Lease", "source": "text"}]})"
                                  << "Lease"
                                  << "Text copied to the clipboard." << true;
        // An empty page list is reported in the error colour and leaves the clipboard untouched.
        QTest::newRow("nothing read") << 200 << R"({"id": "12", "pages": []})"
                                      << ""
                                      << "This document has no readable text to copy." << false;
        QTest::newRow("unknown document") << 404 << R"({"detail": "Document 12 not found."})"
                                          << ""
                                          << "Copy failed: Exception: Document 12 not found." << false;
        QTest::newRow("answer not JSON") << 200 << "<html>"
                                         << ""
                                         << "Copy failed: The backend's answer is not valid JSON." << false;
    }
    void copyTextFlows() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(bool, success);
        // Seeding the clipboard makes an unchanged clipboard detectable.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Every row answers without delay, so the reply arrives while the step waits inside the
        // shown details dialog.
        fake->on("GET", "/api/documents/.+/text", FakeBackend::Reply{status, body.toStdString()});
        bool stayedOpen = false;
        ReplyWaiter replies;
        script("document_details_dialog", [&](QDialog* d) {
            d->findChild<QPushButton*>("details_copy_text_button")->click();
            // Waiting inside the step checks the copy happens while details stays open, unlike
            // reprocess, which closes it first.
            QVERIFY(replies.wait(1));
            stayedOpen = d->isVisible();
        });
        openDetails(record());
        QVERIFY(stayedOpen);
        QCOMPARE(QString::fromStdString(fake->requests().at(0).target), QStringLiteral("/api/documents/12/text"));
        QCOMPARE(QApplication::clipboard()->text(), clipboard.isEmpty() ? QStringLiteral("before") : clipboard);
        QCOMPARE(notice()->text, text);
        QCOMPARE(notice()->colour, success ? DesignTokens::success : DesignTokens::error);
    }

    void screenDestroyedDuringReprocess() {
        // The delay keeps the request pending while the screen is deleted.
        fake->on("POST", "/api/documents/.+/reprocess",
                 FakeBackend::Reply{200, R"({"doc_status": "completed"})"}.withDelay(100ms));
        script("document_details_dialog",
               [&](QDialog* d) { d->findChild<QPushButton*>("details_reprocess_button")->click(); });
        ReplyWaiter replies;
        openDetails(record());
        QPointer<ReprocessProgressDialog> progress = actions->progressDialog();
        QVERIFY(progress);
        // The QPointer turns null when the progress dialog is destroyed along with the screen.
        delete screen; // takes the actions with it
        QVERIFY(!progress);
        // The reply still arrives after the delay. Passing means it produced no notice on the
        // window and no refresh.
        QVERIFY(replies.wait(1));
        QVERIFY(!currentNotice(window.get()));
        QCOMPARE(refreshes, 0);
    }

    // ---- on the dashboard ----

    void dashboardOpensDetailsAndReloadsAfterDelete() {
        // Scripts every endpoint the dashboard loads. Browse gives one filed document and watcher
        // status one incoming file, so two entries result: the filed one first, the inbox one
        // second.
        fake->on("GET", "/api/metrics", {200, R"({"total_docs_processed": 1})"});
        fake->on("GET", "/api/organized/browse", {200, R"({"files": [{"id": "d1", "name": "lease.pdf",
            "routed_path": "Lease/lease.pdf", "metadata": {"confidence_score": 80}}], "folders": []})"});
        fake->on("GET", "/api/watcher/status", {200, R"({"incoming_details": [{"name": "w.pdf"}]})"});
        fake->on("GET", "/api/schema", {200, "{}"});
        fake->on("DELETE", "/api/documents/d1", {200, "{}"});
        DashboardScreen s;
        s.resize(1400, 900);
        s.show();
        // QTRY polls until the main form shows and no fetch or watcher call is in flight, so the
        // entries are complete.
        QTRY_COMPARE(s.currentForm(), QString("main"));
        QTRY_VERIFY(!s.state()._isFetching && !s.state()._isWatcherBusy);
        const auto entries = s.lastEntries();
        QCOMPARE(entries.size(), 2);

        // Inbox entries open nothing.
        s._showDetailsDialog(entries[1]);
        // The dialog handler installed in init is global, so an empty opened list proves the inbox
        // entry opened no dialog at all.
        QVERIFY(opened.isEmpty());

        script("document_details_dialog", [&](QDialog* d) {
            // The dashboard's filed entry carries its id "d1" through to the details dialog.
            QCOMPARE(qobject_cast<DocumentDetailsDialog*>(d)->details().documentId, std::optional<QString>("d1"));
            button(d, "details_delete_button")->click();
        });
        script("delete_confirm_dialog",
               [&](QDialog* confirm) { button(confirm, "delete_entry_only_button")->click(); });
        // Counting metrics requests beforehand checks that the delete triggers exactly one reload.
        const auto metricsBefore = fake->requestsTo("GET", "/api/metrics").size();
        s._showDetailsDialog(entries[0]);
        QTRY_COMPARE(fake->requestsTo("DELETE", "/api/documents/d1").size(), size_t(1));
        QTRY_COMPARE(fake->requestsTo("GET", "/api/metrics").size(), metricsBefore + 1);
        // The watcher status is fetched again as part of the reload.
        QTRY_VERIFY(fake->requestsTo("GET", "/api/watcher/status").size() >= 2);
        QCOMPARE(currentNotice(&s)->text, QString("Document entry removed from history."));
    }
};

QTEST_MAIN(TestDocumentActions)
#include "tst_document_actions.moc"
