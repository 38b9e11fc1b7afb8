#include "main.h"
#include "first_frame.h"
#include "host_window.h"
#include "platform_console.h"
#include "quit_signals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// A platform that cannot open a window aborts inside the toolkit; the program's
// contract is exit code 1 when the window cannot be created.
void windowSystemFailureExits(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vellumar_ui: the window could not be created: %s\n", qPrintable(message));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Windows: console attach (or a new console under a debugger), then COM (apartment-threaded).
    attachPlatformConsole();

    previousHandler = qInstallMessageHandler(windowSystemFailureExits);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ai.vellumar.Vellumar"));

    // Everything after the program path goes to the app unchanged; QString holds
    // the UTF-8 / UTF-16 command line losslessly. No arguments: an empty list.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    std::unique_ptr<VellumarApp> root = vellumarMain(arguments);
    if (!root) {
        std::fprintf(stderr, "vellumar_ui: the user interface could not be created\n");
        releasePlatformConsole();
        return EXIT_FAILURE;
    }

    HostWindow window(std::move(root));
    // Logical pixels: the toolkit scales origin and size by the monitor's DPI
    // (150 %: (15, 15), 1920 x 1080 physical).
    window.move(10, 10);
    window.resize(1280, 720);
    // Create the native window and lay out the content before revealing it, so
    // the first frame shown is a finished one.
    window.winId();
    if (!window.windowHandle()) {
        std::fprintf(stderr, "vellumar_ui: the window could not be created\n");
        releasePlatformConsole();
        return EXIT_FAILURE;
    }
    window.ensurePolished();
    reportFirstFrame(&window, sinceStart);
    closeWindowOnQuitSignals(&window);
    window.show();

    const int rc = QApplication::exec();
    releasePlatformConsole();
    return rc == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
