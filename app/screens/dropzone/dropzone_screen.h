#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;
class BatchHeader;
class ConfidenceRing;
class DropBox;
class DropzoneBanner;
class LaserScanner;

// One file of the batch queue. At least one of `path` and `bytes` is present: files
// from disk are queued by path and streamed at upload.
struct QueuedFile {
    QString name;
    std::optional<QString> path;
    qint64 size = 0;
    std::optional<QByteArray> bytes;
};

// One dropped item: a path on disk, or (dragged from somewhere that is not a folder)
// only a name and maybe the contents.
struct DroppedItem {
    QString path;
    QString name; // used only when `path` is empty
    std::optional<QByteArray> contents;

    // The items of a completed drop, in the drop's order.
    static QList<DroppedItem> fromUrls(const QList<QUrl>& urls);
};

// Workspace "The Dropzone": PDFs dropped on the box or picked are uploaded one at a time
// for extraction; the extracted fields are reviewed, corrected and routed, and a batch is
// worked through file by file.
class DropzoneScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DropzoneScreen(QWidget* parent = nullptr);
    ~DropzoneScreen() override;

    // An editable value of the review, one per metadata key in the order of the answer.
    struct Controller {
        QString key;
        QString text;
    };

    // Pure helpers of the review (public for tests).
    static char16_t _getIconForField(const QString& key);
    // The text as a whole number (surrounding white space ignored), 0 when it is not one.
    static int wholeNumber(const QString& text);
    // The body of POST /api/route for `fileName` and the reviewed values.
    static nlohmann::ordered_json routeBody(const QString& fileName, const std::vector<Controller>& controllers);

    // Actions (what the controls run), for tests and previews.
    QCoro::Task<> _pickFile();
    QCoro::Task<> _handleDroppedFiles(QList<DroppedItem> items);
    QCoro::Task<> _uploadAndExtract();
    QCoro::Task<> _approveAndRoute();
    QCoro::Task<> _chooseQueued(int index);
    void _cancel();

    // Read-only view of the state.
    bool isProcessing() const { return _isProcessing; }
    bool isDragging() const { return _isDragging; }
    const QList<QueuedFile>& queue() const { return _queue; }
    int queueIndex() const { return _queueIndex; }
    const std::optional<QueuedFile>& currentFile() const { return _currentFile; }
    const std::optional<nlohmann::ordered_json>& extractedMetadata() const { return _extractedMetadata; }
    const std::optional<nlohmann::ordered_json>& duplicateWarning() const { return _duplicateWarning; }
    bool ocrUsed() const { return _ocrUsed; }
    const std::vector<Controller>& controllers() const { return _controllers; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    // Preview seam: shows `queue` with the file at `index` as if its extraction had
    // answered `answer`, or were still running without one. Sends nothing.
    void showForPreview(QList<QueuedFile> queue, int index, const std::optional<nlohmann::ordered_json>& answer);

    // The review's confidence: the confidence_score value as a whole number, else 0.
    int reviewScore() const;

private:
    void _setQueue(QList<QueuedFile> files);
    // Takes a 200 answer of the extraction into the review; false when it has no metadata.
    bool _applyExtraction(const nlohmann::ordered_json& answer);
    void _clearReview();
    void _clearControllers();

    // Drawing: the fixed parts are made once; _rebuild() refreshes them from the state.
    void _buildUi();
    QWidget* _buildDropzoneBox();
    QWidget* _buildMetadataReview();
    QWidget* _buildConfidenceIndicator(int score);
    void _rebuild();
    void _rebuildBatchHeader();

    // State
    bool _isProcessing = false;
    bool _isDragging = false;
    QList<QueuedFile> _queue;
    int _queueIndex = 0;
    std::optional<QueuedFile> _currentFile;
    std::optional<nlohmann::ordered_json> _extractedMetadata;
    std::optional<nlohmann::ordered_json> _duplicateWarning;
    std::optional<QString> _stagedName; // the name the backend staged the upload under
    bool _ocrUsed = false;
    std::vector<Controller> _controllers;
    std::optional<QString> _errorMessage;

    // Widgets
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    DropzoneBanner* _errorBanner = nullptr;
    BatchHeader* _batch = nullptr;
    LaserScanner* _scanner = nullptr;
    DropBox* _dropBox = nullptr;
    QWidget* _review = nullptr; // made for each extraction, removed with the values
};
