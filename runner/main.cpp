#include "host_window.h"
#include "main.h"
#include "platform_console.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    attachPlatformConsole();
    QApplication application(argc, argv);

    // Everything after the program path goes to the app unchanged, as UTF-8.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    std::unique_ptr<VellumarApp> root = vellumarMain(arguments);
    if (!root) {
        std::fprintf(stderr, "vellumar_ui: the user interface could not be created\n");
        releasePlatformConsole();
        return EXIT_FAILURE;
    }

    HostWindow window(std::move(root));
    // Logical pixels: Qt scales origin and size by the monitor's DPI.
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    if (!window.windowHandle()) {
        std::fprintf(stderr, "vellumar_ui: the window could not be created\n");
        releasePlatformConsole();
        return EXIT_FAILURE;
    }

    const int rc = QApplication::exec();
    releasePlatformConsole();
    return rc == 0 ? 0 : EXIT_FAILURE;
}
