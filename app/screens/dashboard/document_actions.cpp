/*
 * Carries out the per-document commands of the dashboard: it opens the details dialog, wires that
 * dialog's delete, re-process and copy-text signals to backend calls, and reports each outcome as
 * a notice on the screen. Deleting and re-processing first close the details dialog and call the
 * refresh callback on success; copying text only touches the clipboard. The open dialogs are
 * tracked through QPointers, and every coroutine re-checks its own survival after each await.
 */
#include "screens/dashboard/document_actions.h"

#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/field_text.h"
#include "utils/json_member.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

using namespace std::chrono_literals;

DocumentActions::DocumentActions(QWidget* screen, std::function<void()> refresh)
    : QObject(screen), _screen(screen), _refresh(std::move(refresh)) {}

DocumentActions::~DocumentActions() {
    // The progress card belongs to the window; it must not outlive the screen it covers.
    delete _progress.data();
}

QString DocumentActions::documentPath(const QString& id) {
    // Encoding the id keeps characters such as a slash from splitting it, so the result stays one
    // segment under /api/documents/.
    return QStringLiteral("/api/documents/") + FieldText::uriComponent(id);
}

void DocumentActions::_showDetailsDialog(const DocumentDetails& details) {
    // The QPointer becomes null if the dialog is destroyed while its modal loop runs, so the
    // deleteLater below never touches a dead object.
    QPointer<DocumentDetailsDialog> dialog = new DocumentDetailsDialog(details, _screen->window());
    _details = dialog;
    if (details.documentId) {
        const QString id = *details.documentId;
        // The id is captured by value, so each action still knows its document whatever happens to
        // the details snapshot.
        connect(dialog, &DocumentDetailsDialog::deleteRequested, this, [this, id] { _confirmDeleteDialog(id); });
        connect(dialog, &DocumentDetailsDialog::reprocessRequested, this, [this, id] { _reprocessDoc(id); });
        connect(dialog, &DocumentDetailsDialog::copyTextRequested, this, [this, id] { _copyText(id); });
    }
    DialogSeam::execDialog(dialog);
    if (dialog) dialog->deleteLater();
}

void DocumentActions::_confirmDeleteDialog(const QString& id) {
    QPointer<DocumentActions> self(this);
    // The confirmation is parented to the details dialog while that is open, so it stacks above
    // it; otherwise it falls back to the main window.
    QWidget* parent = _details ? static_cast<QWidget*>(_details) : _screen->window();
    QPointer<DeleteConfirmDialog> confirm = new DeleteConfirmDialog(parent);
    const int choice = DialogSeam::execDialog(confirm);
    if (confirm) confirm->deleteLater();
    // The nested modal loop can outlive this object; returning here avoids calling members of a
    // destroyed instance.
    if (!self) return;
    // Cancel leaves the details dialog open.
    if (choice == DeleteConfirmDialog::EntryOnly) _deleteDoc(id, false);
    else if (choice == DeleteConfirmDialog::EntryAndFile) _deleteDoc(id, true);
}

QCoro::Task<> DocumentActions::_deleteDoc(QString id, bool deleteFile) {
    QPointer<DocumentActions> self(this);
    _closeDetails();
    // The query carries delete_file=true only for the entry-and-file choice, false for entry only.
    const ApiReply reply = co_await ApiClient::call("DELETE",
                                                    documentPath(id) + QStringLiteral("?delete_file=") +
                                                        (deleteFile ? QStringLiteral("true") : QStringLiteral("false")),
                                                    std::nullopt, ApiClient::kNoTimeLimit);
    // If this object died during the await, no member may be used, so the result is dropped
    // without a notice.
    if (!self) co_return;
    if (!reply.ok()) {
        // The dashboard keeps what it shows.
        showNotice(_screen, QStringLiteral("Delete failed: ") + reply.failureText(QStringLiteral("Delete failed")),
                   DesignTokens::error);
        co_return;
    }
    showNotice(_screen,
               deleteFile ? QStringLiteral("Document entry and physical file deleted successfully.")
                          : QStringLiteral("Document entry removed from history."),
               DesignTokens::success);
    if (_refresh) _refresh();
}

QCoro::Task<> DocumentActions::_reprocessDoc(QString id) {
    QPointer<DocumentActions> self(this);
    if (_progress) co_return; // one at a time; the card covers the window meanwhile
    _closeDetails();
    auto* progress = new ReprocessProgressDialog(_screen->window());
    // Storing the card in _progress is what the guard at the top checks, so a second re-process
    // request returns at once until _closeProgress clears it.
    _progress = progress;
    DialogSeam::placeDialog(progress);
    progress->show();

    // Re-analysing a long scan takes a while: no time limit.
    const ApiReply reply = co_await ApiClient::call("POST", documentPath(id) + QStringLiteral("/reprocess"),
                                                    std::nullopt, ApiClient::kNoTimeLimit);
    if (!self) co_return;
    _closeProgress();

    QString failure;
    QString docStatus;
    if (!reply.ok()) {
        failure = reply.failureText(QStringLiteral("Re-process failed"));
    } else if (const auto body = reply.json(); !body || !body->is_object()) {
        failure = QStringLiteral("The backend's answer is not valid JSON.");
    } else {
        const auto it = body->find("doc_status");
        // A missing or null doc_status shows as "unknown"; any other value is turned into text, so
        // "completed" yields the notice "Re-processed file (status: completed)".
        docStatus = it == body->end() || it->is_null() ? QStringLiteral("unknown") : FieldText::jsonText(*it);
    }
    if (!failure.isEmpty()) {
        showNotice(_screen, QStringLiteral("Reprocess failed: ") + failure, DesignTokens::error);
        co_return;
    }
    showNotice(_screen, QStringLiteral("Re-processed file (status: ") + docStatus + QLatin1Char(')'),
               DesignTokens::success);
    if (_refresh) _refresh();
}

QCoro::Task<> DocumentActions::_copyText(QString id) {
    QPointer<DocumentActions> self(this);
    const ApiReply reply =
        co_await ApiClient::call("GET", documentPath(id) + QStringLiteral("/text"), std::nullopt, 15s);
    if (!self) co_return;
    if (!reply.ok()) {
        showNotice(_screen, QStringLiteral("Copy failed: ") + reply.failureText(QStringLiteral("Copy failed")),
                   DesignTokens::error);
        co_return;
    }
    const auto body = reply.json();
    // A missing body and a body without a "pages" list end in the same error notice.
    const nlohmann::ordered_json* pages = body ? JsonMember::list(*body, "pages") : nullptr;
    if (!pages) {
        showNotice(_screen, QStringLiteral("Copy failed: The backend's answer is not valid JSON."),
                   DesignTokens::error);
        co_return;
    }
    // Pages one after another, a blank line between them.
    QStringList texts;
    for (const auto& page : *pages)
        if (const auto text = JsonMember::text(page, "text"); text && !text->isEmpty()) texts << *text;
    if (texts.isEmpty()) {
        showNotice(_screen, QStringLiteral("This document has no readable text to copy."), DesignTokens::error);
        co_return;
    }
    QGuiApplication::clipboard()->setText(texts.join(QStringLiteral("\n\n")));
    showNotice(_screen,
               texts.size() == 1 ? QStringLiteral("Text copied to the clipboard.")
                                 : QStringLiteral("Text of %1 pages copied to the clipboard.").arg(texts.size()),
               DesignTokens::success);
}

void DocumentActions::_closeDetails() {
    // reject() ends the details dialog's modal loop; the QPointer is null when it has already
    // closed.
    if (_details) _details->reject();
}

void DocumentActions::_closeProgress() {
    if (!_progress) return;
    // finish() lets the card's close guards through; nulling the pointer afterwards reopens the
    // way for the next re-process.
    _progress->finish();
    _progress->deleteLater();
    _progress = nullptr;
}
