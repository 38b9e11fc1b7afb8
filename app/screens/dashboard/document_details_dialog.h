#pragma once

// The document details dialog of the Command Center and the two dialogs stacked on it:
// the delete confirmation and the re-process progress card. Views only; what the
// buttons do (requests, notices, reloads) is DocumentActions.

#include "screens/dashboard/document_details.h"
#include "widgets/ui_kit.h"

#include <optional>

class QPushButton;

// The confidence ring: filled to a share of 100 in the confidence colour, the figure in
// its middle, on a `surfaceRaised` track.
class ConfidenceGauge final : public QWidget {
    Q_OBJECT
public:
    ConfidenceGauge(int percent, QString figure, ColorToken colour, QWidget* parent = nullptr);
    int percent() const { return _percent; }
    QString figure() const { return _figure; }
    ColorToken colour() const { return _colour; }
    QSize sizeHint() const override { return {72, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _percent;
    QString _figure;
    ColorToken _colour;
};

class DocumentDetailsDialog final : public KitDialog {
    Q_OBJECT
public:
    explicit DocumentDetailsDialog(DocumentDetails details, QWidget* parent = nullptr);

    const DocumentDetails& details() const { return _details; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* reprocessButton() const { return _reprocess; } // nullptr when not offered
    QPushButton* copyTextButton() const { return _copyText; }
    QAbstractButton* copyPathButton() const { return _copyPath; }
    ConfidenceGauge* ring() const { return _ring; }

    // Why "Delete" and "Re-process File" are disabled for a record without a document id.
    static const QString kNoIdReason;

    // One line: the label and a space in `textSecondary`, then the value: in `statusInk`
    // and stronger for a status, in the monospace face for a path.
    static QWidget* _buildDetailRow(const QString& label, const QString& value, bool isMonospace = false,
                                    bool isStatus = false, std::optional<Ink> statusColor = std::nullopt,
                                    QWidget* parent = nullptr);

Q_SIGNALS:
    void deleteRequested();
    void reprocessRequested();
    void copyTextRequested();

private:
    DocumentDetails _details;
    QPushButton* _delete = nullptr;
    QPushButton* _reprocess = nullptr;
    QPushButton* _copyText = nullptr;
    QAbstractButton* _copyPath = nullptr;
    ConfidenceGauge* _ring = nullptr;
};

// "Delete Log Entry": Cancel, "Log Entry Only" or "Log & Physical File".
class DeleteConfirmDialog final : public KitDialog {
    Q_OBJECT
public:
    // exec() results besides QDialog::Rejected (Cancel, Escape).
    enum Choice { EntryOnly = 2, EntryAndFile = 3 };
    explicit DeleteConfirmDialog(QWidget* parent = nullptr);
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* entryOnlyButton() const { return _entryOnly; }
    QPushButton* entryAndFileButton() const { return _entryAndFile; }

private:
    QPushButton* _cancel;
    QPushButton* _entryOnly;
    QPushButton* _entryAndFile;
};

// The card shown while a document is re-processed: a spinner and "Re-analyzing and
// routing PDF". Modal; neither a click, Escape nor the window's close control closes it,
// only finish().
class ReprocessProgressDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ReprocessProgressDialog(QWidget* parent = nullptr);
    void finish();
    // Ignored until finish(): the request goes on regardless.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool _finishing = false;
};
