// The yardsticks of the start-up benchmark, started the same way as vellumar_ui and
// reporting their first frame the same way, in a window of the same size:
// - vellumar_bare_window: a bare Qt Widgets window that draws no text at all;
// - vellumar_text_window (VELLUMAR_TEXT_WINDOW): the same window with the program's
//   fonts registered as the app registers them and a dozen lines of text in the
//   faces and sizes of the landing card, and nothing else of the app. It shows what
//   drawing text alone costs over the bare window.
#include "first_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#ifdef VELLUMAR_TEXT_WINDOW
#include "theme/fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

void addText(QWidget* window) {
    AppFonts::load();
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(400, 120, 400, 120);
    const auto add = [&](const QString& text, const QFont& font) {
        auto* label = new QLabel(text, window);
        label->setFont(font);
        column->addWidget(label);
    };
    add(QStringLiteral("Vellumar AI"), AppFonts::heading(18, QFont::Medium));
    add(QStringLiteral("Starting the local engine..."), AppFonts::body(13));
    const char* names[] = {"Engine", "Database", "Language model", "Inbox watcher"};
    for (const char* name : names) {
        add(QString::fromLatin1(name), AppFonts::body(14, QFont::Medium));
        add(QStringLiteral("C++ service · 127.0.0.1"), AppFonts::mono(11));
        add(QStringLiteral("Waiting for the engine"), AppFonts::body(12));
    }
    add(QStringLiteral("\ue86c \ue5cf \ue8b8"), AppFonts::icons(18));
}

} // namespace
#endif

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
#ifdef VELLUMAR_TEXT_WINDOW
    addText(&window);
#endif
    window.move(10, 10);
    window.resize(1280, 720);
    window.winId();
    window.ensurePolished();
    reportFirstFrame(&window, sinceStart);
    window.show();
    return QApplication::exec();
}
