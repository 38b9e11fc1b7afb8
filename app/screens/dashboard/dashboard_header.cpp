/*
 * Builds the top of the Command Center: a column with the title and subtitle, and a bar of four
 * buttons that `besideOrBelow` places beside the titles or under them when the width runs short.
 * Clicks on refresh and the assistant toggle are re-emitted as the header's own signals. The two
 * export buttons are not connected here and are reached through their accessors.
 * `setShowsAssistant` switches the toggle's text, icon and accent outline together.
 */
#include "screens/dashboard/dashboard_header.h"

#include "screens/dashboard/dashboard_parts.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/ui_kit.h"

#include <QVBoxLayout>

DashboardHeader::DashboardHeader(QWidget* parent) : QWidget(parent) {
    QWidget* header = this;
    setObjectName(QStringLiteral("dashboard_header"));
    auto* titleBox = new QWidget(header);
    auto* titles = new QVBoxLayout(titleBox);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    auto* title = new ThemedText(QStringLiteral("Command Center"), AppFonts::heading(22, QFont::Medium), Ink::Primary,
                                 ThemedText::Mode::Elide, titleBox);
    title->setObjectName(QStringLiteral("dashboard_title"));
    auto* subtitle = new ThemedText(QStringLiteral("Directory watcher, extracted metadata, and archive explorer"),
                                    AppFonts::body(10.5), Ink::Secondary, ThemedText::Mode::Wrap, titleBox);
    subtitle->setObjectName(QStringLiteral("dashboard_subtitle"));
    // The title stays whole; the subtitle wraps only where even the whole width is too narrow.
    title->setMinimumWidth(title->sizeHint().width());
    titles->addWidget(title);
    titles->addWidget(subtitle);

    auto* buttons = new QWidget(header);
    buttons->setObjectName(QStringLiteral("dashboard_header_buttons"));
    _assistantToggle = new AccentOutlineButton(buttons);
    _assistantToggle->setObjectName(QStringLiteral("assistant_toggle_button"));
    connect(_assistantToggle, &QPushButton::clicked, this, &DashboardHeader::assistantToggled);
    _exportCsvButton = new QPushButton(QStringLiteral("Export CSV"), buttons);
    _exportCsvButton->setObjectName(QStringLiteral("export_csv_button"));
    _exportSummaryButton = new QPushButton(QStringLiteral("Export Summary"), buttons);
    _exportSummaryButton->setObjectName(QStringLiteral("export_summary_button"));
    _refreshButton =
        glyphButton(KitIcons::kRefresh, 20, Ink::Secondary, QStringLiteral("Refresh Dashboard (F5)"), buttons);
    _refreshButton->setObjectName(QStringLiteral("refresh_dashboard_button"));
    connect(_refreshButton, &IconButton::clicked, this, &DashboardHeader::refreshRequested);
    // All four buttons go into the bar's flow layout, in this order, with a 16 px gap between the
    // titles and the bar.
    besideOrBelow(header, titleBox, buttons, {_assistantToggle, _exportCsvButton, _exportSummaryButton, _refreshButton},
                  16);
    // Both export icons use secondary ink at 18 px, matching the toggle's closed state.
    _exportCsvButton->setIcon(KitIcons::icon(KitIcons::kTableChart, Ink::Secondary, 18));
    _exportSummaryButton->setIcon(KitIcons::icon(KitIcons::kShare, Ink::Secondary, 18));
}

void DashboardHeader::setShowsAssistant(bool open) {
    // Open uses the close glyph in accent ink; closed uses the chat glyph in secondary ink.
    if (open) {
        _assistantToggle->setText(QStringLiteral("Close Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(KitIcons::kClose, Ink::Accent, 18));
    } else {
        _assistantToggle->setText(QStringLiteral("AI Assistant"));
        _assistantToggle->setIcon(KitIcons::icon(KitIcons::kChat, Ink::Secondary, 18));
    }
    // Also turns the accent outline on or off; `setAccent` repaints only when the value actually
    // changes.
    _assistantToggle->setAccent(open);
}
