#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <stdexcept>

// A file that could not be written; `what()` says which and why.
class FileSaveError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` to the file at `path`, creating it or replacing its contents, and
// yields true when they are on disk. The bytes go to a temporary file beside the target
// first, which then takes the target's place, so a failed write (no permission, full
// disk, file locked) leaves an existing file as it was. A failure is thrown as
// FileSaveError ("Cannot write <path>: <reason>").
QCoro::Task<bool> saveBytesToFile(QString path, QByteArray bytes);
