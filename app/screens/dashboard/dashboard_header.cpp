#include "screens/dashboard/dashboard_header.h"

#include "screens/dashboard/dashboard_paint.h"
#include "screens/dashboard/dashboard_parts.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/flow_layout.h"
#include "widgets/ui_kit.h"

#include <QVBoxLayout>

using namespace DashboardPaint;

DashboardHeader::DashboardHeader(QWidget* parent) : QWidget(parent) {
    QWidget* header = this;
    setObjectName(QStringLiteral("dashboard_header"));
    auto* titleBox = new QWidget(header);
    auto* titles = new QVBoxLayout(titleBox);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    auto* title = new TokenText(Ink::Primary, AppFonts::heading(22, QFont::Medium), titleBox);
    title->setObjectName(QStringLiteral("dashboard_title"));
    title->setText(QStringLiteral("Command Center"));
    auto* subtitle = new TokenText(Ink::Secondary, AppFonts::body(10.5), titleBox, true);
    subtitle->setObjectName(QStringLiteral("dashboard_subtitle"));
    subtitle->setText(QStringLiteral("Directory watcher, extracted metadata, and archive explorer"));
    // The title stays whole; the subtitle wraps only where even the whole width is too narrow.
    title->setMinimumWidth(title->sizeHint().width());
    titles->addWidget(title);
    titles->addWidget(subtitle);

    auto* buttons = new QWidget(header);
    buttons->setObjectName(QStringLiteral("dashboard_header_buttons"));
    auto* flow = new FlowLayout(buttons, 8, 8);
    flow->setRightAligned(true);
    _assistantToggle = new AccentOutlineButton(buttons);
    _assistantToggle->setObjectName(QStringLiteral("assistant_toggle_button"));
    connect(_assistantToggle, &QPushButton::clicked, this, &DashboardHeader::assistantToggled);
    _exportCsvButton = new QPushButton(QStringLiteral("Export CSV"), buttons);
    _exportCsvButton->setObjectName(QStringLiteral("export_csv_button"));
    _exportSummaryButton = new QPushButton(QStringLiteral("Export Summary"), buttons);
    _exportSummaryButton->setObjectName(QStringLiteral("export_summary_button"));
    _refreshButton = new GlyphButton(Icon::kRefresh, 20, buttons);
    _refreshButton->setObjectName(QStringLiteral("refresh_dashboard_button"));
    _refreshButton->setToolTip(QStringLiteral("Refresh Dashboard (F5)"));
    connect(_refreshButton, &GlyphButton::clicked, this, &DashboardHeader::refreshRequested);
    for (QWidget* w : {static_cast<QWidget*>(_assistantToggle), static_cast<QWidget*>(_exportCsvButton),
                       static_cast<QWidget*>(_exportSummaryButton), static_cast<QWidget*>(_refreshButton)})
        flow->addWidget(w);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    buttons->setSizePolicy(policy);
    // Beside the titles while both fit whole, else in one line under them (wrapping only
    // where even that line is too narrow).
    auto* row = new SideOrBelowLayout(header, titleBox, buttons, 16, 12);
    row->setOnStacked([flow](bool stacked) {
        flow->setRightAligned(!stacked);
        flow->invalidate();
    });
    _exportCsvButton->setIcon(KitIcons::icon(Icon::kTable, Ink::Secondary, 18));
    _exportSummaryButton->setIcon(KitIcons::icon(Icon::kShare, Ink::Secondary, 18));
}

void DashboardHeader::setShowsAssistant(bool open) {
    if (open) {
        _assistantToggle->setText(QStringLiteral("Close Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(Icon::kClose, Ink::Accent, 18));
    } else {
        _assistantToggle->setText(QStringLiteral("AI Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(Icon::kChat, Ink::Secondary, 18));
    }
    _assistantToggle->setAccent(open);
}
