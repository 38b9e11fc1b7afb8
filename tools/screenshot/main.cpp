#include "views.h"

#include "main.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {
int usage() {
    std::fprintf(stderr, "usage: vellumar_screenshot VIEW OUT.png [light|dark]\n"
                         "       vellumar_screenshot --list\n");
    return 2;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--list")) {
        for (const ScreenshotView& v : screenshotViews())
            std::printf("%-32s %s\n", v.name, v.description);
        return 0;
    }
    if (args.size() < 2 || args.size() > 3) return usage();
    const QString mode = args.value(2, QStringLiteral("dark"));
    if (mode != QLatin1String("dark") && mode != QLatin1String("light")) return usage();

    const ScreenshotView* view = nullptr;
    for (const ScreenshotView& v : screenshotViews()) {
        if (args[0] == QLatin1String(v.name)) view = &v;
    }
    if (!view) {
        std::fprintf(stderr, "vellumar_screenshot: no view named \"%s\" (see --list)\n", qPrintable(args[0]));
        return 2;
    }

    AppFonts::load();
    const ThemeMode themeMode = mode == QLatin1String("light") ? ThemeMode::Light : ThemeMode::Dark;
    DesignTokens::applyMode(themeMode);
    themeModeNotifier().set(themeMode);
    AppTheme::install(themeMode);

    std::unique_ptr<QWidget> widget(view->create());
    widget->resize(view->size);
    widget->show();
    widget->activateWindow();
    settle(view->settleMs);
    const QPixmap shot = widget->grab();
    if (!shot.save(args[1])) {
        std::fprintf(stderr, "vellumar_screenshot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("%s (%s, %dx%d) -> %s\n", view->name, qPrintable(mode), shot.width(), shot.height(),
                qPrintable(args[1]));
    return 0;
}
