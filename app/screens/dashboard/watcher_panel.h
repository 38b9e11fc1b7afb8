#pragma once

#include "screens/dashboard/dashboard_events.h"
#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/dashboard_state.h"

#include <QAbstractButton>

class ButtonSpinner;
class GlyphLabel;
class QGridLayout;
class QPushButton;

// One step of the pipeline strip: raised while active, a `success` check once done.
class PipelineStepView final : public QWidget {
    Q_OBJECT
public:
    PipelineStepView(char16_t icon, QWidget* parent = nullptr);
    void setStep(const DashboardEvents::PipelineStep& step);
    const DashboardEvents::PipelineStep& step() const { return _step; }
    QSize sizeHint() const override { return {150, 52}; }
    QSize minimumSizeHint() const override { return {96, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _icon;
    DashboardEvents::PipelineStep _step;
};

// The chevron between two steps: `success` when lit, else `textMuted`.
class PipelineChevron final : public QWidget {
    Q_OBJECT
public:
    explicit PipelineChevron(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return _lit; }
    QSize sizeHint() const override { return {20, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _lit = false;
};

// The monitored folder as a clickable monospace chip in `primaryInk`, cut with an ellipsis.
class FolderChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit FolderChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The watcher panel under the Command Center's header: what the watcher does, the
// inbox and subfolder figures, the monitored folder, the controls and the pipeline.
// It shows the state it is given and asks for actions through its signals.
class WatcherPanel final : public RoundedPanel {
    Q_OBJECT
public:
    explicit WatcherPanel(QWidget* parent = nullptr);
    void setState(const DashboardState& state);

    // Read-outs for tests and previews.
    QString headline() const;
    QString queueText() const;
    QString subfoldersText() const;
    QString folderText() const;
    Ink headlineIconInk() const { return _headlineIconInk; }
    char16_t headlineIcon() const { return _headlineIconGlyph; }
    PipelineStepView* step(int index) const { return _steps[index]; }
    PipelineChevron* chevron(int index) const { return _chevrons[index]; }
    QPushButton* dryRunButton() const { return _dryRun; }
    QPushButton* undoButton() const { return _undo; }
    QPushButton* scanButton() const { return _scan; }
    IconButton* folderButton() const { return _folderButton; }
    IconButton* toggleButton() const { return _toggle; }
    FolderChip* folderChip() const { return _folderChip; }

Q_SIGNALS:
    void dryRunRequested();
    void undoRequested();
    void scanRequested();
    void directoryRequested();
    void toggleRequested();

public:
    // The pipeline's steps are in two rows (a narrow panel).
    bool stepsInTwoRows() const { return _stepsInTwoRows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrangeSteps(bool twoRows);

    GlyphLabel* _headlineIcon;
    char16_t _headlineIconGlyph = 0;
    Ink _headlineIconInk = Ink::Success;
    ThemedText* _headline;
    ThemedText* _queue;
    ThemedText* _subfolders;
    FolderChip* _folderChip;
    QPushButton* _dryRun;
    QPushButton* _undo;
    ButtonSpinner* _undoSpinner;
    QPushButton* _scan;
    ButtonSpinner* _scanSpinner;
    IconButton* _folderButton;
    IconButton* _toggle;
    std::array<PipelineStepView*, 4> _steps{};
    std::array<PipelineChevron*, 3> _chevrons{};
    QGridLayout* _strip = nullptr;
    bool _stripArranged = false;
    bool _stepsInTwoRows = false;
};
