// A file manager stand-in for desktop drag-and-drop runs under Xvfb:
//   drag_source FILE...        a window titled "drag_source"; pressing the mouse in it starts a
//                              drag of the files (as file URLs), as dragging them out of a
//                              file manager does. Prints "drop: <action>" when a drag ends.
//   drag_source --grab OUT.png saves a picture of the whole screen and exits.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <cstdio>

namespace {
class Source final : public QLabel {
public:
    explicit Source(QList<QUrl> urls) : _urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag_source"));
        QStringList names;
        for (const QUrl& u : _urls) names << u.fileName();
        setText(names.join(QLatin1Char('\n')));
        setAlignment(Qt::AlignCenter);
        resize(260, 160);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData();
        mime->setUrls(_urls);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drop: %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> _urls;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--grab"))
        return QGuiApplication::primaryScreen()->grabWindow(0).save(args[2]) ? 0 : 1;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: drag_source FILE... | drag_source --grab OUT.png\n");
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 1; i < args.size(); ++i) urls << QUrl::fromLocalFile(QFileInfo(args[i]).absoluteFilePath());
    Source source(urls);
    source.move(20, 20);
    source.show();
    return app.exec();
}
