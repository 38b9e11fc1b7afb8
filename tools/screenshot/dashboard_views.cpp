/*
 * Builds the Command Center widgets for screenshots without any backend, by writing into
 * DashboardState and then calling _rebuild. fill() feeds the state through the same apply* entry
 * points that take backend replies: metrics, 24 generated history records, watcher status, a
 * folder listing and a schema. Views then override single state fields, such as view mode, filters
 * or watcher fields. Each screen view changes the state before calling _rebuild, so the widgets
 * are built from the final state. Dialogs are built directly from JSON or driven into a given
 * state.
 */
#include "dashboard_views.h"
#include "views.h"

#include "screens/dashboard/dashboard_exports.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/directory_dialog.h"
#include "screens/dashboard/dry_run_dialog.h"
#include "screens/dashboard/watcher_panel.h"

#include <QVBoxLayout>
#include "screens/dashboard/document_details_dialog.h"

#include <QTimer>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// A small archive in the shapes the backend sends.
void fill(DashboardState& s) {
    s.applyMetrics(ordered_json::parse(R"({"total_docs_processed": 42, "total_discovered": 57,
        "completion_percentage": 73.7, "time_saved_minutes": 210, "pending_manual_review": 6,
        "incoming_queue_count": 3,
        "doc_type_counts": {"lease_agreement": 14, "invoice": 11, "utility_bill": 9, "receipt": 6,
                            "insurance_policy": 2, "tax_notice": 0}})"));
    // Four types, streets and clients are cycled by i % 4, and eight scores by i % 8.
    const char* types[] = {"lease_agreement", "invoice", "utility_bill", "receipt"};
    const char* streets[] = {"12 Maple Rd", "4 Oak Ave", "88 Harbour St", "7 Birch Lane"};
    const char* clients[] = {"Jane Roe", "Acme Power", "Northwind Water", "K. Okafor"};
    const int scores[] = {96, 88, 79, 64, 91, 47, 85, 72};
    ordered_json files = ordered_json::array();
    // For example, i = 5 gives the second type and score 47. Because 5 % 4 == 1 the name goes
    // under vendor_name, and because 5 % 3 != 0 there is no total. Below 75, the record is
    // pending_review and routed to Manual_Review.
    for (int i = 0; i < 24; ++i) {
        ordered_json m = ordered_json::object();
        m["document_type"] = types[i % 4];
        m["confidence_score"] = scores[i % 8];
        m["property_address"] = streets[i % 4];
        m[i % 4 == 1 ? "vendor_name" : "client_name"] = clients[i % 4];
        // Every third record has a total: i = 3 gives 120 + 111 = 231, stored as "231.50".
        if (i % 3 == 0) m["total_amount"] = std::to_string(120 + i * 37) + ".50";
        // The day runs from 10 to 27, since i % 18 is at most 17.
        m["date"] = "2026-11-" + std::to_string(10 + i % 18);
        ordered_json d = ordered_json::object();
        d["id"] = "doc-" + std::to_string(i);
        d["name"] = std::string(types[i % 4]) + "_" + std::to_string(2026100 + i) + ".pdf";
        d["status"] = scores[i % 8] >= 75 ? "completed" : "pending_review";
        d["metadata"] = m;
        // The same threshold of 75 that sets the status picks the folder, so completed records are
        // filed by type and street.
        d["routed_path"] = scores[i % 8] >= 75 ? std::string("Organized_Archives/") + types[i % 4] + "/" +
                                                     streets[i % 4] + "/" + d["name"].get<std::string>()
                                               : "Organized_Archives/Manual_Review/" + d["name"].get<std::string>();
        // The minute runs 10 to 33 with i. The second is "0" followed by i % 10, so it always has
        // two digits.
        d["timestamp"] = "2026-12-15 09:" + std::to_string(10 + i) + ":0" + std::to_string(i % 10);
        files.push_back(d);
    }
    ordered_json listing = ordered_json::object();
    listing["files"] = files;
    // applyHistory takes raw bytes, so the listing is dumped to text first.
    s.applyHistory(QByteArray::fromStdString(listing.dump()));
    s.applyWatcherStatus(ordered_json::parse(R"({"active": true, "status": "idle",
        "incoming_dir": "/home/sam/Vellumar Inbox", "incoming_files": [1, 2, 3], "subfolders_watched": 4,
        "incoming_details": [{"name": "scan_0042.pdf", "rel_path": "scan_0042.pdf"},
                             {"name": "lease_draft.pdf", "rel_path": "2026/lease_draft.pdf"},
                             {"name": "water.pdf", "rel_path": "bills\\water.pdf"}]})"));
    // applyFolderListing takes the JSON as a string rather than parsed.
    s.applyFolderListing(R"({"folders": [
        {"name": "lease_agreement", "path": "lease_agreement"}, {"name": "invoice", "path": "invoice"},
        {"name": "utility_bill", "path": "utility_bill"}, {"name": "receipt", "path": "receipt"},
        {"name": "Manual_Review", "path": "Manual_Review"}],
        "files": [{"id": "r1", "name": "unsorted_contract.pdf", "status": "completed", "subfolder": "Archives",
                   "timestamp": "2026-12-14 17:02:11",
                   "metadata": {"document_type": "contract", "confidence_score": 81, "address": "3 Elm Court"}}]})");
    s.applySchema(ordered_json::parse(R"({"industry": "Property Management",
        "fields_to_extract": {"document_type": "", "property_address": "", "client_name": "", "confidence_score": ""}})"));
    // Marks the filled state as loaded. loading() skips fill and so keeps whatever the screen
    // starts with.
    s._isLoading = false;
}

// loadOnStart false keeps the screen from fetching anything when it is built.
DashboardScreen* screen() { return new DashboardScreen(nullptr, /*loadOnStart=*/false); }

// Maps a pipeline name onto watcher fields. Only "paused" is inactive, and "queued" shows as idle
// with 3 queued. "idle" zeroes the counts, while "processing" and "routed" set a current file, and
// "routed" adds a success log line. Any other name keeps its own text as the status, with the base
// counts.
void setWatcher(DashboardState& s, const QString& state) {
    s._watcherActive = state != QLatin1String("paused");
    s._watcherStatus = state == QLatin1String("queued") ? QStringLiteral("idle") : state;
    s._watcherCurrentFile.clear();
    s._incomingQueueCount = 3;
    s._totalDocsProcessed = 42;
    s._systemLogs = {{QStringLiteral("2026-12-15 09:41:02"), QStringLiteral("SCAN"),
                      QStringLiteral("Discovered 3 new PDF(s) in /home/sam/Vellumar Inbox")}};
    if (state == QLatin1String("idle")) {
        s._incomingQueueCount = 0;
        s._incomingFilesCount = 0;
        s._totalDocsProcessed = 0;
    } else if (state == QLatin1String("processing") || state == QLatin1String("routed")) {
        s._watcherStatus = QStringLiteral("processing");
        s._watcherCurrentFile = QStringLiteral("lease_agreement_maple_rd.pdf");
        s._systemLogs.append({QStringLiteral("2026-12-15 09:41:05"), QStringLiteral("AI"),
                              QStringLiteral("Extracting fields from lease_agreement_maple_rd.pdf")});
        if (state == QLatin1String("routed"))
            s._systemLogs.append(
                {QStringLiteral("2026-12-15 09:41:09"), QStringLiteral("SUCCESS"),
                 QStringLiteral("Routed lease_agreement_maple_rd.pdf to lease_agreement/12 Maple Rd")});
    }
}

} // namespace

namespace DashboardViews {

QWidget* loading() { return screen(); }

QWidget* error() {
    auto* s = screen();
    // Leaves the state without data, carrying only the error message, before rebuilding.
    s->state()._isLoading = false;
    s->state()._errorMessage =
        QStringLiteral("Could not connect to FastAPI server at http://127.0.0.1:8000. Make sure uvicorn is running.");
    s->_rebuild();
    return s;
}

QWidget* main(bool list, bool filtered) {
    auto* s = screen();
    fill(s->state());
    s->state()._viewMode = list ? QStringLiteral("list") : QStringLiteral("grid");
    if (filtered) {
        s->state()._searchText = QStringLiteral("maple");
        // The search text and the confidence filter are both set, so the view shows their combined
        // effect.
        s->state()._selectedConfidence = QStringLiteral("High (>=85%)");
    }
    s->_rebuild();
    return s;
}

QWidget* emptyResults() {
    auto* s = screen();
    fill(s->state());
    s->state()._searchText = QStringLiteral("no such file");
    // A search and a property filter that match none of the filled records.
    s->state()._selectedProperty = QStringLiteral("A street that is gone");
    s->_rebuild();
    return s;
}

QWidget* watcherPanel(const char* state) {
    DashboardState s;
    fill(s);
    setWatcher(s, QString::fromLatin1(state));
    // The panel sits in a plain widget with margins, and the stretch keeps it at the top.
    auto* stage = new QWidget();
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* panel = new WatcherPanel(stage);
    panel->setState(s);
    layout->addWidget(panel);
    layout->addStretch(1);
    return stage;
}

QWidget* dryRun(const char* state) {
    // runPreview false means the dialog requests nothing. Any name besides the three handled, such
    // as "loading", leaves it as constructed.
    auto* dialog = new DryRunDialog({}, nullptr, /*runPreview=*/false);
    const QString which = QString::fromLatin1(state);
    if (which == QLatin1String("error")) {
        dialog->applyFailure(QStringLiteral("Monitored folder does not exist: /home/sam/Vellumar Inbox"));
    } else if (which == QLatin1String("empty")) {
        dialog->applyAnswer(ordered_json::parse(R"({"incoming_dir": "/home/sam/Vellumar Inbox", "previews": []})"));
    } else if (which == QLatin1String("list")) {
        // Four previews: a normal one, a manual review with OCR and a fractional score, a
        // duplicate naming its original, and an error with score 0.
        dialog->applyAnswer(ordered_json::parse(R"({"incoming_dir": "/home/sam/Vellumar Inbox", "previews": [
            {"filename": "lease_agreement_maple_rd.pdf", "predicted_dest_path": "Organized_Archives/lease_agreement/12 Maple Rd/lease_agreement_maple_rd.pdf", "confidence_score": 91, "is_manual_review": false, "is_duplicate": false, "ocr_used": false},
            {"filename": "water_bill_scan.pdf", "predicted_dest_path": "Organized_Archives/Manual_Review/water_bill_scan.pdf", "confidence_score": 62.7, "is_manual_review": true, "ocr_used": true},
            {"filename": "invoice_copy.pdf", "predicted_dest_path": "Organized_Archives/invoice/4 Oak Ave/invoice_copy.pdf", "confidence_score": 88, "is_duplicate": true, "duplicate_of": "invoice_2026104.pdf"},
            {"filename": "broken.pdf", "predicted_dest_path": "Organized_Archives/Manual_Review/broken.pdf", "confidence_score": 0, "is_manual_review": true, "error": "No text could be read from this PDF"}]})"));
    }
    return dialog;
}

QWidget* directoryDialog() { return new DirectoryDialog(QStringLiteral("/home/sam/Vellumar Inbox")); }

QWidget* live() {
    auto* s = screen();
    fill(s->state());
    setWatcher(s->state(), QStringLiteral("routed"));
    // The routed watcher state plus an expanded log console show all three log lines on the full
    // screen.
    s->state()._logsExpanded = true;
    s->_rebuild();
    return s;
}

QWidget* detailsDialog() {
    return new DocumentDetailsDialog(DocumentDetails::fromRecord(ordered_json::parse(R"({"id": "41",
        "name": "lease_agreement_2026117_12_Maple_Rd_Unit_4B_signed_copy.pdf", "status": "completed",
        "routed_path": "/home/sam/Vellumar/Organized_Archives/lease_agreement/12 Maple Rd/lease_agreement_2026117.pdf",
        "timestamp": "2026-12-15 09:27:07",
        "metadata": {"document_type": "lease_agreement", "confidence_score": 92, "property_address": "12 Maple Rd",
                     "tenant_name": "Jane Roe", "client_name": "Harbour Lettings", "total_amount": "1450.00",
                     "date": "2026-11-27", "lease_start__date": null, "ocr_used": false,
                     "notes": "Signed on every page; pet clause struck out and initialled by both parties."}})")));
}

QWidget* detailsDialogManualReview() {
    // No id or routed path, a status other than completed, and a confidence score that is text
    // rather than a number.
    return new DocumentDetailsDialog(DocumentDetails::fromRecord(ordered_json::parse(R"({"name": "scan_0042.pdf",
        "status": "needs_ocr_retry", "metadata": {"document_type": "receipt", "confidence_score": "n/a",
        "vendor_name": "Acme Power"}})")));
}

QWidget* deleteConfirm() { return new DeleteConfirmDialog(); }

QWidget* reprocessProgress() { return stage(new ReprocessProgressDialog(), 40); }

QWidget* reportNotice() {
    auto* s = screen();
    fill(s->state());
    s->_rebuild();
    // A zero timer runs the export once control returns to the event loop, after the screen has
    // been built and shown.
    QTimer::singleShot(0, s, [s] { s->exports()->_exportProgressReport(); });
    return s;
}

} // namespace DashboardViews
