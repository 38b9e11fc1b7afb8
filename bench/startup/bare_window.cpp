// The yardstick of the start-up benchmark: a bare Qt Widgets window of the size
// vellumar_ui opens, started the same way and reporting its first frame the same way.
#include "first_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.winId();
    window.ensurePolished();
    reportFirstFrame(&window, sinceStart);
    window.show();
    return QApplication::exec();
}
