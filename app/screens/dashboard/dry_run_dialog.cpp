#include "screens/dashboard/dry_run_dialog.h"

#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/kit_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

std::optional<QString> textMember(const ordered_json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Booleans count only when they are the literal true.
bool isTrue(const ordered_json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

RoutingPreview RoutingPreview::fromJson(const ordered_json& o) {
    RoutingPreview p;
    p.filename = textMember(o, "filename").value_or(QString());
    p.predictedDestPath = textMember(o, "predicted_dest_path").value_or(QString());
    // A score that is not a number counts as 0, like a missing one.
    if (const auto it = o.find("confidence_score"); it != o.end() && it->is_number()) {
        const double v = it->get<double>();
        if (std::isfinite(v)) p.score = static_cast<long long>(std::clamp(std::trunc(v), -1e15, 1e15));
    }
    p.isManualReview = isTrue(o, "is_manual_review");
    p.isDuplicate = isTrue(o, "is_duplicate");
    p.duplicateOf = textMember(o, "duplicate_of");
    p.ocrUsed = isTrue(o, "ocr_used");
    p.error = textMember(o, "error");
    return p;
}

QString RoutingPreview::badgeText() const {
    if (isDuplicate)
        return duplicateOf ? QStringLiteral("Duplicate (") + *duplicateOf + QLatin1Char(')')
                           : QStringLiteral("Duplicate");
    if (isManualReview) return QStringLiteral("Manual review (%1%)").arg(score);
    return QStringLiteral("%1% auto-route").arg(score);
}

Ink RoutingPreview::badgeInk() const { return isDuplicate || isManualReview ? Ink::Warning : Ink::Success; }

DryRunDialog::DryRunDialog(std::function<void()> onApplyLive, QWidget* parent, bool runPreview)
    : KitDialog(parent), _onApplyLive(std::move(onApplyLive)) {
    setObjectName(QStringLiteral("dry_run_dialog"));
    setWindowTitle(QStringLiteral("Dry-Run Routing Preview"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    auto* icon = new GlyphLabel(KitIcons::kPreview, 22, this);
    icon->setInk(Ink::Accent);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        kitLabel(QStringLiteral("Dry-Run Routing Preview"), AppFonts::heading(15, QFont::Medium), Ink::Primary, this));
    _subtitle = kitLabel(QString(), AppFonts::mono(9), Ink::Muted, this);
    _subtitle->setObjectName(QStringLiteral("dry_run_subtitle"));
    _subtitle->setMaximumWidth(600);
    titles->addWidget(_subtitle);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    // The views take any room the dialog gains; the title row keeps its height.
    auto* content = new QWidget(this);
    content->setMinimumSize(640, 400);
    _content = new QStackedLayout(content);

    _loadingView = new QWidget(content);
    auto* loading = new QVBoxLayout(_loadingView);
    loading->addStretch(1);
    auto* spinner = new BusySpinner(28, _loadingView);
    spinner->setInk(Ink::Brand);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = kitLabel(QStringLiteral("Simulating extraction and routing paths"), AppFonts::body(10.5),
                                 Ink::Secondary, _loadingView);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);

    _errorView = new QWidget(content);
    auto* errorLayout = new QVBoxLayout(_errorView);
    _errorLabel = kitLabel(QString(), AppFonts::body(10.5), Ink::Error, _errorView);
    _errorLabel->setObjectName(QStringLiteral("dry_run_error"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    errorLayout->addWidget(_errorLabel);

    _emptyView = new QWidget(content);
    auto* empty = new QVBoxLayout(_emptyView);
    empty->addStretch(1);
    auto* check = new GlyphLabel(KitIcons::kCheckCircle, 40, _emptyView);
    check->setInk(Ink::Success);
    empty->addWidget(check, 0, Qt::AlignHCenter);
    empty->addWidget(kitLabel(QStringLiteral("No queued PDFs in the monitored folder"), AppFonts::body(10.5),
                              Ink::Secondary, _emptyView),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listView = new QWidget();
    _cards = new QVBoxLayout(_listView);
    _cards->setContentsMargins(0, 0, 8, 0);
    _cards->setSpacing(8);
    _cards->addStretch(1);
    scroll->setWidget(_listView);
    // After setWidget, which turns the fill on: the cards sit on the dialog's surface.
    _listView->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    _content->addWidget(_loadingView);
    _content->addWidget(_errorView);
    _content->addWidget(_emptyView);
    _content->addWidget(scroll);
    layout->addWidget(content, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_dry_run_button"));
    AppTheme::setButtonKind(close, ButtonKind::Text);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    _apply = new QPushButton(QStringLiteral("Apply Live Routing"), this);
    _apply->setObjectName(QStringLiteral("apply_live_routing_button"));
    AppTheme::setButtonKind(_apply, ButtonKind::Filled);
    _apply->setIcon(KitIcons::icon(KitIcons::kPlayArrow, Ink::OnPrimary, 16));
    connect(_apply, &QPushButton::clicked, this, [this] {
        // The action belongs to the screen that opened the dialog; it runs once the
        // dialog is closed.
        const auto action = _onApplyLive;
        accept();
        if (action) action();
    });
    actions->addWidget(close);
    actions->addWidget(_apply);
    layout->addLayout(actions);

    _rebuild();
    if (runPreview) _runPreview();
}

QCoro::Task<> DryRunDialog::_runPreview() {
    QPointer<DryRunDialog> self(this);
    _isLoading = true;
    _error.reset();
    _rebuild();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/dry-run"), std::nullopt, 90s);
    if (!self) co_return;
    if (const std::optional<ordered_json> answer = reply.object()) applyAnswer(*answer);
    else applyFailure(reply.failure());
}

void DryRunDialog::applyAnswer(const ordered_json& answer) {
    _incomingDir = textMember(answer, "incoming_dir").value_or(QString());
    QList<RoutingPreview> previews;
    if (const auto it = answer.find("previews"); it != answer.end() && it->is_array())
        for (const ordered_json& entry : *it)
            if (entry.is_object()) previews.append(RoutingPreview::fromJson(entry));
    _previews = std::move(previews);
    _isLoading = false;
    _rebuild();
}

void DryRunDialog::applyFailure(const QString& text) {
    _error = text;
    _isLoading = false;
    _rebuild();
}

QWidget* DryRunDialog::_buildCard(const RoutingPreview& preview) {
    auto* card =
        new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; }, 10);
    card->setObjectName(QStringLiteral("dry_run_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    auto* doc = new GlyphLabel(KitIcons::kDescription, 18, card);
    doc->setInk(Ink::Accent);
    first->addWidget(doc);
    auto* name = new ThemedText(preview.filename, font(), Ink::Primary, ThemedText::Mode::Clamp, card);
    name->setMaxLines(1);
    first->addWidget(name, 1);
    if (preview.ocrUsed) {
        auto* ocr = new TintBadge(card);
        ocr->setText(QStringLiteral("Vision OCR"));
        ocr->setTint(Ink::Accent);
        first->addWidget(ocr);
    }
    auto* badge = new TintBadge(card);
    badge->setObjectName(QStringLiteral("dry_run_badge"));
    badge->setFont(AppFonts::mono(9));
    badge->setText(preview.badgeText());
    badge->setTint(preview.badgeInk());
    first->addWidget(badge);
    column->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(8);
    auto* arrow = new GlyphLabel(KitIcons::kDriveFileMove, 16, card);
    arrow->setInk(Ink::Muted);
    second->addWidget(arrow);
    auto* dest = kitLabel(preview.predictedDestPath, AppFonts::mono(9), Ink::Secondary, card);
    dest->setWordWrap(true);
    dest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    second->addWidget(dest, 1);
    column->addLayout(second);

    if (preview.error && !preview.error->isEmpty()) {
        auto* error = kitLabel(*preview.error, AppFonts::body(9.5), Ink::Error, card);
        error->setWordWrap(true);
        column->addWidget(error);
    }
    return card;
}

void DryRunDialog::_rebuild() {
    _subtitle->setVisible(!_incomingDir.isEmpty());
    const QString subtitle = QStringLiteral("Read-only simulation on ") + _incomingDir;
    _subtitle->setText(QFontMetrics(_subtitle->font()).elidedText(subtitle, Qt::ElideRight, 600));
    _subtitle->setToolTip(subtitle);

    if (_isLoading) {
        _content->setCurrentWidget(_loadingView);
    } else if (_error) {
        _errorLabel->setText(*_error);
        _content->setCurrentWidget(_errorView);
    } else if (_previews.isEmpty()) {
        _content->setCurrentWidget(_emptyView);
    } else {
        // Built once per answer: the preview is asked for once.
        while (_cards->count() > 1) {
            QLayoutItem* item = _cards->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < _previews.size(); ++i) _cards->insertWidget(i, _buildCard(_previews[i]));
        _content->setCurrentIndex(3);
    }
    _apply->setVisible(!_isLoading && !_error && !_previews.isEmpty());
}

QString DryRunDialog::shownContent() const {
    switch (_content->currentIndex()) {
    case 0: return QStringLiteral("loading");
    case 1: return QStringLiteral("error");
    case 2: return QStringLiteral("empty");
    default: return QStringLiteral("list");
    }
}
