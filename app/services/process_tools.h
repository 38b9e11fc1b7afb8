#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// Platform layer of the backend supervisor: process liveness, ending a whole process
// tree, owner-only files and the names of the backend programs. Windows uses tasklist /
// taskkill; Linux reads /proc and sends signals. Everything here is synchronous.
// Diagnostic console of the backend supervisor ("vellumar.backend").
Q_DECLARE_LOGGING_CATEGORY(lcBackend)

namespace ProcessTools {

// True while `pid` names a running process (a zombie counts as gone). False for pid <= 0.
bool isPidAlive(qint64 pid);

// Ends `pid` and every process below it, forcefully where needed, and returns once
// they are gone or the grace period has run out. Nothing for pid <= 0. Failures are
// written to the diagnostic console only.
void terminatePidTree(qint64 pid);

// True when the file was written by the current user. The runtime state file lives in a
// shared temp folder on Linux and names processes to end: one planted by someone else is
// not trusted. (Per-user temp folder on Windows.)
bool isOwnedByCurrentUser(const QString& path);

// Replaces `path` with `data`, readable and writable by the current user only.
// Returns false with `error` set on failure.
bool writeOwnerOnlyFile(const QString& path, const QByteArray& data, QString* error);

// The platform's part of writeOwnerOnlyFile: leaves the freshly written file `from` to the
// current user alone and moves it over `to`, replacing the entry itself (a link planted at
// `to` is never followed). Returns false with `error` set on failure.
bool replaceWithOwnerOnlyFile(const QString& from, const QString& to, QString* error);

// File name of the packaged backend next to the app ("vellumar_backend[.exe]").
QString sidecarFileName();

// Name of the product's folder inside the per-user data folder ("vellumar" under the XDG
// data home, "Vellumar AI" under local app data).
QString dataFolderName();

// The interpreter and the uvicorn launcher inside a backend folder's virtual environment.
QString venvPython(const QString& backendDir);
QString venvUvicorn(const QString& backendDir);

} // namespace ProcessTools
