/*
 * Builds the archive figures of the dashboard: four metric cards that reflow between one row and a
 * two-by-two grid, a category bar, and a progress banner. Callers push data in through setMetrics,
 * setCounts and setValues, and each widget only renders what it is given. CategoryBar owns the
 * private CategoryStrip and LegendChip classes. It reuses chips across updates and turns a chip
 * click into chipTapped carrying that chip's current category. Strip segments and legend dots both
 * take their colour from colourAt with the same index, so segment i and chip i always share a
 * colour.
 */
#include "screens/dashboard/archive_metrics.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace DashboardPaint;

// ---- stat cards ----

StatCard::StatCard(const QString& title, const QString& subtitle, QWidget* parent)
    : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    // The title, the value and the subtitle are stacked in that order; the value reads "0" until
    // setValue is called.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    auto* t = new ThemedText(title, AppFonts::body(9.5, QFont::Medium), Ink::Secondary, ThemedText::Mode::Elide, this);
    _value = new ThemedText(QStringLiteral("0"), AppFonts::heading(20, QFont::Medium), Ink::Primary,
                            ThemedText::Mode::Elide, this);
    auto* s = new ThemedText(subtitle, AppFonts::body(9), Ink::Muted, ThemedText::Mode::Elide, this);
    layout->addWidget(t);
    layout->addWidget(_value);
    layout->addWidget(s);
    // The fixed vertical policy holds every card at its hint height of at least 104 px, so the
    // grid never stretches cards vertically.
    setMinimumHeight(104);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Callers choose the ink to flag a value, as setMetrics does by showing pending reviews in the
// warning colour.
void StatCard::setValue(const QString& value, Ink valueInk) {
    _value->setText(value);
    _value->setInk(valueInk);
}

// The card order here is the index order that setMetrics and card(index) rely on: 0 discovered, 1
// processed, 2 time saved, 3 pending review.
StatCardsRow::StatCardsRow(QWidget* parent) : QWidget(parent) {
    const std::pair<const char*, const char*> cards[] = {{"Discovered Files", "Root and subfolders"},
                                                         {"Processed & Organized", "Verified and routed"},
                                                         {"Time Saved", "At 5 min per document"},
                                                         {"Pending Review", "Below 75% threshold"}};
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    for (const auto& [title, subtitle] : cards)
        _cards.append(new StatCard(QString::fromUtf8(title), QString::fromUtf8(subtitle), this));
    // _oneRow is forced to true so that _arrange(false) does not hit its early return: the cards
    // are actually placed in the two-by-two grid, and the first resize then picks the real layout.
    _oneRow = true;
    _arrange(false);
}

void StatCardsRow::_arrange(bool oneRow) {
    // Repeated resizes on the same side of the threshold return here, so the cards are re-added
    // only when the layout really flips.
    if (_oneRow == oneRow) return;
    _oneRow = oneRow;
    auto* grid = static_cast<QGridLayout*>(layout());
    // Each card is removed first so it occupies exactly one cell after re-adding.
    for (StatCard* c : _cards) grid->removeWidget(c);
    for (int i = 0; i < 4; ++i) {
        // In one row, card i goes to column i; in two rows, i / 2 and i % 2 give (0,0), (0,1),
        // (1,0), (1,1) for i = 0 to 3.
        if (oneRow) grid->addWidget(_cards[i], 0, i);
        else grid->addWidget(_cards[i], i / 2, i % 2);
    }
    // In two-row mode columns 2 and 3 are empty and get stretch 0, so the two occupied columns
    // share the width evenly.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, oneRow || c < 2 ? 1 : 0);
}

void StatCardsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // For example, 799 px of width gives two rows and 800 px gives one row.
    _arrange(width() >= kOneRowWidth);
}

void StatCardsRow::setMetrics(int discovered, int processed, int minutesSaved, int pendingReview) {
    _cards[0]->setValue(QString::number(discovered), Ink::Primary);
    _cards[1]->setValue(QString::number(processed), Ink::Primary);
    // For example, 35 minutes shows as "35 mins".
    _cards[2]->setValue(QString::number(minutesSaved) + QStringLiteral(" mins"), Ink::Primary);
    // Any pending review (1 or more) turns the figure to the warning colour; zero stays primary.
    _cards[3]->setValue(QString::number(pendingReview), pendingReview >= 1 ? Ink::Warning : Ink::Primary);
}

// ---- category bar ----

namespace {

// Segments side by side, widths in proportion to count × 100 clamped to 1 … 1,000,000.
class CategoryStrip final : public QWidget {
public:
    explicit CategoryStrip(QWidget* parent) : QWidget(parent) {
        // The strip is a fixed 8 px bar; its height also sets the corner radius of the pill-shaped
        // clip in paintEvent.
        setFixedHeight(8);
        setMouseTracking(true);
    }
    void set(const QList<QPair<QString, int>>& counts, const QString& selected) {
        _counts = counts;
        _selected = selected;
        update();
    }
    // Each width is its share of the summed weights, not of the raw counts. Example: counts 3 and
    // 0 give weights 300 and 1, so at 301 px they get 300 px and 1 px, and an empty category keeps
    // a sliver. The sum is 0 only for an empty list, where no segment is made.
    QList<QRectF> segments() const {
        QList<QRectF> out;
        double sum = 0;
        for (const auto& c : _counts) sum += weight(c.second);
        double x = 0;
        for (const auto& c : _counts) {
            const double w = sum > 0 ? width() * weight(c.second) / sum : 0;
            out.append(QRectF(x, 0, w, height()));
            x += w;
        }
        return out;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            int total = 0;
            // Tooltip shares use the raw counts, not the clamped weights that set the segment
            // widths.
            for (const auto& c : _counts) total += c.second;
            const QList<QRectF> segs = segments();
            for (int i = 0; i < segs.size(); ++i) {
                // The strip is only 8 px tall, so the hit area reaches 6 px above and below it.
                if (segs[i].adjusted(0, -6, 0, 6).contains(help->pos())) {
                    // Passing the segment rect makes Qt hide the tooltip once the cursor leaves
                    // that segment.
                    QToolTip::showText(help->globalPos(),
                                       CategoryBar::tooltipText(_counts[i].first, _counts[i].second, total), this,
                                       segs[i].toAlignedRect());
                    return true;
                }
            }
            // A hover outside every segment hides any tooltip still shown.
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The clip rounds the ends of the first and last segments; the raised surface shows
        // through any width the segments leave uncovered.
        clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setClipPath(clip);
        p.fillRect(rect(), DesignTokens::surfaceRaised);
        const QList<QRectF> segs = segments();
        for (int i = 0; i < segs.size(); ++i)
            p.fillRect(segs[i], CategoryBar::colourAt(i, _counts[i].first, _selected));
    }

private:
    // The weight is count × 100 clamped to 1 … 1,000,000. Counts of 10,000 or more all get the
    // same weight: 20,000 and 10,000 both give 1,000,000.
    static double weight(int count) { return std::clamp<double>(double(count) * 100.0, 1.0, 1000000.0); }
    QList<QPair<QString, int>> _counts;
    QString _selected;
};

// A legend entry: a dot in the category's colour and "Category (count)".
class LegendChip final : public QAbstractButton {
public:
    explicit LegendChip(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The dot's colour is worked out when painting, from the theme then in force: a theme
    // switch repaints the chip without new counts.
    void set(const QString& category, const QString& text, int index, const QString& barSelection) {
        _category = category;
        setText(text);
        _index = index;
        _barSelection = barSelection;
        // The chip counts as selected only when its own category equals the bar's selection.
        _selected = category == barSelection;
        // The text and the bold weight both change sizeHint, so the layout must be told the
        // geometry changed.
        updateGeometry();
        update();
    }
    QString category() const { return _category; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font_());
        // The extra width leaves room for the dot centred at x = 14 and for the text starting at x
        // = 24; the height of 28 with corner radius 14 makes a pill.
        return {fm.horizontalAdvance(text()) + 32, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on whole pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The selected chip gets an accent outline; the hover fill is drawn only on chips that are
        // not selected.
        if (_selected) {
            p.setPen(QPen(AppTheme::ink(Ink::Accent), 1));
            p.setBrush(DesignTokens::surfaceRaised);
            p.drawRoundedRect(r, 14, 14);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(DesignTokens::sidebarItemHover);
            p.drawRoundedRect(r, 14, 14);
        }
        if (hasFocus()) drawFocusRing(p, r, 14);
        p.setPen(Qt::NoPen);
        // The dot takes the same colour as strip segment _index because both use colourAt with the
        // same arguments.
        p.setBrush(CategoryBar::colourAt(_index, _category, _barSelection));
        p.drawEllipse(QPointF(14, height() / 2.0), 4, 4);
        p.setFont(font_());
        p.setPen(AppTheme::ink(_selected ? Ink::Primary : Ink::Secondary));
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // Entering or leaving only repaints, so the hover fill in paintEvent follows the mouse.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    // sizeHint and paintEvent use this same font, so the measured and drawn text widths agree when
    // a chip turns bold.
    QFont font_() const { return AppFonts::body(9.5, _selected ? QFont::DemiBold : QFont::Normal); }
    QString _category;
    int _index = 0;
    QString _barSelection;
    bool _selected = false;
};

} // namespace

CategoryBar::CategoryBar(QWidget* parent) : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* title = new ThemedText(QStringLiteral("Document categories"), AppFonts::heading(11, QFont::Medium),
                                 Ink::Primary, ThemedText::Mode::Elide, this);
    // The header's right-hand figure is set to "N total" by setCounts.
    _total = new ThemedText(QString(), monoFigures(9), Ink::Muted, ThemedText::Mode::Elide, this);
    _total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(title, 1);
    header->addWidget(_total);
    layout->addLayout(header);
    _strip = new CategoryStrip(this);
    layout->addWidget(_strip);
    _legend = new QWidget(this);
    _legendLayout = new FlowLayout(_legend, 6, 4);
    layout->addWidget(_legend);
}

// Each theme has a palette of four colours that cycles by index. With kAll selected, index 0 takes
// the primary colour and the rest start from palette[0]: index 1 gives palette[0] and index 5
// gives palette[0] again. Otherwise only the selected category is primary and every other one
// takes palette[index % 4].
QColor CategoryBar::colourAt(int index, const QString& category, const QString& selected) {
    static const QColor light[] = {QColor(0xFF94A3B8), QColor(0xFFCBD5E1), QColor(0xFF64748B), QColor(0xFFE2E8F0)};
    static const QColor dark[] = {QColor(0xFF52525B), QColor(0xFF3F3F46), QColor(0xFF71717A), QColor(0xFF2E2E34)};
    const QColor* palette = DesignTokens::currentMode == ThemeMode::Light ? light : dark;
    if (selected == kAll) return index == 0 ? DesignTokens::primary : palette[(index - 1) % 4];
    return category == selected ? DesignTokens::primary : palette[index % 4];
}

QString CategoryBar::tooltipText(const QString& category, int count, int total) {
    // A total of 0 gives a share of 0.0 rather than a division by zero; 3 of 7 gives 42.857, shown
    // as "42.9%".
    const double share = total == 0 ? 0.0 : double(count) / double(total) * 100.0;
    return category + QStringLiteral(": ") + QString::number(count) + QStringLiteral(" (") +
           QString::number(share, 'f', 1) + QStringLiteral("%)");
}

QList<QAbstractButton*> CategoryBar::chips() const { return _chips; }

void CategoryBar::setCounts(const QList<QPair<QString, int>>& counts, const QString& selected) {
    // Unchanged counts and selection skip the whole rebuild, including the chip text and geometry
    // updates.
    if (counts == _counts && selected == _selected) return;
    _counts = counts;
    _selected = selected;
    int total = 0;
    for (const auto& c : counts) total += c.second;
    _total->setText(QString::number(total) + QStringLiteral(" total"));
    // This cast holds because the constructor always creates _strip as a CategoryStrip.
    static_cast<CategoryStrip*>(_strip)->set(counts, selected);
    // Chips are reused; extra ones leave later, as a tap on one of them may be what
    // got us here.
    while (_chips.size() > counts.size()) {
        QAbstractButton* chip = _chips.takeLast();
        _legendLayout->removeWidget(chip);
        // Hiding takes effect at once, while the deletion waits for the event loop.
        chip->hide();
        chip->deleteLater();
    }
    while (_chips.size() < counts.size()) {
        auto* chip = new LegendChip(_legend);
        chip->setObjectName(QStringLiteral("legend_chip"));
        // The category is read from the chip at click time, so a reused chip reports the category
        // it shows now, not the one it was created for.
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { Q_EMIT chipTapped(chip->category()); });
        _legendLayout->addWidget(chip);
        _chips.append(chip);
    }
    for (int i = 0; i < counts.size(); ++i) {
        const QString& category = counts[i].first;
        // Chip i shows e.g. "Invoices (12)" and gets index i, the same index strip segment i uses
        // for its colour.
        static_cast<LegendChip*>(_chips[i])->set(
            category, category + QStringLiteral(" (") + QString::number(counts[i].second) + QLatin1Char(')'), i,
            selected);
    }
    // The chips' size hints may have changed without any chip being added or removed, so the flow
    // layout is made to recompute.
    _legendLayout->invalidate();
}

// ---- progress banner ----

ProgressBanner::ProgressBanner(QWidget* parent) : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    auto* title = new ThemedText(QStringLiteral("Archive progress"), AppFonts::heading(11, QFont::Medium), Ink::Primary,
                                 ThemedText::Mode::Elide, this);
    _figures = new ThemedText(QString(), monoFigures(9), Ink::Secondary, ThemedText::Mode::Elide, this);
    _figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(title, 1);
    row->addWidget(_figures);
    layout->addLayout(row);
    _folder = new ThemedText(QString(), monoFigures(8.5), Ink::Muted, ThemedText::Mode::Elide, this);
    layout->addWidget(_folder);
    layout->addSpacing(4);
    _bar = new LineProgressBar(6, this);
    _bar->setInk(Ink::Brand);
    layout->addWidget(_bar);
}

void ProgressBanner::setValues(int processed, int discovered, double completion, const QString& incomingDir,
                               int subfolders) {
    // The completion is rounded half away from zero: 66.5 shows as "67". Example: "12 / 40
    // discovered · 30%".
    _figures->setText(QStringLiteral("%1 / %2 discovered · %3%")
                          .arg(processed)
                          .arg(discovered)
                          .arg(QString::number(std::llround(completion))));
    _folder->setText(incomingDir + QStringLiteral(" · ") + QString::number(subfolders) + QStringLiteral(" subfolders"));
    // With nothing discovered the bar shows full; 12 of 40 fills 0.3; more processed than
    // discovered is capped at 1.0.
    const double fill = discovered == 0 ? 1.0 : std::clamp(double(processed) / double(discovered), 0.0, 1.0);
    _bar->setValue(fill);
}

// These return the text the banner currently shows.
QString ProgressBanner::figuresText() const { return _figures->text(); }
QString ProgressBanner::folderText() const { return _folder->text(); }
