#pragma once

#include "theme/app_theme.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

class QStackedWidget;
class QLabel;
class TriageQueueList;
class TriagePdfPanel;
class TriageMetadataPanel;
class TriageDetailView;
class TwoPagePager;
struct TriageRow;

// Workspace "Triage Queue": the documents whose extraction confidence was too low for
// automatic filing. Loads the queue with the schema's fields, filters it by file name,
// and reviews one document at a time beside its PDF: approve with corrected metadata
// (filed into the archive) or reject (deleted). Wide windows show list | PDF | metadata;
// at 900 units and below the list alone, or the selected document on two swipeable pages.
class TriageQueueScreen final : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    // One editable value per metadata field, in order.
    using Controllers = std::vector<std::pair<QString, QString>>;

    static constexpr int kNarrowWidth = 900;
    // The PDF's least width beside the list (320) and the fields (400) in the wide layout.
    static constexpr int kWidePdfMinWidth = 160;

    explicit TriageQueueScreen(QWidget* parent = nullptr);
    ~TriageQueueScreen() override;

    // State, read by the review panels and by tests.
    const std::vector<Json>& items() const { return _items; }
    const Json& fieldsToExtract() const { return _fieldsToExtract; }
    bool isLoading() const { return _isLoading; }
    bool isRefreshing() const { return _isRefreshing; }
    bool isSubmitting() const { return _isSubmitting; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const std::optional<Json>& selectedItem() const { return _selectedItem; }
    QString selectedFilename() const;
    const Controllers& controllers() const { return _controllers; }
    // The selected file could not be read by the backend: its fields are offered empty.
    bool selectedIsUnreadable() const { return _selectedItem && _selectedUnreadable; }
    QString searchQuery() const { return _searchQuery; }
    bool isNarrow() const { return _narrow; }
    // Which view the screen shows: "loading", "error", "clear" or "working".
    QString currentView() const;

    QCoro::Task<> _fetchQueue(bool silent = false);
    void _selectItem(const Json& item);
    void _selectRelativeItem(int delta);
    QCoro::Task<> _approveAndRoute();
    QCoro::Task<> _rejectAndDelete();
    void _addCustomField();
    void _copySummaryToClipboard();
    void _closeReview();
    std::vector<Json> _filteredQueue() const;
    void _setSearchQuery(const QString& query);
    // Editing, as the metadata panel does it.
    void _setControllerText(const QString& key, const QString& text);
    void _removeField(const QString& key);
    // Appends the key made from `typed` (trimmed, lower-cased, spaces to "_") unless it is
    // empty or present; true when added.
    bool _appendField(const QString& typed);

    // Confidence band of a stored value: below 50 error, below 75 warning, else success.
    static Ink confidenceBand(const Json& value);
    static QColor _getConfidenceColor(const Json& value);
    // metadata.confidence_score as stored; 0 when missing or null.
    static Json storedConfidence(const Json& item);
    // The stored confidence as shown: the value as delivered, "0" when missing or null.
    static QString confidenceText(const Json& item);
    // The body of POST /api/triage/approve for `filename` and these values.
    static Json approvalBody(const QString& filename, const Controllers& controllers);
    // Where a record's field was read: the page (from 0) and boxes in PDF points, page -1
    // when the document does not hold the value or it was learned from the sender's earlier
    // documents (`learned`); nothing when the record does not say (filed before sources were
    // kept, or a field added here).
    struct FieldSource {
        int page = -1;
        QList<QRectF> boxes;
        bool learned = false;
    };
    static std::optional<FieldSource> fieldSource(const Json& item, const QString& key);
    // Marks the selected item's field on its page in the PDF (or takes the marks away).
    void _showFieldSource(const QString& key);
    // The summary the share action puts on the clipboard.
    static QString summaryText(const Json& item, const Controllers& controllers);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _buildUi();
    QWidget* _buildLoadingView();
    QWidget* _buildErrorView();
    QWidget* _buildClearView();
    QWidget* _buildWorkingLayout();
    QWidget* _buildEmptySelectionState();
    void _installShortcuts(QWidget* scope);
    void _onBackendReady();
    void _onDocumentsChanged();
    void _clearControllers();
    void _setSelection(std::optional<Json> item);
    // Where the document being approved or rejected stands in the list, so the next one
    // can be selected once it is gone.
    void _rememberPlaceForNext();
    void _selectNextAfterDone();
    bool _keyboardIsHere() const;

    // Targeted refreshes after a state change.
    void _showView();
    void _refreshList();
    void _refreshSelection();
    void _refreshSubmitting();
    void _applyLayout();

    std::vector<Json> _items;
    Json _fieldsToExtract = Json::object();
    bool _isLoading = true;
    bool _isRefreshing = false;
    std::optional<QString> _loadError;
    QString _searchQuery;
    std::optional<Json> _selectedItem;
    Controllers _controllers;
    bool _selectedUnreadable = false;
    std::optional<std::pair<QString, int>> _advanceFrom;
    // The keyboard was in this screen when the action began: it moves to what comes next.
    bool _focusNextAfterDone = false;
    bool _isSubmitting = false;
    int _fetchGeneration = 0;
    // A load is in flight; a change announced meanwhile asks for one more when it ends.
    bool _fetchRunning = false;
    bool _reloadPending = false;
    bool _narrow = false;

    enum class View { Loading, Error, Clear, Working };
    QStackedWidget* _stack = nullptr;
    QLabel* _errorText = nullptr;
    TriageQueueList* _list = nullptr;
    QWidget* _listDivider = nullptr;
    QStackedWidget* _reviewArea = nullptr;
    QWidget* _emptySelection = nullptr;
    QWidget* _reviewSplit = nullptr;
    QWidget* _reviewDivider = nullptr;
    TriagePdfPanel* _pdfPanel = nullptr;
    TriageMetadataPanel* _metadataPanel = nullptr;
    TriageDetailView* _detailView = nullptr;
};
