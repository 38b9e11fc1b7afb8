#include "widgets/dialog_seam.h"

#include <QDialog>
#include <QFileDialog>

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
} // namespace

int DialogSeam::execDialog(QDialog* dialog) {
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
