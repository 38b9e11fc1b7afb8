/*
 * Builds the "Dry-Run Routing Preview" dialog and turns the backend's answer into one card per
 * queued file. The fields `_isLoading`, `_error`, `_incomingDir` and `_previews` hold the state,
 * and every change to them ends in `_rebuild`. `_rebuild` picks one of four stacked views,
 * rebuilds the cards, and shows "Apply Live Routing" only when there is a list. `_runPreview`
 * posts to the watcher's dry-run endpoint and passes the reply to `applyAnswer` or `applyFailure`.
 * Both of those can also be called directly when the dialog was built with `runPreview` false.
 */
#include "screens/dashboard/dry_run_dialog.h"

#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/json_member.h"
#include "widgets/chat_views.h"
#include "widgets/kit_builders.h"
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

RoutingPreview RoutingPreview::fromJson(const ordered_json& o) {
    RoutingPreview p;
    // Each field is read through JsonMember. Text falls back to an empty string and flags fall
    // back to false. `duplicateOf` and `error` keep the optional that JsonMember::text returns.
    p.filename = JsonMember::text(o, "filename").value_or(QString());
    p.predictedDestPath = JsonMember::text(o, "predicted_dest_path").value_or(QString());
    // A score that is not a number counts as 0, like a missing one.
    if (const auto it = o.find("confidence_score"); it != o.end() && it->is_number()) {
        const double v = it->get<double>();
        // The score is truncated toward zero, then clamped to ±1e15 so the cast to long long
        // cannot overflow. For example, 87.9 gives 87, -3.7 gives -3 and 1e300 gives 1e15. NaN and
        // infinity are skipped, so they leave 0.
        if (std::isfinite(v)) p.score = static_cast<long long>(std::clamp(std::trunc(v), -1e15, 1e15));
    }
    // Booleans count only when they are the literal true.
    p.isManualReview = JsonMember::flag(o, "is_manual_review").value_or(false);
    p.isDuplicate = JsonMember::flag(o, "is_duplicate").value_or(false);
    p.duplicateOf = JsonMember::text(o, "duplicate_of");
    p.ocrUsed = JsonMember::flag(o, "ocr_used").value_or(false);
    p.error = JsonMember::text(o, "error");
    return p;
}

QString RoutingPreview::badgeText() const {
    // A duplicate wins over manual review. With `duplicateOf` "a.pdf" the badge reads "Duplicate
    // (a.pdf)"; without it, just "Duplicate".
    if (isDuplicate)
        return duplicateOf ? QStringLiteral("Duplicate (") + *duplicateOf + QLatin1Char(')')
                           : QStringLiteral("Duplicate");
    // For example, a manual-review file scoring 62 reads "Manual review (62%)". A file that is
    // neither duplicate nor manual review reads "62% auto-route".
    if (isManualReview) return QStringLiteral("Manual review (%1%)").arg(score);
    return QStringLiteral("%1% auto-route").arg(score);
}

// Warning covers exactly the first two badge texts, and success covers the auto-route one.
Ink RoutingPreview::badgeInk() const { return isDuplicate || isManualReview ? Ink::Warning : Ink::Success; }

namespace {

// A view of `head` over `text`, both centred.
QWidget* centredView(QWidget* head, QLabel* text, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    // The equal stretches above and below centre the pair vertically. The layout reparents `head`
    // and `text` into `view`.
    column->addStretch(1);
    column->addWidget(head, 0, Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

} // namespace

DryRunDialog::DryRunDialog(std::function<void()> onApplyLive, QWidget* parent, bool runPreview)
    : KitDialog(parent, "dry_run_dialog", QStringLiteral("Dry-Run Routing Preview")),
      _onApplyLive(std::move(onApplyLive)) {
    auto* layout = columnLayout(this, 14, {24, 22, 24, 20});

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(new GlyphLabel(KitIcons::kPreview, 22, Ink::Accent, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        kitLabel(QStringLiteral("Dry-Run Routing Preview"), AppFonts::heading(15, QFont::Medium), Ink::Primary, this));
    _subtitle = kitLabel(QString(), AppFonts::mono(9), Ink::Muted, this);
    _subtitle->setObjectName(QStringLiteral("dry_run_subtitle"));
    // This matches the 600-pixel width `_rebuild` elides the subtitle to, so the text is shortened
    // rather than clipped.
    _subtitle->setMaximumWidth(600);
    titles->addWidget(_subtitle);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    // The views take any room the dialog gains; the title row keeps its height. They are
    // added in the order of Content.
    auto* content = new QWidget(this);
    content->setMinimumSize(640, 400);
    _content = new QStackedLayout(content);

    auto* spinner = new BusySpinner(28);
    spinner->setInk(Ink::Brand);
    // This is index Loading, the spinner view shown while a request is pending.
    _content->addWidget(centredView(spinner,
                                    kitLabel(QStringLiteral("Simulating extraction and routing paths"),
                                             AppFonts::body(10.5), Ink::Secondary, nullptr),
                                    content));

    // This is index Error. Its label's text is filled in by `_rebuild` from `_error`.
    auto* errorView = new QWidget(content);
    auto* errorLayout = new QVBoxLayout(errorView);
    _errorLabel = kitLabel(QString(), AppFonts::body(10.5), Ink::Error, errorView);
    _errorLabel->setObjectName(QStringLiteral("dry_run_error"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    errorLayout->addWidget(_errorLabel);
    _content->addWidget(errorView);

    // This is index Empty, shown for an answer with no usable previews.
    _content->addWidget(centredView(new GlyphLabel(KitIcons::kCheckCircle, 40, Ink::Success),
                                    kitLabel(QStringLiteral("No queued PDFs in the monitored folder"),
                                             AppFonts::body(10.5), Ink::Secondary, nullptr),
                                    content));

    // This is index List. `listView` has no parent here, because the scroll area built below takes
    // it over.
    auto* listView = new QWidget();
    _cards = new QVBoxLayout(listView);
    _cards->setContentsMargins(0, 0, 8, 0);
    _cards->setSpacing(8);
    // The stretch is added first. `_rebuild` inserts cards in front of it, so it stays last and
    // keeps the cards packed at the top.
    _cards->addStretch(1);
    // The cards sit on the dialog's surface.
    _content->addWidget(transparentScrollArea(listView, content));
    layout->addWidget(content, 1);

    _apply = kitButton(QStringLiteral("Apply Live Routing"), QStringLiteral("apply_live_routing_button"),
                       ButtonKind::Filled, this);
    _apply->setIcon(KitIcons::icon(KitIcons::kPlayArrow, Ink::OnPrimary, 16));
    connect(_apply, &QPushButton::clicked, this, [this] {
        // The action belongs to the screen that opened the dialog; it runs once the
        // dialog is closed.
        const auto action = _onApplyLive;
        // accept() ends the dialog with Accepted before the action runs. The action is called
        // through the local copy made above, not through the dialog's member.
        accept();
        if (action) action();
    });
    addDialogActions(layout, this, QStringLiteral("Close"), QStringLiteral("close_dry_run_button"), _apply);

    // The first `_rebuild` runs with `_isLoading` still true, so the spinner shows and Apply is
    // hidden. Without `runPreview` the dialog stays on the spinner until `applyAnswer` or
    // `applyFailure` is called.
    _rebuild();
    if (runPreview) _runPreview();
}

QCoro::Task<> DryRunDialog::_runPreview() {
    // The dialog can be destroyed while the request is awaited. `self` becomes null in that case,
    // and the check after the co_await stops any use of members.
    QPointer<DryRunDialog> self(this);
    _isLoading = true;
    // Clearing an earlier error matters here, since `_rebuild` checks the error before the
    // previews.
    _error.reset();
    _rebuild();
    // The request sends no body and waits up to 90 seconds.
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/watcher/dry-run"), std::nullopt, 90s);
    if (!self) co_return;
    // Only an answer that is a JSON object reaches `applyAnswer`. Anything else shows the reply's
    // failure text.
    if (const std::optional<ordered_json> answer = reply.object()) applyAnswer(*answer);
    else applyFailure(reply.failure());
}

void DryRunDialog::applyAnswer(const ordered_json& answer) {
    // A missing "incoming_dir" gives an empty string, and `_rebuild` then hides the subtitle.
    _incomingDir = JsonMember::text(answer, "incoming_dir").value_or(QString());
    QList<RoutingPreview> previews;
    // A missing or non-list "previews" leaves the list empty, which leads to the Empty view.
    // Entries that are not objects are skipped.
    if (const ordered_json* list = JsonMember::list(answer, "previews"))
        for (const ordered_json& entry : *list)
            if (entry.is_object()) previews.append(RoutingPreview::fromJson(entry));
    _previews = std::move(previews);
    _isLoading = false;
    _rebuild();
}

void DryRunDialog::applyFailure(const QString& text) {
    // Earlier previews are kept, but the Error view still wins because `_rebuild` tests the error
    // before the list.
    _error = text;
    _isLoading = false;
    _rebuild();
}

QWidget* DryRunDialog::_buildCard(const RoutingPreview& preview) {
    // The card is created without a parent. `insertWidget` in `_rebuild` reparents it into the
    // list.
    auto* card =
        new RoundedPanel([] { return DesignTokens::surfaceRaised; }, [] { return DesignTokens::surfaceBorder; }, 10);
    card->setObjectName(QStringLiteral("dry_run_card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    first->addWidget(new GlyphLabel(KitIcons::kDescription, 18, Ink::Accent, card));
    auto* name = new ThemedText(preview.filename, font(), Ink::Primary, ThemedText::Mode::Clamp, card);
    // A long file name is cut to one line so every card's first row keeps the same height.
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
    second->addWidget(new GlyphLabel(KitIcons::kDriveFileMove, 16, Ink::Muted, card));
    auto* dest = kitLabel(preview.predictedDestPath, AppFonts::mono(9), Ink::Secondary, card);
    dest->setWordWrap(true);
    // The predicted destination can be selected with the mouse, for copying.
    dest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    second->addWidget(dest, 1);
    column->addLayout(second);

    // An error line is added only when the text is present and not empty.
    if (preview.error && !preview.error->isEmpty()) {
        auto* error = kitLabel(*preview.error, AppFonts::body(9.5), Ink::Error, card);
        error->setWordWrap(true);
        column->addWidget(error);
    }
    return card;
}

void DryRunDialog::_rebuild() {
    // The subtitle is hidden until the answer names a folder. Its text is elided to 600 pixels,
    // and the full text goes in the tooltip.
    _subtitle->setVisible(!_incomingDir.isEmpty());
    const QString subtitle = QStringLiteral("Read-only simulation on ") + _incomingDir;
    _subtitle->setText(QFontMetrics(_subtitle->font()).elidedText(subtitle, Qt::ElideRight, 600));
    _subtitle->setToolTip(subtitle);

    // The view is chosen in this order of priority: loading, then error, then an empty answer,
    // then the cards.
    if (_isLoading) {
        _content->setCurrentIndex(Loading);
    } else if (_error) {
        _errorLabel->setText(*_error);
        _content->setCurrentIndex(Error);
    } else if (_previews.isEmpty()) {
        _content->setCurrentIndex(Empty);
    } else {
        // Built once per answer: the preview is asked for once.
        deleteLayoutItems(_cards, 1);
        // Card i goes in at index i, ahead of the trailing stretch, so the cards keep the order of
        // `_previews`.
        for (int i = 0; i < _previews.size(); ++i) _cards->insertWidget(i, _buildCard(_previews[i]));
        _content->setCurrentIndex(List);
    }
    // Apply is visible exactly when the List view is shown.
    _apply->setVisible(!_isLoading && !_error && !_previews.isEmpty());
}

QString DryRunDialog::shownContent() const {
    switch (_content->currentIndex()) {
    case Loading: return QStringLiteral("loading");
    case Error: return QStringLiteral("error");
    case Empty: return QStringLiteral("empty");
    // Index List, and any other index, reads as "list".
    default: return QStringLiteral("list");
    }
}
