/*
 * Builds a tinted rounded card with a top row holding the title and the value text, and a line
 * progress bar under that row. The bar sits in a column the owner can extend. setProgress is the
 * one update path: it writes the title, formats progress and bytes through formatJobProgress into
 * the value, and passes the same optional progress to the bar.
 */
#include "widgets/job_progress_card.h"

#include "services/startup_status.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

JobProgressCard::JobProgressCard(const QString& prefix, int barHeight, bool titleWraps, QWidget* parent)
    : RoundedPanel([] { return AppTheme::withAlpha(DesignTokens::primary, 0.08); },
                   [] { return AppTheme::withAlpha(DesignTokens::primary, 0.30); }, 10, parent) {
    setObjectName(prefix + QStringLiteral("_card"));
    _column = columnLayout(this, 8, {14, 12, 14, 12});
    auto* top = new QHBoxLayout();
    _title = kitLabel(QString(), AppFonts::body(13, QFont::Medium), Ink::Primary, this);
    _title->setObjectName(prefix + QStringLiteral("_title"));
    _title->setWordWrap(titleWraps);
    _value = kitLabel(QString(), AppFonts::mono(12), Ink::Accent, this);
    _value->setObjectName(prefix + QStringLiteral("_value"));
    // Stretch 1 gives the title all the spare width, while the value keeps only its own.
    top->addWidget(_title, 1);
    // With a wrapping title, the value is pinned to the row's top so it stays beside the first
    // line instead of centring on the title's full height.
    top->addWidget(_value, 0, titleWraps ? Qt::AlignTop : Qt::Alignment());
    _column->addLayout(top);
    _bar = new LineProgressBar(barHeight, this);
    _bar->setObjectName(prefix + QStringLiteral("_bar"));
    _column->addWidget(_bar);
}

void JobProgressCard::setProgress(const QString& title, std::optional<double> progress,
                                  std::optional<qint64> completedBytes, std::optional<qint64> totalBytes) {
    _title->setText(title);
    _value->setText(formatJobProgress(progress, completedBytes, totalBytes));
    _bar->setValue(progress);
    update();
}
