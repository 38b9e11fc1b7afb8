#include "main.h"

#include "main_shell.h"
#include "screens/landing_screen.h"
#include "services/backend_service.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/vellumar_mark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QStackedLayout>

VellumarApp::VellumarApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), _arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("vellumar_app"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    _routes[QStringLiteral("/")] = [](VellumarApp*) -> QWidget* {
        return new LandingScreen(nullptr, {}, /*bootAfterFirstFrame=*/true);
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

void VellumarApp::setRouteFactory(const QString& route, RouteFactory factory) {
    _routes[route] = std::move(factory);
}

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

VellumarApp* VellumarApp::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* app = qobject_cast<VellumarApp*>(const_cast<QWidget*>(p))) return app;
    }
    return nullptr;
}

void VellumarApp::handleExitRequest() {
    if (_exitHandled) return;
    _exitHandled = true;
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
