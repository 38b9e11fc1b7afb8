#include "main.h"

#include "screens/landing/landing_screen.h"
#include "services/backend_service.h"
#include "shell/main_shell.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/vellumar_mark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QStackedLayout>

VellumarApp::VellumarApp(QStringList arguments, QWidget* parent) : QWidget(parent), _arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("vellumar_app"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    // The landing screen only signals; the app does the routing and tells it of the exit.
    _routes[QStringLiteral("/")] = [](VellumarApp* app) -> QWidget* {
        auto* landing = new LandingScreen(nullptr, {}, /*bootAfterFirstFrame=*/true);
        connect(landing, &LandingScreen::launchRequested, app, [app] { app->replaceRoute(QStringLiteral("/app")); });
        connect(app, &VellumarApp::exitRequested, landing, &LandingScreen::abandonBoot);
        return landing;
    };
    _routes[QStringLiteral("/app")] = [](VellumarApp*) -> QWidget* { return new MainShell(); };

    AppTheme::install(themeModeNotifier().value());
    connect(&themeModeNotifier(), &ObservableBase::changed, this, &VellumarApp::_onThemeModeChanged);

    replaceRoute(QStringLiteral("/"));
}

VellumarApp::~VellumarApp() {
    handleExitRequest();
    // Once more on destruction; a second stop finds nothing left to end.
    BackendService::instance().stopServer();
}

void VellumarApp::setRouteFactory(const QString& route, RouteFactory factory) { _routes[route] = std::move(factory); }

void VellumarApp::replaceRoute(const QString& route) {
    auto it = _routes.find(route);
    if (it == _routes.end()) return;
    QWidget* next = it->second(this);
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    if (_currentScreen) {
        _stack->removeWidget(_currentScreen);
        _currentScreen->deleteLater();
    }
    _currentScreen = next;
    _currentRoute = route;
}

void VellumarApp::handleExitRequest() {
    if (_exitHandled) return;
    _exitHandled = true;
    Q_EMIT exitRequested();
    // Synchronous: the backend tree this app launched is gone before the window closes,
    // also while a start is still in progress. An adopted backend keeps running.
    BackendService::instance().stopServer();
}

void VellumarApp::_onThemeModeChanged() { AppTheme::animateTo(window(), themeModeNotifier().value()); }

std::unique_ptr<VellumarApp> vellumarMain(const QStringList& arguments) {
    AppFonts::load();
    DesignTokens::applyMode(ThemeMode::Dark);
    QApplication::setWindowIcon(VellumarMark::windowIcon());
    return std::make_unique<VellumarApp>(arguments);
}
