#include "services/process_tools.h"

#include <QTemporaryFile>

namespace ProcessTools {

bool writeOwnerOnlyFile(const QString& path, const QByteArray& data, QString* error) {
    // QTemporaryFile creates a new file (never an existing one) beside `path`; the
    // platform's part then makes it the user's alone and puts it in place.
    QTemporaryFile tmp(path + QStringLiteral(".XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open() || tmp.write(data) != data.size() || !tmp.flush()) {
        if (error) *error = tmp.errorString();
        return false;
    }
    tmp.close();
    if (!replaceWithOwnerOnlyFile(tmp.fileName(), path, error)) return false;
    tmp.setAutoRemove(false);
    return true;
}

} // namespace ProcessTools
