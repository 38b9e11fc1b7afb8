#include "screens/dashboard/dashboard_parts.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace DashboardPaint;

namespace {
// A dropdown that lets the page scroll past it: the wheel changes its value only while it
// has the focus, so scrolling the dashboard never changes a filter by accident.
class PageScrollCombo final : public QComboBox {
public:
    explicit PageScrollCombo(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus()) QComboBox::wheelEvent(event);
        else event->ignore();
    }
};
} // namespace

// ---- TokenText ----

TokenText::TokenText(Ink ink, const QFont& font, QWidget* parent, bool wrap)
    : QWidget(parent), _ink(ink), _font(font), _wrap(wrap) {
    AppTheme::setInk(this, ink);
    setSizePolicy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    if (wrap) {
        QSizePolicy sp = sizePolicy();
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
}

void TokenText::setText(const QString& text) {
    if (_text == text) return;
    _text = text;
    updateGeometry();
    update();
}

void TokenText::setInk(Ink ink) {
    if (_ink == ink) return;
    _ink = ink;
    AppTheme::setInk(this, ink);
    update();
}

void TokenText::setFont(const QFont& font) {
    _font = font;
    updateGeometry();
    update();
}

void TokenText::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

QSize TokenText::sizeHint() const {
    const QFontMetrics fm(_font);
    if (_wrap) return {std::min(fm.horizontalAdvance(_text) + 2, 560), heightForWidth(560)};
    return {fm.horizontalAdvance(_text) + 2, fm.height()};
}

QSize TokenText::minimumSizeHint() const {
    const QFontMetrics fm(_font);
    if (_wrap) return {60, fm.height()};
    return {std::min(fm.horizontalAdvance(_text) + 2, 40), fm.height()};
}

int TokenText::heightForWidth(int width) const {
    const QFontMetrics fm(_font);
    if (!_wrap) return fm.height();
    return fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), int(_alignment) | Qt::TextWordWrap, _text)
        .height();
}

void TokenText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(_font);
    p.setPen(palette().color(QPalette::WindowText));
    if (_wrap) {
        p.drawText(rect(), int(_alignment) | Qt::TextWordWrap, _text);
    } else {
        p.drawText(rect(), int(_alignment), QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }
}

// ---- Panel ----

Panel::Panel(QWidget* parent, const QColor* fill, qreal radius)
    : QFrame(parent), _fill(fill ? fill : &DesignTokens::surface), _radius(radius) {}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DashboardPaint::drawFrame(p, QRectF(rect()), *_fill, _radius);
}

// ---- stat cards ----

StatCard::StatCard(const QString& title, const QString& subtitle, QWidget* parent) : Panel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    auto* t = new TokenText(Ink::Secondary, AppFonts::body(9.5, QFont::Medium), this);
    t->setText(title);
    _value = new TokenText(Ink::Primary, AppFonts::heading(20, QFont::Medium), this);
    _value->setText(QStringLiteral("0"));
    auto* s = new TokenText(Ink::Muted, AppFonts::body(9), this);
    s->setText(subtitle);
    layout->addWidget(t);
    layout->addWidget(_value);
    layout->addWidget(s);
    setMinimumHeight(104);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatCard::setValue(const QString& value, Ink valueInk) {
    _value->setText(value);
    _value->setInk(valueInk);
}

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
    _oneRow = true;
    _arrange(false);
}

void StatCardsRow::_arrange(bool oneRow) {
    if (_oneRow == oneRow) return;
    _oneRow = oneRow;
    auto* grid = static_cast<QGridLayout*>(layout());
    for (StatCard* c : _cards) grid->removeWidget(c);
    for (int i = 0; i < 4; ++i) {
        if (oneRow) grid->addWidget(_cards[i], 0, i);
        else grid->addWidget(_cards[i], i / 2, i % 2);
    }
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, oneRow || c < 2 ? 1 : 0);
}

void StatCardsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange(width() >= kOneRowWidth);
}

void StatCardsRow::setMetrics(int discovered, int processed, int minutesSaved, int pendingReview) {
    _cards[0]->setValue(QString::number(discovered), Ink::Primary);
    _cards[1]->setValue(QString::number(processed), Ink::Primary);
    _cards[2]->setValue(QString::number(minutesSaved) + QStringLiteral(" mins"), Ink::Primary);
    _cards[3]->setValue(QString::number(pendingReview), pendingReview >= 1 ? Ink::Warning : Ink::Primary);
}

// ---- category bar ----

namespace {

// Segments side by side, widths in proportion to count × 100 clamped to 1 … 1,000,000.
class CategoryStrip final : public QWidget {
public:
    explicit CategoryStrip(QWidget* parent) : QWidget(parent) {
        setFixedHeight(8);
        setMouseTracking(true);
    }
    void set(const QList<QPair<QString, int>>& counts, const QString& selected) {
        _counts = counts;
        _selected = selected;
        update();
    }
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
            for (const auto& c : _counts) total += c.second;
            const QList<QRectF> segs = segments();
            for (int i = 0; i < segs.size(); ++i) {
                if (segs[i].adjusted(0, -6, 0, 6).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(),
                                       CategoryBar::tooltipText(_counts[i].first, _counts[i].second, total), this,
                                       segs[i].toAlignedRect());
                    return true;
                }
            }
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
        clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setClipPath(clip);
        p.fillRect(rect(), DesignTokens::surfaceRaised);
        const QList<QRectF> segs = segments();
        for (int i = 0; i < segs.size(); ++i)
            p.fillRect(segs[i], CategoryBar::colourAt(i, _counts[i].first, _selected));
    }

private:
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
        _selected = category == barSelection;
        updateGeometry();
        update();
    }
    QString category() const { return _category; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font_());
        return {fm.horizontalAdvance(text()) + 32, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_selected) {
            p.setPen(QPen(DesignTokens::primaryInk, 1));
            p.setBrush(DesignTokens::surfaceRaised);
            p.drawRoundedRect(r, 14, 14);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(DesignTokens::sidebarItemHover);
            p.drawRoundedRect(r, 14, 14);
        }
        if (hasFocus()) {
            p.setPen(QPen(DesignTokens::primary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 14, 14);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(CategoryBar::colourAt(_index, _category, _barSelection));
        p.drawEllipse(QPointF(14, height() / 2.0), 4, 4);
        p.setFont(font_());
        p.setPen(_selected ? DesignTokens::textPrimary : DesignTokens::textSecondary);
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QFont font_() const { return AppFonts::body(9.5, _selected ? QFont::DemiBold : QFont::Normal); }
    QString _category;
    int _index = 0;
    QString _barSelection;
    bool _selected = false;
};

} // namespace

CategoryBar::CategoryBar(QWidget* parent) : Panel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* title = new TokenText(Ink::Primary, AppFonts::heading(11, QFont::Medium), this);
    title->setText(QStringLiteral("Document categories"));
    _total = new TokenText(Ink::Muted, monoFigures(9), this);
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

QColor CategoryBar::colourAt(int index, const QString& category, const QString& selected) {
    static const QColor light[] = {QColor(0xFF94A3B8), QColor(0xFFCBD5E1), QColor(0xFF64748B), QColor(0xFFE2E8F0)};
    static const QColor dark[] = {QColor(0xFF52525B), QColor(0xFF3F3F46), QColor(0xFF71717A), QColor(0xFF2E2E34)};
    const QColor* palette = DesignTokens::currentMode == ThemeMode::Light ? light : dark;
    if (selected == kAll) return index == 0 ? DesignTokens::primary : palette[(index - 1) % 4];
    return category == selected ? DesignTokens::primary : palette[index % 4];
}

QString CategoryBar::tooltipText(const QString& category, int count, int total) {
    const double share = total == 0 ? 0.0 : double(count) / double(total) * 100.0;
    return category + QStringLiteral(": ") + QString::number(count) + QStringLiteral(" (") +
           QString::number(share, 'f', 1) + QStringLiteral("%)");
}

QList<QAbstractButton*> CategoryBar::chips() const { return _chips; }

void CategoryBar::setCounts(const QList<QPair<QString, int>>& counts, const QString& selected) {
    if (counts == _counts && selected == _selected) return;
    _counts = counts;
    _selected = selected;
    int total = 0;
    for (const auto& c : counts) total += c.second;
    _total->setText(QString::number(total) + QStringLiteral(" total"));
    static_cast<CategoryStrip*>(_strip)->set(counts, selected);
    // Chips are reused; extra ones leave later, as a tap on one of them may be what
    // got us here.
    while (_chips.size() > counts.size()) {
        QAbstractButton* chip = _chips.takeLast();
        _legendLayout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    while (_chips.size() < counts.size()) {
        auto* chip = new LegendChip(_legend);
        chip->setObjectName(QStringLiteral("legend_chip"));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { Q_EMIT chipTapped(chip->category()); });
        _legendLayout->addWidget(chip);
        _chips.append(chip);
    }
    for (int i = 0; i < counts.size(); ++i) {
        const QString& category = counts[i].first;
        static_cast<LegendChip*>(_chips[i])->set(
            category, category + QStringLiteral(" (") + QString::number(counts[i].second) + QLatin1Char(')'), i,
            selected);
    }
    _legendLayout->invalidate();
}

// ---- progress banner ----

ProgressBanner::ProgressBanner(QWidget* parent) : Panel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    auto* title = new TokenText(Ink::Primary, AppFonts::heading(11, QFont::Medium), this);
    title->setText(QStringLiteral("Archive progress"));
    _figures = new TokenText(Ink::Secondary, monoFigures(9), this);
    _figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(title, 1);
    row->addWidget(_figures);
    layout->addLayout(row);
    _folder = new TokenText(Ink::Muted, monoFigures(8.5), this);
    layout->addWidget(_folder);
    layout->addSpacing(4);
    _bar = new LineProgressBar(6, this);
    _bar->setInk(Ink::Brand);
    layout->addWidget(_bar);
}

void ProgressBanner::setValues(int processed, int discovered, double completion, const QString& incomingDir,
                               int subfolders) {
    _figures->setText(QStringLiteral("%1 / %2 discovered · %3%")
                          .arg(processed)
                          .arg(discovered)
                          .arg(QString::number(std::llround(completion))));
    _folder->setText(incomingDir + QStringLiteral(" · ") + QString::number(subfolders) + QStringLiteral(" subfolders"));
    const double fill = discovered == 0 ? 1.0 : std::clamp(double(processed) / double(discovered), 0.0, 1.0);
    _bar->setValue(fill);
}

QString ProgressBanner::figuresText() const { return _figures->text(); }
QString ProgressBanner::folderText() const { return _folder->text(); }

// ---- dropdown filter ----

DropdownFilter::DropdownFilter(char16_t icon, QWidget* parent) : QFrame(parent), _icon(icon) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 2, 4, 2);
    layout->setSpacing(0);
    _lead = new QWidget(this);
    _lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    _combo = new PageScrollCombo(this);
    _combo->setFrame(false);
    _combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _combo->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(_lead);
    layout->addWidget(_combo);
    setFixedHeight(38);
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < _choices.size()) Q_EMIT chosen(_choices[index]);
    });
    // The chip draws the focus ring around the whole drop-down (the frameless combo has none).
    _combo->installEventFilter(this);
}

bool DropdownFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _combo && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QFrame::eventFilter(watched, event);
}

void DropdownFilter::setState(const QString& label, const QStringList& choices, const QString& current) {
    const QString shown = choices.contains(current) ? current : kAll;
    const bool marked = shown != kAll;
    if (label != _label) {
        _label = label;
        const QFontMetrics fm(AppFonts::body(9.5, QFont::Medium));
        _lead->setFixedWidth(22 + fm.horizontalAdvance(_label + QStringLiteral(": ")) + 2);
        update();
    }
    if (choices != _choices) {
        _choices = choices;
        const QSignalBlocker block(_combo);
        _combo->clear();
        for (const QString& c : choices) _combo->addItem(DashboardState::menuItemText(c));
    }
    const int index = int(_choices.indexOf(shown));
    if (_combo->currentIndex() != index) {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(index);
    }
    if (marked != _marked) {
        _marked = marked;
        update();
    }
}

QString DropdownFilter::shownValue() const {
    const int i = _combo->currentIndex();
    return i >= 0 && i < _choices.size() ? _choices[i] : QString();
}

void DropdownFilter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_combo->hasFocus()) {
        // Focus ring: 2 units in the primary colour, as the other focusable controls have.
        p.setPen(QPen(DesignTokens::primary, 2));
        p.setBrush(DesignTokens::surfaceRaised);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    } else {
        p.setPen(QPen(_marked ? DesignTokens::primaryInk : DesignTokens::surfaceBorder, 1));
        p.setBrush(DesignTokens::surfaceRaised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    const QRect lead = _lead->geometry();
    drawGlyph(p, _icon, QRectF(lead.left(), 0, 18, height()), _marked ? DesignTokens::primaryInk : DesignTokens::textMuted,
              16);
    p.setFont(AppFonts::body(9.5, QFont::Medium));
    p.setPen(_marked ? DesignTokens::primaryInk : DesignTokens::textSecondary);
    p.drawText(QRectF(lead.left() + 22, 0, lead.width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter,
               _label + QStringLiteral(": "));
}

// ---- filter toolbar ----

FilterToolbar::FilterToolbar(QWidget* parent) : Panel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("dashboard_search_field"));
    _search->setPlaceholderText(QStringLiteral("Search files, addresses, clients, or metadata"));
    _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clearAction = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("clear_search_action"));
    _clearAction->setToolTip(QStringLiteral("Clear"));
    _clearAction->setVisible(false);
    connect(_clearAction, &QAction::triggered, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _clearAction->setVisible(!text.isEmpty());
        Q_EMIT searchEdited(text);
    });
    layout->addWidget(_search);

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8, 8);
    const char16_t icons[] = {Icon::kLocation, Icon::kPerson, Icon::kCheckCircle, Icon::kSpeed};
    for (char16_t icon : icons) {
        auto* f = new DropdownFilter(icon, chips);
        _filters.append(f);
        flow->addWidget(f);
    }
    _filters[0]->setObjectName(QStringLiteral("property_filter"));
    _filters[1]->setObjectName(QStringLiteral("client_filter"));
    _filters[2]->setObjectName(QStringLiteral("status_filter"));
    _filters[3]->setObjectName(QStringLiteral("confidence_filter"));
    connect(_filters[0], &DropdownFilter::chosen, this, &FilterToolbar::propertyChosen);
    connect(_filters[1], &DropdownFilter::chosen, this, &FilterToolbar::clientChosen);
    connect(_filters[2], &DropdownFilter::chosen, this, &FilterToolbar::statusChosen);
    connect(_filters[3], &DropdownFilter::chosen, this, &FilterToolbar::confidenceChosen);
    _reset = new QPushButton(QStringLiteral("Reset Filters"), chips);
    _reset->setObjectName(QStringLiteral("reset_filters_button"));
    AppTheme::setButtonKind(_reset, ButtonKind::Text);
    _reset->setVisible(false);
    connect(_reset, &QPushButton::clicked, this, &FilterToolbar::resetRequested);
    flow->addWidget(_reset);
    layout->addWidget(chips);
    _setIcons();
}

void FilterToolbar::_setIcons() {
    // Kit icons are painted in the active theme's colour: set once, they follow the theme.
    _searchIcon->setIcon(KitIcons::icon(Icon::kSearch, Ink::Muted, 18));
    _clearAction->setIcon(KitIcons::icon(Icon::kClose, Ink::Muted, 16));
    _reset->setIcon(KitIcons::icon(Icon::kFilterOff, Ink::Error, 16));
    AppTheme::setInk(_reset, Ink::Error);
}

void FilterToolbar::setState(const DashboardState& s, const QStringList& propertyChoices,
                             const QStringList& clientChoices) {
    if (_search->text() != s._searchText) {
        const QSignalBlocker block(_search);
        _search->setText(s._searchText);
        _clearAction->setVisible(!s._searchText.isEmpty());
    }
    _filters[0]->setState(s._primaryFieldLabel, propertyChoices, s._selectedProperty);
    _filters[1]->setState(s._secondaryFieldLabel, clientChoices, s._selectedClient);
    _filters[2]->setState(QStringLiteral("Status"), statusChoices(), s._selectedStatus);
    _filters[3]->setState(QStringLiteral("Confidence"), confidenceChoices(), s._selectedConfidence);
    _reset->setVisible(s.isFilterActive());
}

// ---- breadcrumbs ----

namespace {
class CrumbButton final : public QAbstractButton {
public:
    CrumbButton(const QString& text, const QColor* token, bool strong, QWidget* parent)
        : QAbstractButton(parent), _token(token), _strong(strong) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {QFontMetrics(font_()).horizontalAdvance(text()) + 12, 26}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            p.setPen(QPen(DesignTokens::primary, 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        p.setFont(font_());
        p.setPen(*_token);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont font_() const { return AppFonts::body(10, _strong ? QFont::DemiBold : QFont::Medium); }
    const QColor* _token;
    bool _strong;
};

class GlyphText final : public QWidget {
public:
    GlyphText(char16_t glyph, int size, const QColor* token, QWidget* parent)
        : QWidget(parent), _glyph(glyph), _size(size), _token(token) {
        setFixedSize(size + 4, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawGlyph(p, _glyph, QRectF(rect()), *_token, _size);
    }

private:
    char16_t _glyph;
    int _size;
    const QColor* _token;
};
} // namespace

Breadcrumbs::Breadcrumbs(QWidget* parent) : Panel(parent) {
    _row = new FlowLayout(this, 2, 2);
    _row->setContentsMargins(12, 8, 12, 8);
    _path = QStringLiteral("\x01"); // forces the first build
    setPath(QString());
}

QList<QAbstractButton*> Breadcrumbs::crumbs() const { return _crumbs; }

void Breadcrumbs::setPath(const QString& path) {
    if (path == _path) return;
    _path = path;
    // The old crumbs leave later: a tap on one of them may be what got us here.
    while (QLayoutItem* item = _row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _crumbs.clear();
    _row->addWidget(new GlyphText(Icon::kFolderOpen, 18, &DesignTokens::textMuted, this));
    auto* root = new CrumbButton(QStringLiteral("Organized Archives"),
                                 path.isEmpty() ? &DesignTokens::textPrimary : &DesignTokens::primaryInk, false, this);
    connect(root, &QAbstractButton::clicked, this, [this] { Q_EMIT crumbTapped(QString()); });
    _row->addWidget(root);
    _crumbs.append(root);
    const QStringList segments = path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        _row->addWidget(new GlyphText(Icon::kChevronRight, 16, &DesignTokens::textMuted, this));
        const bool last = i == segments.size() - 1;
        auto* crumb = new CrumbButton(segments[i], last ? &DesignTokens::textPrimary : &DesignTokens::primaryInk, last,
                                      this);
        const QString target = segments.mid(0, i + 1).join(QLatin1Char('/'));
        connect(crumb, &QAbstractButton::clicked, this, [this, target] { Q_EMIT crumbTapped(target); });
        _row->addWidget(crumb);
        _crumbs.append(crumb);
    }
    for (QAbstractButton* c : _crumbs) c->show();
    updateGeometry();
}

// ---- folder grid ----

namespace {
constexpr int kTileMaxWidth = 220;
constexpr int kTileHeight = 56;
constexpr int kTileGap = 12;
} // namespace

FolderGrid::FolderGrid(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FolderGrid::setFolders(QList<FolderRecord> folders) {
    _folders = std::move(folders);
    _hover = -1;
    _current = 0;
    _syncHeight();
    update();
}

int FolderGrid::columns() const {
    // As many columns as keep each tile at most 220 px wide.
    return std::max(1, int(std::ceil(double(width() + kTileGap) / double(kTileMaxWidth + kTileGap))));
}

QRect FolderGrid::tileRect(int index) const {
    if (index < 0 || index >= _folders.size()) return {};
    const int cols = columns();
    const double w = (width() - kTileGap * (cols - 1)) / double(cols);
    const int col = index % cols;
    const int row = index / cols;
    return {int(std::round(col * (w + kTileGap))), row * (kTileHeight + kTileGap), int(std::floor(w)), kTileHeight};
}

int FolderGrid::indexAt(const QPoint& pos) const {
    for (int i = 0; i < _folders.size(); ++i)
        if (tileRect(i).contains(pos)) return i;
    return -1;
}

int FolderGrid::heightForWidth(int width) const {
    if (_folders.isEmpty()) return 0;
    const int cols = std::max(1, int(std::ceil(double(width + kTileGap) / double(kTileMaxWidth + kTileGap))));
    const int rows = (int(_folders.size()) + cols - 1) / cols;
    return rows * kTileHeight + (rows - 1) * kTileGap;
}

QSize FolderGrid::sizeHint() const { return {kTileMaxWidth, heightForWidth(std::max(width(), 1))}; }

void FolderGrid::_syncHeight() { setFixedHeight(heightForWidth(std::max(width(), 1))); }

void FolderGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _syncHeight();
}

void FolderGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFonts::body(10, QFont::Medium);
    const QFontMetricsF fm(font);
    for (int i = 0; i < _folders.size(); ++i) {
        const QRect r = tileRect(i);
        if (!r.intersects(event->rect())) continue;
        drawFrame(p, QRectF(r), i == _hover ? DesignTokens::surfaceRaised : DesignTokens::surface, 10);
        if (hasFocus() && i == _current) {
            p.setPen(QPen(DesignTokens::primary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 10, 10);
        }
        drawGlyph(p, Icon::kFolder, QRectF(r.left() + 12, r.top(), 24, r.height()), DesignTokens::primaryInk, 22);
        p.setFont(font);
        p.setPen(DesignTokens::textPrimary);
        const QRectF text(r.left() + 44, r.top(), r.width() - 56, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(_folders[i].name, Qt::ElideRight, text.width()));
    }
}

void FolderGrid::mouseMoveEvent(QMouseEvent* event) {
    const int i = indexAt(event->position().toPoint());
    if (i == _hover) return;
    update(tileRect(_hover));
    _hover = i;
    update(tileRect(_hover));
    setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FolderGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = indexAt(event->position().toPoint());
    if (i >= 0) Q_EMIT folderTapped(_folders[i]);
}

void FolderGrid::leaveEvent(QEvent*) {
    update(tileRect(_hover));
    _hover = -1;
}

void FolderGrid::keyPressEvent(QKeyEvent* event) {
    if (_folders.isEmpty()) return QWidget::keyPressEvent(event);
    const int cols = columns();
    int next = _current;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Q_EMIT folderTapped(_folders[_current]); return;
    case Qt::Key_Right: next += 1; break;
    case Qt::Key_Left: next -= 1; break;
    case Qt::Key_Down: next += cols; break;
    case Qt::Key_Up: next -= cols; break;
    default: return QWidget::keyPressEvent(event);
    }
    _current = std::clamp(next, 0, int(_folders.size()) - 1);
    update();
}

// ---- empty state ----

EmptyState::EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent)
    : Panel(parent, framed ? nullptr : &DesignTokens::background) {
    if (!framed) setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto* glyph = new GlyphText(icon, 40, &DesignTokens::textMuted, this);
    glyph->setFixedSize(48, 48);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* t = new TokenText(Ink::Primary, AppFonts::heading(12, QFont::Medium), this);
    t->setText(title);
    t->setAlignment(Qt::AlignCenter);
    layout->addWidget(t);
    if (!body.isEmpty()) {
        auto* b = new TokenText(Ink::Secondary, AppFonts::body(10), this, true);
        b->setText(body);
        b->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(b);
    }
}

// ---- glyph button ----

GlyphButton::GlyphButton(char16_t glyph, int pixelSize, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _size(pixelSize), _token(&DesignTokens::textSecondary) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void GlyphButton::setToken(const QColor* token) {
    if (_token == token) return;
    _token = token;
    update();
}

void GlyphButton::setGlyph(char16_t glyph) {
    if (_glyph == glyph) return;
    _glyph = glyph;
    update();
}

void GlyphButton::setFramed(bool framed) {
    if (_framed == framed) return;
    _framed = framed;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_framed) {
        p.setPen(QPen(DesignTokens::surfaceBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    if (!isEnabled()) p.setOpacity(0.4);
    if (isEnabled() && (_hovered || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(DesignTokens::sidebarItemHover);
        p.drawRoundedRect(r, 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(DesignTokens::primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    drawGlyph(p, _glyph, QRectF(rect()), *_token, _size);
}

void GlyphButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void GlyphButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

// ---- accent outline button ----

void AccentOutlineButton::setAccent(bool accent) {
    if (_accent == accent) return;
    _accent = accent;
    update();
}

void AccentOutlineButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!_accent) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DesignTokens::primaryInk, 1));
    p.setBrush(Qt::NoBrush);
    const qreal radius = AppTheme::current().outlinedButton.radius;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
