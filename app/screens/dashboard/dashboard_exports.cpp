/*
 * Builds the plain-text progress report and its timestamp, and runs the two exports. The report is
 * assembled from the shared `DashboardState` and put on the clipboard at once. The CSV is fetched
 * from the backend, then either saved to the file the user picks or decoded as UTF-8 and copied to
 * the clipboard. A busy flag blocks a second CSV export while one runs and disables its button.
 * After every wait, a guarded pointer is checked, so nothing is touched once the object is gone.
 */
#include "screens/dashboard/dashboard_exports.h"

#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/file_saver_io.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QPointer>
#include <QStringDecoder>

QString DashboardReport::timestampText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    // Floor division, so instants before 1970 still split into a time and 0..999 µs.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const int extra = int(micros - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Zero-padded to three digits, so 5 µs appends "005"; 1 234 567 µs since the epoch ends in
    // ".234567".
    if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

// Each line, the last included, ends in '\n' through `line`. Categories appear in the iteration
// order of `_docTypeCounts`, and completion is shown with one decimal.
QString DashboardReport::progressReportText(const DashboardState& s, const QString& generatedAt) {
    const QString rule = QString(50, QLatin1Char('-'));
    QString r;
    const auto line = [&r](const QString& text) { r += text + QLatin1Char('\n'); };
    line(QStringLiteral("=== Vellumar AI Document Ingestion Report ==="));
    line(QStringLiteral("Generated At: ") + generatedAt);
    line(QStringLiteral("Monitored Folder: ") + s._incomingDir + QStringLiteral(" (") +
         QString::number(s._subfoldersWatched) + QStringLiteral(" subfolders watched)"));
    line(rule);
    line(QStringLiteral("Total Discovered Files: ") + QString::number(s._totalDiscovered));
    line(QStringLiteral("Processed & Organized: ") + QString::number(s._totalDocsProcessed) + QStringLiteral(" (") +
         QString::number(s._completionPercentage, 'f', 1) + QStringLiteral("%)"));
    line(QStringLiteral("Pending Manual Review: ") + QString::number(s._pendingManualReview));
    line(QStringLiteral("Incoming Queue: ") + QString::number(s._incomingQueueCount));
    line(QStringLiteral("Est. Time Saved: ") + QString::number(s._timeSavedMinutes) + QStringLiteral(" minutes"));
    line(rule);
    line(QStringLiteral("Document Category Breakdown:"));
    if (s._docTypeCounts.isEmpty()) line(QStringLiteral(" - No categorized documents yet."));
    for (const auto& [category, count] : s._docTypeCounts)
        line(QStringLiteral(" - ") + category + QStringLiteral(": ") + QString::number(count) +
             QStringLiteral(" document(s)"));
    line(QString(50, QLatin1Char('=')));
    return r;
}

// Parented to the screen, so it is destroyed with it. `_state` is held by reference, so the state
// must outlive this object.
DashboardExports::DashboardExports(QWidget* screen, const DashboardState& state, QAbstractButton* csvButton)
    : QObject(screen), _screen(screen), _state(state), _csvButton(csvButton) {}

void DashboardExports::_exportProgressReport() {
    const QString report =
        DashboardReport::progressReportText(_state, DashboardReport::timestampText(std::chrono::system_clock::now()));
    QApplication::clipboard()->setText(report);
    showNotice(_screen, QStringLiteral("Processing progress report copied to clipboard"), DesignTokens::success, 3000,
               KitIcons::kCheckCircle);
}

QCoro::Task<> DashboardExports::_exportCsvMetadata() {
    // A click while an export runs returns at once, without a notice.
    if (_isExportingCsv) co_return;
    QPointer<DashboardExports> self(this);
    _setExportingCsv(true);
    QString failure;
    try {
        const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/documents/export"), std::nullopt,
                                                        std::chrono::seconds(30));
        // If the object was destroyed during the request, it returns without touching any member,
        // the busy flag included.
        if (!self) co_return;
        // A backend error is reported here and the busy flag is cleared directly, because this
        // path skips the shared tail below.
        if (!reply.ok()) {
            showNotice(_screen, QStringLiteral("CSV export failed: ") + reply.errorText, DesignTokens::error);
            _setExportingCsv(false);
            co_return;
        }
        // A reference into `reply`, which stays alive in the coroutine frame across the save
        // below.
        const QByteArray& bytes = reply.body;
        const QString path = DialogSeam::getSaveFileName(_screen, QStringLiteral("Export Document Metadata CSV"),
                                                         QStringLiteral("vellumar_metadata_export.csv"),
                                                         QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
        // Checked again because the object may have gone while the dialog was open.
        if (!self) co_return;
        if (!path.isEmpty()) {
            const bool saved = co_await saveBytesToFile(path, bytes);
            if (!self) co_return;
            // Only a successful save produces a notice in this branch.
            if (saved) showNotice(_screen, QStringLiteral("Exported metadata CSV to ") + path, DesignTokens::success);
        } else {
            // No file chosen: the CSV goes to the clipboard instead.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(bytes);
            if (utf8.hasError()) {
                failure = QStringLiteral("The exported CSV is not valid UTF-8 text.");
            } else {
                QApplication::clipboard()->setText(text);
                showNotice(_screen, QStringLiteral("Metadata CSV copied to clipboard"), DesignTokens::success, 4000);
            }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        failure = errorText(e);
    }
    if (!failure.isEmpty()) showNotice(_screen, QStringLiteral("CSV export failed: ") + failure, DesignTokens::error);
    // Every path that reaches here clears the flag, whether it succeeded or failed.
    _setExportingCsv(false);
}

void DashboardExports::_setExportingCsv(bool busy) {
    _isExportingCsv = busy;
    // A null button is tolerated; only the flag changes then.
    if (_csvButton) _csvButton->setEnabled(!busy);
}
