#include "utils/file_saver_io.h"

#include <QDir>
#include <QSaveFile>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw FileSaveError(
        QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason).toStdString());
}

} // namespace

QCoro::Task<bool> saveBytesToFile(QString path, QByteArray bytes) {
    // An export is a few megabytes at most: written in one go on the calling thread.
    QSaveFile file(path);
    // Never fall back to writing over the target in place: that could leave it half written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) fail(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    if (!file.commit()) fail(path, file.errorString());
    co_return true;
}
