#include "widgets/dialog_seam.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLayout>
#include <QScreen>

#include <algorithm>

namespace {
std::function<int(QDialog*)>& dialogHandler() {
    static std::function<int(QDialog*)> h;
    return h;
}
std::function<QStringList(const DialogSeam::FileRequest&)>& fileHandler() {
    static std::function<QStringList(const DialogSeam::FileRequest&)> h;
    return h;
}
QString first(const QStringList& list) {
    return list.isEmpty() ? QString() : list.first();
}

// A dialog whose content makes it grow after it is shown (the wizard once its checks
// answer) grows from its top edge and would hang out of the main window: placed again
// whenever a resize leaves it sticking out. One the user sized within the window stays.
class KeepInsideHost final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize || _placing) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isVisible() || DialogSeam::hostArea(dialog).contains(dialog->geometry())) return false;
        _placing = true;
        DialogSeam::placeDialog(dialog);
        _placing = false;
        return false;
    }

private:
    bool _placing = false;
};

KeepInsideHost* keepInsideHost() {
    static auto* filter = new KeepInsideHost(qApp);
    return filter;
}
} // namespace

QRect DialogSeam::hostArea(const QWidget* dialog) {
    const QWidget* host = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
    if (host && host != dialog && host->isVisible()) return host->geometry();
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void DialogSeam::placeDialog(QDialog* dialog) {
    const QRect area = hostArea(dialog);
    // A small margin inside the main window, so its edges stay visible around the dialog.
    const QSize room = (area.size() - QSize(16, 16)).expandedTo(QSize(200, 150));
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout()) layout->activate();
    QSize size = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    if (QLayout* layout = dialog->layout(); layout && layout->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout->totalHeightForWidth(size.width())));
    size = size.boundedTo(room).expandedTo(dialog->minimumSize()).boundedTo(dialog->maximumSize());
    // The dialog itself is centred. move() would put the window frame's corner there, so
    // once the window manager adds its frame the dialog sat off centre by the frame's
    // width and title bar.
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(area.center());
    dialog->setGeometry(placed);
}

int DialogSeam::execDialog(QDialog* dialog) {
    // Centred on the main window and inside it, before anyone sees it: left alone, the
    // window manager may put it anywhere.
    placeDialog(dialog);
    dialog->installEventFilter(keepInsideHost());
    if (dialogHandler()) return dialogHandler()(dialog);
    return dialog->exec();
}

QStringList DialogSeam::getOpenFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                         const QString& filter) {
    if (fileHandler()) return fileHandler()({FileKind::OpenFiles, caption, directory, filter});
    return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

QString DialogSeam::getSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                                    const QString& filter) {
    if (fileHandler()) return first(fileHandler()({FileKind::SaveFile, caption, suggestedPath, filter}));
    return QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
}

QString DialogSeam::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory) {
    if (fileHandler()) return first(fileHandler()({FileKind::Folder, caption, directory, {}}));
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

void DialogSeam::setDialogHandler(std::function<int(QDialog*)> handler) {
    dialogHandler() = std::move(handler);
}

void DialogSeam::setFilePickerHandler(std::function<QStringList(const FileRequest&)> handler) {
    fileHandler() = std::move(handler);
}

void DialogSeam::reset() {
    dialogHandler() = nullptr;
    fileHandler() = nullptr;
}
