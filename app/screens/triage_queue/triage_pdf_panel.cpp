/*
 * Fetches the selected triage document's PDF through the API client and passes the bytes to the
 * inherited page view. Each fetch takes a load token from startLoading, and the answer is used
 * only while that token is still current.
 */
#include "screens/triage_queue/triage_pdf_panel.h"

#include "services/api_client.h"
#include "utils/field_text.h"

#include <QPointer>

TriagePdfPanel::TriagePdfPanel(QWidget* parent) : PdfPageView(parent) {
    setObjectName(QStringLiteral("triage_pdf_panel"));
}

void TriagePdfPanel::setFilename(const QString& filename) {
    // The same name again keeps the loaded document unless the view is empty; an empty name shows
    // the empty state.
    if (filename == this->filename() && state() != State::Empty) return;
    setDocumentName(filename, filename);
    if (filename.isEmpty()) showEmpty();
    else _fetchPdf();
}

void TriagePdfPanel::reload() {
    // A document opened from disk reloads through the base view; otherwise it is fetched again by
    // name.
    if (!localPath().isEmpty()) PdfPageView::reload();
    else if (!filename().isEmpty()) _fetchPdf();
}

QCoro::Task<> TriagePdfPanel::_fetchPdf() {
    QPointer<TriagePdfPanel> self(this);
    const int load = startLoading();
    const ApiReply reply =
        co_await ApiClient::call("GET", QStringLiteral("/api/triage/pdf/") + FieldText::uriComponent(filename()),
                                 std::nullopt, std::chrono::seconds(30));
    // A newer selection owns the panel now: this answer is dropped.
    if (!self || !isCurrentLoad(load)) co_return;
    // A failed reply shows the failure view with the reply's error text.
    if (!reply.ok()) fail(QStringLiteral("Could not load the PDF"), reply.errorText);
    else openBytes(reply.body);
}
