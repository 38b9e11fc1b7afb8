/*
 * Builds the dashboard's watcher card: a headline row with a status icon, queue and subfolder
 * figures and a folder chip beside a wrapping row of action buttons, then a four-step pipeline
 * strip below a divider. Clicks are only forwarded as the panel's request signals; setState() is
 * the one entry that rewrites every label, icon, busy spinner and pipeline step from a
 * DashboardState. resizeEvent() chooses between one row of steps and two rows of two by width.
 * Step and chevron widgets paint themselves and repaint only when their values change.
 */
#include "screens/dashboard/watcher_panel.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace DashboardPaint;

namespace {

// Minimum width kept for a long folder chip before it starts to elide; shorter names keep their
// full width.
constexpr int kFolderChipKeptWidth = 180;
// The narrowest pipeline step whose title and subtitle ("Ollama inference") show whole.
constexpr int kStepReadableWidth = 130;

// A thin vertical bar between the figures under the headline.
class Separator final : public QWidget {
public:
    // A 9×14 box whose 1-pixel line is painted at x = 4, its horizontal centre.
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedSize(9, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(4, 0, 1, height()), DesignTokens::surfaceBorder);
    }
};

// A button disabled while `busy`, its spinner turning in `spinInk`; idle again it gets
// back `idleIcon`.
void showBusy(QPushButton* button, ButtonSpinner* spinner, bool busy, Ink spinInk, const QIcon& idleIcon) {
    // The enabled state follows `busy` on every call; the spinner is only started or stopped when
    // its running state differs, so repeated calls with the same value leave it turning.
    button->setEnabled(!busy);
    if (busy == spinner->isRunning()) return;
    if (busy) {
        spinner->start(spinInk);
    } else {
        spinner->stop();
        // Stopping the spinner and then setting the icon leaves the button showing `idleIcon`
        // again.
        button->setIcon(idleIcon);
    }
}

} // namespace

// ---- pipeline step ----

PipelineStepView::PipelineStepView(char16_t icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PipelineStepView::setStep(const DashboardEvents::PipelineStep& step) {
    // Field-by-field comparison: an unchanged step skips the tooltip and the repaint, so
    // setState() can pass every step on every update.
    if (step.title == _step.title && step.subtitle == _step.subtitle && step.active == _step.active &&
        step.done == _step.done)
        return;
    _step = step;
    setToolTip(step.title + QStringLiteral(" · ") + step.subtitle);
    update();
}

void PipelineStepView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel antialiased frame edges on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_step.active) drawFrame(p, r, DesignTokens::surfaceRaised, 10);

    Ink iconInk = Ink::Muted;
    Ink titleInk = Ink::Secondary;
    Ink subtitleInk = Ink::Muted;
    char16_t glyph = _icon;
    if (_step.active) {
        iconInk = Ink::Accent;
        titleInk = Ink::Primary;
        subtitleInk = Ink::Accent;
    }
    // Done overrides the glyph with a check and the icon ink with success; a step that is both
    // done and active keeps the active title and subtitle inks, while a done-only step gets a
    // primary title and a success subtitle.
    if (_step.done) {
        glyph = KitIcons::kCheckCircle;
        iconInk = Ink::Success;
        if (!_step.active) {
            titleInk = Ink::Primary;
            subtitleInk = Ink::Success;
        }
    }
    // The icon takes 24 px starting 10 px in; the text starts 8 px after it and stops 8 px short
    // of the right edge.
    const QRectF iconBox(r.left() + 10, r.top(), 24, r.height());
    drawGlyph(p, glyph, iconBox, iconInk, 20);
    const qreal textLeft = iconBox.right() + 8;
    const qreal textWidth = r.right() - 8 - textLeft;
    const QFont titleFont = AppFonts::body(9.5, _step.active ? QFont::DemiBold : QFont::Medium);
    const QFont subtitleFont = AppFonts::body(8.5);
    // The title is bottom-aligned in the 17 px above the centre line and the subtitle top-aligned
    // just below it, so the two lines hug the middle; each is elided to the text width.
    const qreal mid = r.center().y();
    p.setFont(titleFont);
    p.setPen(AppTheme::ink(titleInk));
    p.drawText(QRectF(textLeft, mid - 17, textWidth, 17), Qt::AlignLeft | Qt::AlignBottom,
               QFontMetricsF(titleFont).elidedText(_step.title, Qt::ElideRight, textWidth));
    p.setFont(subtitleFont);
    p.setPen(AppTheme::ink(subtitleInk));
    p.drawText(QRectF(textLeft, mid + 1, textWidth, 16), Qt::AlignLeft | Qt::AlignTop,
               QFontMetricsF(subtitleFont).elidedText(_step.subtitle, Qt::ElideRight, textWidth));
}

PipelineChevron::PipelineChevron(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The chevron's 20 px width enters resizeEvent()'s one-row width check.
    setFixedSize(20, 52);
}

void PipelineChevron::setLit(bool lit) {
    if (_lit == lit) return;
    _lit = lit;
    update();
}

void PipelineChevron::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawGlyph(p, KitIcons::kChevronRight, QRectF(rect()), _lit ? Ink::Success : Ink::Muted, 18);
}

// ---- folder chip ----

FolderChip::FolderChip(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Text advance plus 34: painting reserves 24 px on the left for the folder glyph and 6 px on the
// right, leaving a few pixels so the name at its hinted width is not elided.
QSize FolderChip::sizeHint() const { return {int(QFontMetricsF(monoFigures(8.5)).horizontalAdvance(text())) + 34, 22}; }

void FolderChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A frame is drawn only on hover or focus; focus gets the primary border, hover alone the
    // surface border.
    if (underMouse() || hasFocus()) {
        p.setPen(QPen(hasFocus() ? DesignTokens::primary : DesignTokens::surfaceBorder, 1));
        p.setBrush(DesignTokens::surfaceRaised);
        p.drawRoundedRect(r, 6, 6);
    }
    // The name is drawn in the same 8.5 pt figure font that sizeHint() measures, so hint and paint
    // agree.
    drawGlyph(p, KitIcons::kFolder, QRectF(r.left() + 4, r.top(), 18, r.height()), Ink::Accent, 14);
    const QFont font = monoFigures(8.5);
    p.setFont(font);
    p.setPen(AppTheme::ink(Ink::Accent));
    const QRectF textBox = r.adjusted(24, 0, -6, 0);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textBox.width()));
}

// ---- panel ----

WatcherPanel::WatcherPanel(QWidget* parent) : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    setObjectName(QStringLiteral("watcher_panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(12);

    auto* lead = new QWidget(this);
    auto* top = new QHBoxLayout(lead);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    _headlineIcon = new GlyphLabel(KitIcons::kVisibility, 24, this);
    top->addWidget(_headlineIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    _headline =
        new ThemedText(QString(), AppFonts::heading(12.5, QFont::Medium), Ink::Primary, ThemedText::Mode::Elide, this);
    _headline->setObjectName(QStringLiteral("watcher_headline"));
    texts->addWidget(_headline);
    auto* figures = new QHBoxLayout();
    figures->setSpacing(6);
    _queue = new ThemedText(QString(), AppFonts::body(9.5), Ink::Secondary, ThemedText::Mode::Elide, this);
    _subfolders = new ThemedText(QString(), AppFonts::body(9.5), Ink::Secondary, ThemedText::Mode::Elide, this);
    _folderChip = new FolderChip(this);
    _folderChip->setObjectName(QStringLiteral("watcher_folder_chip"));
    // Caps the chip at 420 px; a wider name is elided. Both the chip and the folder button emit
    // directoryRequested().
    _folderChip->setMaximumWidth(420);
    connect(_folderChip, &FolderChip::clicked, this, &WatcherPanel::directoryRequested);
    figures->addWidget(_queue);
    figures->addWidget(new Separator(this));
    figures->addWidget(_subfolders);
    figures->addWidget(new Separator(this));
    figures->addWidget(_folderChip);
    figures->addStretch(1);
    texts->addLayout(figures);
    // Headline and figures stay together beside the icon when wrapped controls make
    // the row taller.
    texts->addStretch(1);
    top->addLayout(texts, 1);

    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("watcher_controls"));
    _dryRun = new QPushButton(QStringLiteral("Dry-Run"), controls);
    _dryRun->setObjectName(QStringLiteral("dry_run_button"));
    _dryRun->setIcon(KitIcons::icon(KitIcons::kPreview, Ink::Secondary, 18));
    connect(_dryRun, &QPushButton::clicked, this, &WatcherPanel::dryRunRequested);
    _undo = new QPushButton(QStringLiteral("Undo"), controls);
    _undo->setObjectName(QStringLiteral("undo_route_button"));
    _undo->setIcon(KitIcons::icon(KitIcons::kUndo, Ink::Secondary, 18));
    // Only Undo and Scan carry spinners; setState() drives them through showBusy().
    _undoSpinner = new ButtonSpinner(_undo, 14);
    connect(_undo, &QPushButton::clicked, this, &WatcherPanel::undoRequested);
    _scan = new QPushButton(QStringLiteral("Scan Now"), controls);
    _scan->setObjectName(QStringLiteral("scan_now_button"));
    AppTheme::setButtonKind(_scan, ButtonKind::Filled);
    _scan->setIcon(KitIcons::icon(KitIcons::kPlayArrow, Ink::OnPrimary, 18));
    _scanSpinner = new ButtonSpinner(_scan, 14);
    connect(_scan, &QPushButton::clicked, this, &WatcherPanel::scanRequested);
    _folderButton =
        glyphButton(KitIcons::kFolderOpen, 20, Ink::Secondary, QStringLiteral("Select Monitored Directory"), controls);
    _folderButton->setObjectName(QStringLiteral("select_directory_button"));
    connect(_folderButton, &IconButton::clicked, this, &WatcherPanel::directoryRequested);
    // The toggle starts as a pause glyph with no tip; setState() sets its glyph, ink, tip and
    // enabled state.
    _toggle = glyphButton(KitIcons::kPause, 20, Ink::Warning, QString(), controls);
    _toggle->setObjectName(QStringLiteral("toggle_watcher_button"));
    _toggle->setFramed(true);
    connect(_toggle, &IconButton::clicked, this, &WatcherPanel::toggleRequested);
    auto* row = besideOrBelow(nullptr, lead, controls, {_dryRun, _undo, _scan, _folderButton, _toggle}, 12);
    row->setLeadMayShrink(true); // a long headline elides, so a file name never moves the controls
    column->addLayout(row);

    column->addWidget(new Divider(this));
    _strip = new QGridLayout();
    _strip->setHorizontalSpacing(6);
    _strip->setVerticalSpacing(8);
    // Four steps with their icons; chevrons exist only between neighbours, so there are three.
    const char16_t icons[4] = {KitIcons::kVisibility, KitIcons::kSearch, KitIcons::kPsychology, KitIcons::kAccountTree};
    for (int i = 0; i < 4; ++i) {
        _steps[i] = new PipelineStepView(icons[i], this);
        _steps[i]->setObjectName(QStringLiteral("pipeline_step_%1").arg(i + 1));
        if (i < 3) _chevrons[i] = new PipelineChevron(this);
    }
    // The strip starts as one row; resizeEvent() may switch it once the panel has a width.
    _arrangeSteps(false);
    column->addLayout(_strip);
}

void WatcherPanel::_arrangeSteps(bool twoRows) {
    // `_stripArranged` makes the first call build the grid even though `_stepsInTwoRows` already
    // matches; later calls with the same mode do nothing.
    if (_stripArranged && _stepsInTwoRows == twoRows) return;
    _stripArranged = true;
    _stepsInTwoRows = twoRows;
    // removeWidget() leaves the widgets as children of the panel; only their grid cells are
    // cleared, along with the stretch of all seven one-row columns.
    for (QWidget* w : _steps) _strip->removeWidget(w);
    for (QWidget* w : _chevrons) _strip->removeWidget(w);
    for (int c = 0; c < 7; ++c) _strip->setColumnStretch(c, 0);
    if (twoRows) {
        // Watch > Discover over Extract > Route.
        _strip->addWidget(_steps[0], 0, 0);
        _strip->addWidget(_chevrons[0], 0, 1);
        _strip->addWidget(_steps[1], 0, 2);
        _strip->addWidget(_steps[2], 1, 0);
        _strip->addWidget(_chevrons[2], 1, 1);
        _strip->addWidget(_steps[3], 1, 2);
        _strip->setColumnStretch(0, 1);
        _strip->setColumnStretch(2, 1);
    } else {
        for (int i = 0; i < 4; ++i) {
            _strip->addWidget(_steps[i], 0, 2 * i);
            _strip->setColumnStretch(2 * i, 1);
            if (i < 3) _strip->addWidget(_chevrons[i], 0, 2 * i + 1);
        }
    }
    // In two rows the Discover to Extract chevron has no cell, so it is hidden, and shown again in
    // one row.
    _chevrons[1]->setVisible(!twoRows);
}

void WatcherPanel::resizeEvent(QResizeEvent* event) {
    RoundedPanel::resizeEvent(event);
    // Four steps side by side only where each keeps its whole title and subtitle.
    const QMargins m = layout()->contentsMargins();
    // Example: 4 × 130 + 3 × (20 + 2 × 6) = 616, so with 18 px margins on each side the panel
    // needs at least 652 px for one row; anything narrower gives two rows.
    const int oneRow = 4 * kStepReadableWidth + 3 * (_chevrons[0]->width() + 2 * _strip->horizontalSpacing());
    _arrangeSteps(width() - m.left() - m.right() < oneRow);
}

void WatcherPanel::setState(const DashboardState& s) {
    const QString& status = s._watcherStatus;
    char16_t glyph = KitIcons::kPauseCircle;
    Ink ink = Ink::Muted;
    QString headline = QStringLiteral("Watcher paused");
    // Status wins over the active flag: "paused" shows paused even while active, and an unknown
    // status shows watching only when active, otherwise paused.
    if (status == QLatin1String("paused")) {
        // paused: the defaults above
    } else if (status == QLatin1String("scanning")) {
        glyph = KitIcons::kSearch;
        ink = Ink::Accent;
        headline = QStringLiteral("Scanning monitored folders");
    } else if (status == QLatin1String("processing")) {
        glyph = KitIcons::kAutorenew;
        ink = Ink::Accent;
        // With no current file name the headline falls back to "Processing PDF document".
        headline = QStringLiteral("Processing ") +
                   (s._watcherCurrentFile.isEmpty() ? QStringLiteral("PDF document") : s._watcherCurrentFile);
    } else if (s._watcherActive) {
        glyph = KitIcons::kVisibility;
        ink = Ink::Success;
        headline = QStringLiteral("Watching incoming folders");
    }
    // The glyph is only set when it changes, while the ink is set on every call.
    if (glyph != _headlineIconGlyph) {
        _headlineIconGlyph = glyph;
        _headlineIcon->setGlyph(glyph);
    }
    _headlineIconInk = ink;
    _headlineIcon->setInk(ink);
    _headline->setText(headline);
    _headline->setToolTip(headline);

    // A zero count reads "Queue empty" instead of "0 waiting in queue".
    _queue->setText(s._incomingFilesCount == 0
                        ? QStringLiteral("Queue empty")
                        : QString::number(s._incomingFilesCount) + QStringLiteral(" waiting in queue"));
    _subfolders->setText(QString::number(s._subfoldersWatched) + QStringLiteral(" subfolders"));
    // The figures stay whole when the panel is narrow; the controls wrap instead.
    _queue->setMinimumWidth(_queue->sizeHint().width());
    _subfolders->setMinimumWidth(_subfolders->sizeHint().width());
    if (_folderChip->text() != s._incomingDir) {
        _folderChip->setText(s._incomingDir);
        _folderChip->setToolTip(s._incomingDir);
        // A short folder stays whole too (the controls wrap first); a long one is cut
        // only below this width.
        _folderChip->setMinimumWidth(std::min(_folderChip->sizeHint().width(), kFolderChipKeptWidth));
        _folderChip->updateGeometry();
    }

    showBusy(_undo, _undoSpinner, s._isUndoing, Ink::Accent, KitIcons::icon(KitIcons::kUndo, Ink::Secondary, 18));
    _scan->setText(s._isScanning ? QStringLiteral("Scanning") : QStringLiteral("Scan Now"));
    showBusy(_scan, _scanSpinner, s._isScanning, Ink::OnPrimary,
             KitIcons::icon(KitIcons::kPlayArrow, Ink::OnPrimary, 18));
    // The glyph shows the action the toggle would take: pause while active, play while paused.
    _toggle->setGlyph(s._watcherActive ? KitIcons::kPause : KitIcons::kPlayArrow);
    _toggle->setInk(s._watcherActive ? Ink::Warning : Ink::Success);
    _toggle->setTip(s._watcherActive ? QStringLiteral("Pause Watcher") : QStringLiteral("Resume Watcher"));
    _toggle->setEnabled(!s._isWatcherBusy);

    // The pipeline is rebuilt from the state on each call; setStep() and setLit() drop unchanged
    // values, so only steps and chevrons that differ repaint.
    const DashboardEvents::Pipeline pipeline = DashboardEvents::pipeline(
        s._watcherActive, status, s._incomingQueueCount, s._totalDocsProcessed, s._systemLogs);
    for (int i = 0; i < 4; ++i) _steps[i]->setStep(pipeline.steps[i]);
    for (int i = 0; i < 3; ++i) _chevrons[i]->setLit(pipeline.chevronLit[i]);
}

QString WatcherPanel::headline() const { return _headline->text(); }
QString WatcherPanel::queueText() const { return _queue->text(); }
QString WatcherPanel::subfoldersText() const { return _subfolders->text(); }
QString WatcherPanel::folderText() const { return _folderChip->text(); }
