#pragma once

// What the Command Center does with one document: the details dialog, delete (with or
// without the file on disk) and re-process, each with its confirmation, progress card,
// result notice and reload. The dashboard owns one; it reloads through `refresh`.

#include "screens/dashboard/document_details_dialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class DocumentActions final : public QObject {
    Q_OBJECT
public:
    // `screen` anchors the dialogs and notices; `refresh` reloads the dashboard after a
    // successful action (DashboardController::refresh).
    DocumentActions(QWidget* screen, std::function<void()> refresh);
    ~DocumentActions() override;

    // Opens the details of `details` modally and returns when it has closed.
    void _showDetailsDialog(const DocumentDetails& details);
    // "Delete Log Entry" on top of the details dialog.
    void _confirmDeleteDialog(const QString& id);
    QCoro::Task<> _deleteDoc(QString id, bool deleteFile);
    QCoro::Task<> _reprocessDoc(QString id);
    QCoro::Task<> _copyText(QString id);

    // The dialogs open now (for tests).
    DocumentDetailsDialog* detailsDialog() const { return _details; }
    ReprocessProgressDialog* progressDialog() const { return _progress; }

    // "/api/documents/<id>" with the id as one percent-encoded path segment.
    static QString documentPath(const QString& id);

private:
    void _closeDetails();
    void _closeProgress();

    QWidget* _screen;
    std::function<void()> _refresh;
    QPointer<DocumentDetailsDialog> _details;
    QPointer<ReprocessProgressDialog> _progress;
};
