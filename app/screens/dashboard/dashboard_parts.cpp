/*
 * Building blocks shared by the Command Center's widgets: card colours, a square glyph button, the
 * beside-or-below row that holds a flowing button bar, an empty-state panel and a button with an
 * optional accent outline. Colours are fetched through functions at paint time, so a theme change
 * reaches widgets that already exist.
 */
#include "screens/dashboard/dashboard_parts.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"

#include <QPainter>
#include <QVBoxLayout>

// Functions rather than stored colours, so each call sees the current tokens.
QColor DashboardCard::fill() { return DesignTokens::surface; }
QColor DashboardCard::border() { return DesignTokens::surfaceBorder; }

IconButton* glyphButton(char16_t glyph, int pixelSize, Ink ink, const QString& tip, QWidget* parent) {
    auto* button = new IconButton(glyph, pixelSize, ink, parent);
    // Adds 8 px on each side of the glyph: a 20 px glyph gets a 36 × 36 button.
    button->setFixedSize(pixelSize + 16, pixelSize + 16);
    button->setTip(tip);
    return button;
}

SideOrBelowLayout* besideOrBelow(QWidget* parent, QWidget* lead, QWidget* bar, std::initializer_list<QWidget*> buttons,
                                 int gap) {
    // Height-for-width lets the bar grow taller when its buttons wrap onto more lines.
    auto* flow = new FlowLayout(bar, 8, 8);
    flow->setRightAligned(true);
    for (QWidget* button : buttons) flow->addWidget(button);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    bar->setSizePolicy(policy);
    auto* row = new SideOrBelowLayout(parent, lead, bar, gap, 12);
    // Beside the lead the buttons sit right-aligned; stacked under it they align left.
    // `invalidate` makes the flow re-lay them at once.
    row->setOnStacked([flow](bool stacked) {
        flow->setRightAligned(!stacked);
        flow->invalidate();
    });
    return row;
}

// ---- empty state ----

EmptyState::EmptyState(char16_t icon, const QString& title, const QString& body, bool framed, QWidget* parent)
    : RoundedPanel(
          framed ? DashboardCard::fill : [] { return DesignTokens::background; }, DashboardCard::border, 12, parent) {
    // A framed panel uses the card fill, otherwise the page background; the body line is added
    // only when non-empty.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto* glyph = new GlyphLabel(icon, 40, Ink::Muted, this);
    glyph->setFixedSize(48, 48);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* t = new ThemedText(title, AppFonts::heading(12, QFont::Medium), Ink::Primary, ThemedText::Mode::Elide, this);
    t->setAlignment(Qt::AlignCenter);
    layout->addWidget(t);
    if (!body.isEmpty()) {
        auto* b = new ThemedText(body, AppFonts::body(10), Ink::Secondary, ThemedText::Mode::Wrap, this);
        b->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(b);
    }
}

// ---- accent outline button ----

void AccentOutlineButton::setAccent(bool accent) {
    // Skips the repaint when nothing changes.
    if (_accent == accent) return;
    _accent = accent;
    update();
}

void AccentOutlineButton::paintEvent(QPaintEvent* event) {
    // The normal button is painted first, and the accent outline is drawn over it, inset half a
    // pixel and with the theme's outlined-button radius so it follows the button's own corners.
    QPushButton::paintEvent(event);
    if (!_accent) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::ink(Ink::Accent), 1));
    p.setBrush(Qt::NoBrush);
    const qreal radius = AppTheme::current().outlinedButton.radius;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
