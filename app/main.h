#pragma once

#include "theme/theme_mode.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QStackedLayout;

// Root of the user interface: owns the two routes and the app-wide theme.
class VellumarApp final : public QWidget {
    Q_OBJECT
public:
    using RouteFactory = std::function<QWidget*(VellumarApp*)>;

    explicit VellumarApp(QStringList arguments = {}, QWidget* parent = nullptr);
    ~VellumarApp() override;

    static constexpr const char* kTitle = "Vellumar AI (Autonomous Semantic File Agent)";

    const QStringList& arguments() const { return _arguments; }
    QString currentRoute() const { return _currentRoute; }
    QWidget* currentScreen() const { return _currentScreen; }

    // Replaces the shown route, like a navigator's pushReplacement.
    void replaceRoute(const QString& route);

    // Tests swap a route's screen for their own.
    void setRouteFactory(const QString& route, RouteFactory factory);

    // Runs before the window closes: tells the shown screen (exitRequested), then stops
    // the backend this app launched.
    void handleExitRequest();
    // True once the exit hook ran: nothing may launch a backend after it.
    bool isExiting() const { return _exitHandled; }

Q_SIGNALS:
    // The window is about to close: nothing may launch a backend from now on.
    void exitRequested();

private:
    void _onThemeModeChanged();

    QStringList _arguments;
    QStackedLayout* _stack = nullptr;
    QWidget* _currentScreen = nullptr;
    QString _currentRoute;
    std::map<QString, RouteFactory> _routes;
    bool _exitHandled = false;
};

// The entry routine: fonts from the app's own resources only, dark tokens before
// anything is drawn, then the root app.
std::unique_ptr<VellumarApp> vellumarMain(const QStringList& arguments);
