#include "widgets/dialog_seam.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

#include "widgets/ui_kit.h"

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
QString first(const QStringList& list) { return list.isEmpty() ? QString() : list.first(); }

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

// `path` with "." + `suffix` added when its file name has no extension at all.
QString withDefaultSuffix(const QString& path, const QString& suffix) {
    if (suffix.isEmpty() || path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
    return path + QLatin1Char('.') + suffix;
}

// Asks whether the existing file at `path` may be replaced; the safe answer has the focus.
bool confirmReplace(QWidget* parent, const QString& path) {
    const QFileInfo info(path);
    KitDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("replace_file_dialog"));
    dialog.setWindowTitle(QStringLiteral("Replace File?"));
    auto* title = new QLabel(QStringLiteral("Replace File?"), &dialog);
    AppTheme::setTextRole(title, TextRole::TitleLarge);
    auto* replace = new QPushButton(QStringLiteral("Replace"), &dialog);
    replace->setObjectName(QStringLiteral("replace_file_confirm"));
    AppTheme::setButtonKind(replace, ButtonKind::Filled);
    dialog.layOutConfirmation(title,
                              QStringLiteral("\"") + info.fileName() + QStringLiteral("\" already exists in ") +
                                  QDir::toNativeSeparators(info.absolutePath()) +
                                  QStringLiteral(". Replacing it overwrites its contents."),
                              replace, QStringLiteral("replace_file_text"), QStringLiteral("replace_file_cancel"));
    return DialogSeam::execDialog(&dialog) == QDialog::Accepted;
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
                                    const QString& filter, const QString& defaultSuffix) {
    QString suggested = suggestedPath;
    for (;;) {
        QString picked;
        if (fileHandler()) {
            picked = first(fileHandler()({FileKind::SaveFile, caption, suggested, filter}));
        } else {
            // Qt's own dialog adds the suffix before it asks about replacing a file; some
            // native pickers ignore it, which the check below covers.
            QFileDialog dialog(parent, caption, suggested, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(defaultSuffix);
            if (dialog.exec() == QDialog::Accepted) picked = first(dialog.selectedFiles());
        }
        const QString path = withDefaultSuffix(picked, defaultSuffix);
        // The picker asked about replacing the name it returned, not about the one with the
        // suffix added here.
        if (path == picked || !QFileInfo::exists(path) || confirmReplace(parent, path)) return path;
        suggested = path;
    }
}

QString DialogSeam::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory) {
    if (fileHandler()) return first(fileHandler()({FileKind::Folder, caption, directory, {}}));
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

void DialogSeam::setDialogHandler(std::function<int(QDialog*)> handler) { dialogHandler() = std::move(handler); }

void DialogSeam::setFilePickerHandler(std::function<QStringList(const FileRequest&)> handler) {
    fileHandler() = std::move(handler);
}

void DialogSeam::reset() {
    dialogHandler() = nullptr;
    fileHandler() = nullptr;
}
