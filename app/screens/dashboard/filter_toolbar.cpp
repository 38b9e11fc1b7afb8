/*
 * Builds the toolbar above the explorer: a search field, then four dropdown chips and a reset
 * button in a wrapping row. Edits and choices go out only as signals. setState pushes the owner's
 * state back in without re-emitting, so a state change never echoes as a new edit. Each chip is a
 * frame that paints its own border, icon and "Label: " around a frameless combo. The chip keeps
 * the raw choice values and shows each one's menu text.
 */
#include "screens/dashboard/filter_toolbar.h"

#include "screens/dashboard/dashboard_paint.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

using namespace DashboardPaint;

namespace {
// A dropdown that lets the page scroll past it: the wheel changes its value only while it
// has the focus, so scrolling the dashboard never changes a filter by accident.
class PageScrollCombo final : public QComboBox {
public:
    // StrongFocus leaves out wheel focus, so turning the wheel over the combo cannot give it the
    // focus that wheelEvent checks for.
    explicit PageScrollCombo(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // An ignored wheel event goes on to the parent, which lets the scrolling page take it.
        if (hasFocus()) QComboBox::wheelEvent(event);
        else event->ignore();
    }
};
} // namespace

// ---- dropdown filter ----

DropdownFilter::DropdownFilter(char16_t icon, QWidget* parent) : QFrame(parent), _icon(icon) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 2, 4, 2);
    layout->setSpacing(0);
    // Empty spacer that reserves room for the icon and "Label: ", which paintEvent draws into its
    // geometry; mouse events pass through it to the chip.
    _lead = new QWidget(this);
    _lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    _combo = new PageScrollCombo(this);
    _combo->setFrame(false);
    // The combo grows with its longest item, so the chip's width follows its choices.
    _combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _combo->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(_lead);
    layout->addWidget(_combo);
    setFixedHeight(38);
    // activated fires only on a user's pick, not on setCurrentIndex, and the chip emits the raw
    // choice rather than the menu text shown for it.
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < _choices.size()) Q_EMIT chosen(_choices[index]);
    });
    // The chip draws the focus ring around the whole drop-down (the frameless combo has none).
    _combo->installEventFilter(this);
}

bool DropdownFilter::eventFilter(QObject* watched, QEvent* event) {
    // Repaints the chip when the combo gains or loses focus, because paintEvent picks the border
    // from the combo's focus.
    if (watched == _combo && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QFrame::eventFilter(watched, event);
}

void DropdownFilter::setState(const QString& label, const QStringList& choices, const QString& current) {
    // A current value not among the choices is shown as kAll and leaves the chip unmarked.
    const QString shown = choices.contains(current) ? current : kAll;
    const bool marked = shown != kAll;
    if (label != _label) {
        _label = label;
        const QFontMetrics fm(AppFonts::body(9.5, QFont::Medium));
        // Lead width: 22 px for the icon slot, the label measured in the same font paintEvent
        // uses, and 2 px of slack; a new label also needs a repaint.
        _lead->setFixedWidth(22 + fm.horizontalAdvance(_label + QStringLiteral(": ")) + 2);
        update();
    }
    if (choices != _choices) {
        _choices = choices;
        // Blocks the combo's signals while it is cleared and refilled, so the rebuild reaches no
        // listener.
        const QSignalBlocker block(_combo);
        _combo->clear();
        for (const QString& c : choices) _combo->addItem(DashboardState::menuItemText(c));
    }
    // The index is -1 when neither the value nor kAll is among the choices, and
    // setCurrentIndex(-1) then leaves the combo with no current item.
    const int index = int(_choices.indexOf(shown));
    if (_combo->currentIndex() != index) {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(index);
    }
    // The mark only changes colours, so the chip repaints just when it flips.
    if (marked != _marked) {
        _marked = marked;
        update();
    }
}

QString DropdownFilter::shownValue() const {
    const int i = _combo->currentIndex();
    // Returns the raw choice at the combo's index, not its menu text, or an empty string when
    // nothing is selected.
    return i >= 0 && i < _choices.size() ? _choices[i] : QString();
}

void DropdownFilter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_combo->hasFocus()) {
        // Focus ring: 2 units in the primary colour, as the other focusable controls have.
        p.setPen(QPen(DesignTokens::primary, 2));
        p.setBrush(DesignTokens::surfaceRaised);
        // Inset by half the 2 px pen so the whole stroke stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    } else {
        p.setPen(QPen(_marked ? DesignTokens::primaryInk : DesignTokens::surfaceBorder, 1));
        p.setBrush(DesignTokens::surfaceRaised);
        // The 1 px border is inset by half a pixel so it falls on whole pixels; a set chip gets
        // the primary-ink border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    const QRect lead = _lead->geometry();
    // Icon in the first 18 px of the lead, then the label from 22 px on; both turn accent when the
    // chip is set.
    drawGlyph(p, _icon, QRectF(lead.left(), 0, 18, height()), _marked ? Ink::Accent : Ink::Muted, 16);
    p.setFont(AppFonts::body(9.5, QFont::Medium));
    p.setPen(AppTheme::ink(_marked ? Ink::Accent : Ink::Secondary));
    p.drawText(QRectF(lead.left() + 22, 0, lead.width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter,
               _label + QStringLiteral(": "));
}

// ---- filter toolbar ----

FilterToolbar::FilterToolbar(QWidget* parent) : RoundedPanel(DashboardCard::fill, DashboardCard::border, 12, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("dashboard_search_field"));
    _search->setPlaceholderText(QStringLiteral("Search files, addresses, clients, or metadata"));
    // The leading search glyph and trailing clear button are line-edit actions; their icons are
    // set in _setIcons.
    _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    _clearAction = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("clear_search_action"));
    _clearAction->setToolTip(QStringLiteral("Clear"));
    _clearAction->setVisible(false);
    // Clearing goes through textChanged, which hides the action again and emits an empty
    // searchEdited.
    connect(_clearAction, &QAction::triggered, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _clearAction->setVisible(!text.isEmpty());
        Q_EMIT searchEdited(text);
    });
    layout->addWidget(_search);

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8, 8);
    // Icon order fixes the filter indexes: 0 property, 1 client, 2 status, 3 confidence, as the
    // names, connections and setState below assume.
    const char16_t icons[] = {KitIcons::kLocationOn, KitIcons::kPerson, KitIcons::kCheckCircle, KitIcons::kSpeed};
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
    // The reset button is the last item of the wrapping row and stays hidden until setState finds
    // a filter active.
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
    _searchIcon->setIcon(KitIcons::icon(KitIcons::kSearch, Ink::Muted, 18));
    _clearAction->setIcon(KitIcons::icon(KitIcons::kClose, Ink::Muted, 16));
    _reset->setIcon(KitIcons::icon(KitIcons::kFilterAltOff, Ink::Error, 16));
    AppTheme::setInk(_reset, Ink::Error);
}

void FilterToolbar::setState(const DashboardState& s, const QStringList& propertyChoices,
                             const QStringList& clientChoices) {
    // Only a differing text is written back, so typing is not disturbed. The blocker keeps the
    // write from emitting searchEdited, which is why the clear action's visibility is set by hand
    // here.
    if (_search->text() != s._searchText) {
        const QSignalBlocker block(_search);
        _search->setText(s._searchText);
        _clearAction->setVisible(!s._searchText.isEmpty());
    }
    // Property and client labels and choices come from the state and the caller; status and
    // confidence use fixed labels and choice lists.
    _filters[0]->setState(s._primaryFieldLabel, propertyChoices, s._selectedProperty);
    _filters[1]->setState(s._secondaryFieldLabel, clientChoices, s._selectedClient);
    _filters[2]->setState(QStringLiteral("Status"), statusChoices(), s._selectedStatus);
    _filters[3]->setState(QStringLiteral("Confidence"), confidenceChoices(), s._selectedConfidence);
    _reset->setVisible(s.isFilterActive());
}
