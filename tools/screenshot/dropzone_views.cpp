/*
 * Builds the drop zone widgets for screenshots: the idle box, a drag held over it, and the
 * extracting and review states. Those states go through showForPreview with a fixed three-file
 * batch, the index of the file in focus and an optional extraction reply, which is left out for
 * the extracting view.
 */
#include "dropzone_views.h"

#include "screens/dropzone/dropzone_parts.h"
#include "screens/dropzone/dropzone_screen.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

QList<QueuedFile> batch() {
    // Each entry gives a name, a path, a size in bytes and an empty last field.
    return {{QStringLiteral("lease_2024_main_st.pdf"), QStringLiteral("/tmp/lease_2024_main_st.pdf"), 248'832, {}},
            {QStringLiteral("invoice_acme_0042.pdf"), QStringLiteral("/tmp/invoice_acme_0042.pdf"), 91'750, {}},
            {QStringLiteral("scan_0007.pdf"), QStringLiteral("/tmp/scan_0007.pdf"), 1'536'000, {}}};
}

DropzoneScreen* screenWith(int index, const std::optional<ordered_json>& answer) {
    auto* screen = new DropzoneScreen();
    screen->showForPreview(batch(), index, answer);
    return screen;
}

} // namespace

namespace DropzoneViews {

QWidget* idle() { return new DropzoneScreen(); }

QWidget* dragging() {
    auto* screen = new DropzoneScreen();
    // A drag from the file manager held over the box once it is on screen.
    QTimer::singleShot(0, screen, [screen] {
        auto* box = screen->findChild<DropBox*>(QStringLiteral("dropzone_box"));
        auto* mime = new QMimeData();
        mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/lease_2024_main_st.pdf"))});
        mime->setParent(screen);
        QDragEnterEvent enter(box->rect().center(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    });
    return screen;
}

QWidget* extracting() { return screenWith(0, std::nullopt); }

QWidget* reviewPass() {
    return screenWith(1, ordered_json::parse(R"({"metadata":{"document_type":"Invoice","vendor_name":"Acme Supplies",
        "invoice_date":"2024-03-01","total_amount":1249.5,"property_address":"123 Main St, Springfield",
        "confidence_score":92},"duplicate_warning":null,"ocr_used":false})"));
}

QWidget* reviewFail() {
    // A reply with a blank vendor, a date containing question marks, a null total and OCR used.
    return screenWith(2, ordered_json::parse(R"({"metadata":{"document_type":"Receipt","vendor_name":"",
        "invoice_date":"2024-0?-1?","total_amount":null,"confidence_score":74},"ocr_used":true})"));
}

QWidget* reviewDuplicate() {
    // A duplicate_warning object naming the original file and its routed path.
    return screenWith(0, ordered_json::parse(R"({"metadata":{"document_type":"Lease","tenant_name":"J. Rivera",
        "property_address":"123 Main St","lease_start_date":"2024-01-01","monthly_rent_amount":2150.0,
        "confidence_score":88},"duplicate_warning":{"original_name":"lease_2024_main_st.pdf",
        "routed_path":"Organized_Archives/Lease/123 Main St/lease_2024_main_st.pdf"},"ocr_used":false})"));
}

} // namespace DropzoneViews
