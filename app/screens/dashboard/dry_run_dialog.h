#pragma once

#include "widgets/ui_kit.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// One file of the routing preview: what the backend would do with it.
struct RoutingPreview {
    QString filename;
    QString predictedDestPath;
    long long score = 0; // whole-number part of `confidence_score`
    bool isManualReview = false;
    bool isDuplicate = false;
    std::optional<QString> duplicateOf;
    bool ocrUsed = false;
    std::optional<QString> error;

    static RoutingPreview fromJson(const nlohmann::ordered_json& object);
    // "Duplicate (<file>)", "Manual review (<score>%)" or "<score>% auto-route".
    QString badgeText() const;
    Ink badgeInk() const;
};

// "Dry-Run Routing Preview": asks the backend once, when it opens, what it would do
// with the PDFs waiting in the monitored folder, and shows one card per file. "Apply
// Live Routing" closes it and runs `onApplyLive`.
class DryRunDialog final : public KitDialog {
    Q_OBJECT
public:
    // `runPreview` false shows the dialog without asking the backend (previews).
    explicit DryRunDialog(std::function<void()> onApplyLive, QWidget* parent = nullptr, bool runPreview = true);

    QCoro::Task<> _runPreview();
    // The outcome of a preview: the backend's answer, or the failure's text.
    void applyAnswer(const nlohmann::ordered_json& answer);
    void applyFailure(const QString& text);

    bool isLoading() const { return _isLoading; }
    std::optional<QString> error() const { return _error; }
    QString incomingDir() const { return _incomingDir; }
    const QList<RoutingPreview>& previews() const { return _previews; }
    QPushButton* applyButton() const { return _apply; }
    // What the content area shows: "loading", "error", "empty" or "list".
    QString shownContent() const;

private:
    void _rebuild();
    QWidget* _buildCard(const RoutingPreview& preview);

    std::function<void()> _onApplyLive;
    bool _isLoading = true;
    std::optional<QString> _error;
    QString _incomingDir;
    QList<RoutingPreview> _previews;

    // The content's views, in the order of their indexes.
    enum Content { Loading, Error, Empty, List };
    QLabel* _subtitle = nullptr;
    QStackedLayout* _content = nullptr;
    QLabel* _errorLabel = nullptr;
    QVBoxLayout* _cards = nullptr;
    QPushButton* _apply = nullptr;
};
