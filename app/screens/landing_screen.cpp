/*
 * Sets up the route "/" screen, which for now only shows the product name centred in a vertical
 * layout.
 */
#include "screens/landing_screen.h"

#include <QLabel>
#include <QVBoxLayout>

LandingScreen::LandingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("landing_screen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Vellumar AI"), this), 0, Qt::AlignCenter);
}
