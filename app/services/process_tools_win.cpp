/*
 * Implements the process tools on Windows with the system tools tasklist and taskkill, which run
 * without a console window, and with the Win32 security API. Liveness searches tasklist's filtered
 * output for the pid as a whole number. Ending a tree is handed entirely to taskkill with /T /F,
 * and the call waits for that tool to finish. Replacing a file first gives the temporary file a
 * protected DACL that grants full access to the current user's SID alone, then moves it over the
 * target with MoveFileEx. Every function blocks until the child tool or system call returns.
 */
#include "services/process_tools.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <windows.h>
#include <aclapi.h>

#include <memory>

namespace {

// Runs a system tool without flashing a console window.
void hideConsole(QProcess& process) {
    // The modifier applies to the next start of this QProcess, so it must be set before start() is
    // called.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

// Leaves only the current user's full access on `path`, inheriting nothing.
bool restrictToOwner(const QString& path, QString* error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (error) *error = QStringLiteral("OpenProcessToken failed (%1)").arg(GetLastError());
        return false;
    }
    DWORD size = 0;
    // This first call passes no buffer and only asks for the required size, so its result is not
    // checked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    const bool gotUser = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    // The handle is closed before the result is checked, so both paths release it.
    CloseHandle(token);
    if (!gotUser) {
        if (error) *error = QStringLiteral("GetTokenInformation failed (%1)").arg(GetLastError());
        return false;
    }
    // The SID points into `buffer`, which lives until the function returns and therefore covers
    // SetEntriesInAclW.
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;

    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    // With no old ACL passed to SetEntriesInAclW, the new ACL holds only this one entry for the
    // user.
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
    PACL acl = nullptr;
    DWORD rc = SetEntriesInAclW(1, &access, nullptr, &acl);
    if (rc != ERROR_SUCCESS) {
        if (error) *error = QStringLiteral("SetEntriesInAcl failed (%1)").arg(rc);
        return false;
    }
    std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // PROTECTED_DACL stops entries being inherited from the parent folder; owner and group are
    // passed as null and stay unchanged.
    rc = SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                               nullptr);
    // The ACL allocated by SetEntriesInAclW is freed whether or not it was applied.
    LocalFree(acl);
    if (rc != ERROR_SUCCESS) {
        if (error) *error = QStringLiteral("SetNamedSecurityInfo failed (%1)").arg(rc);
        return false;
    }
    return true;
}

} // namespace

namespace ProcessTools {

// The temp folder is the user's own on Windows.
bool isOwnedByCurrentUser(const QString&) { return true; }

bool isPidAlive(qint64 pid) {
    if (pid <= 0) return false;
    QProcess tasklist;
    hideConsole(tasklist);
    tasklist.start(QStringLiteral("tasklist"),
                   {QStringLiteral("/FI"), QStringLiteral("PID eq %1").arg(pid), QStringLiteral("/NH")});
    if (!tasklist.waitForStarted() || !tasklist.waitForFinished()) return false;
    // A crash or a nonzero exit of tasklist is reported as not alive.
    if (tasklist.exitStatus() != QProcess::NormalExit || tasklist.exitCode() != 0) return false;
    // tasklist writes in the system code page, so its output is decoded with it rather than with
    // UTF-8.
    QStringDecoder decode(QStringDecoder::System);
    const QString output = decode(tasklist.readAllStandardOutput());
    // The lookarounds keep pid 12 from matching inside 123 or 512; output without the number as a
    // whole token gives false.
    const QRegularExpression exact(QStringLiteral("(?<!\\d)%1(?!\\d)").arg(pid));
    return exact.match(output).hasMatch();
}

void terminatePidTree(qint64 pid) {
    if (pid <= 0) return;
    QProcess taskkill;
    hideConsole(taskkill);
    // /T includes child processes and /F forces termination.
    taskkill.start(QStringLiteral("taskkill"),
                   {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
    // The exit code is ignored: the process may already be gone.
    if (!taskkill.waitForStarted() || !taskkill.waitForFinished()) {
        qCDebug(lcBackend).noquote()
            << QStringLiteral("Failed to terminate backend process tree (%1): %2").arg(pid).arg(taskkill.errorString());
    }
}

bool replaceWithOwnerOnlyFile(const QString& from, const QString& to, QString* error) {
    // Rights are narrowed before the move, so the file never appears at `to` with inherited
    // rights.
    if (!restrictToOwner(from, error)) return false;
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // Without MOVEFILE_REPLACE_EXISTING the move fails whenever `to` already exists.
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        if (error) *error = QStringLiteral("MoveFileEx failed (%1)").arg(GetLastError());
        return false;
    }
    return true;
}

QString sidecarFileName() { return QStringLiteral("vellumar_backend.exe"); }

QString dataFolderName() { return QStringLiteral("Vellumar AI"); }

QString venvPython(const QString& backendDir) {
    // Windows virtual environments keep executables in Scripts; the path is returned with
    // backslashes.
    return QDir::toNativeSeparators(QDir(backendDir).filePath(QStringLiteral("venv/Scripts/python.exe")));
}

QString venvUvicorn(const QString& backendDir) {
    return QDir::toNativeSeparators(QDir(backendDir).filePath(QStringLiteral("venv/Scripts/uvicorn.exe")));
}

} // namespace ProcessTools
