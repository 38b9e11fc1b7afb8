#pragma once

#include "widgets/ui_kit.h"

#include <optional>

class QLabel;
class QVBoxLayout;

// A setup job's progress on a faint brand tint: the step at the left, the share done (and
// the bytes) at the right, a progress bar under them. A title that wraps keeps the value
// beside its first line.
class JobProgressCard final : public RoundedPanel {
    Q_OBJECT
public:
    // The card is named `prefix` + "_card", its parts `prefix` + "_title", "_value" and "_bar".
    JobProgressCard(const QString& prefix, int barHeight, bool titleWraps, QWidget* parent = nullptr);

    // Shows `title` over the progress (0..1; none: the bar slides) and the bytes done of the total.
    void setProgress(const QString& title, std::optional<double> progress, std::optional<qint64> completedBytes,
                     std::optional<qint64> totalBytes);
    // The card's column, for lines under the bar.
    QVBoxLayout* column() const { return _column; }

private:
    QVBoxLayout* _column;
    QLabel* _title;
    QLabel* _value;
    LineProgressBar* _bar;
};
