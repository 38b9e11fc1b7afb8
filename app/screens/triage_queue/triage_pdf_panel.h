#pragma once

#include "widgets/pdf_page_view.h"

#include <QCoro/QCoroTask>

// The PDF of the item under review, in the kit's page view. The bytes come from
// GET /api/triage/pdf/<name> with the token header.
class TriagePdfPanel final : public PdfPageView {
    Q_OBJECT
public:
    explicit TriagePdfPanel(QWidget* parent = nullptr);

    // Shows `filename`'s PDF; the same name again keeps what is loaded.
    void setFilename(const QString& filename);
    // Fetches the current file again (the failure view's "Try again").
    void reload() override;

private:
    QCoro::Task<> _fetchPdf();
};
