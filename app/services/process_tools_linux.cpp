/*
 * Implements the process tools on Linux and other Unix systems by reading /proc directly and
 * sending signals. Liveness comes from the state letter in /proc/<pid>/stat. Ending a tree works
 * in stages: it builds a parent map from every /proc entry, walks it breadth-first from the root,
 * sends SIGTERM, and polls every 20 ms for up to 2 s. It then collects the survivors' tree again,
 * sends SIGKILL and waits up to 1 s more. Owner-only files rely on the mode QTemporaryFile gives
 * and on a single rename. Every call blocks the calling thread.
 */
#include "services/process_tools.h"

// Linux and other Unix systems; Windows has process_tools_win.cpp.
#if !defined(_WIN32)

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Time the tree gets after SIGTERM before its survivors are sent SIGKILL.
constexpr int kTermGraceMs = 2000;
// Time to wait after SIGKILL; whatever still runs after it is only logged.
constexpr int kKillGraceMs = 1000;
// Poll interval while waiting, so a 2000 ms grace period means at most about 100 rounds of /proc
// reads.
constexpr int kPollMs = 20;

// The two fields read after comm; the defaults are overwritten only when parsing succeeds.
struct ProcStat {
    char state = '?';
    qint64 ppid = -1;
};

// /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
bool readStat(qint64 pid, ProcStat* out) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = f.readAll();
    // The last ')' is used because comm can hold one: "42 (a) b) S 1 ..." gives close at the ')'
    // after b, then rest "S 1 ..." gives state 'S' and ppid 1.
    const int close = line.lastIndexOf(')');
    if (close < 0) return false;
    const QList<QByteArray> rest = line.mid(close + 1).trimmed().split(' ');
    // A truncated or empty remainder is treated as no such process.
    if (rest.size() < 2 || rest[0].isEmpty()) return false;
    out->state = rest[0].at(0);
    bool ok = false;
    out->ppid = rest[1].toLongLong(&ok);
    return ok;
}

// Parent of every process now visible in /proc.
QHash<qint64, qint64> parentMap() {
    QHash<qint64, qint64> parents;
    // Non-numeric entries such as "self" fail toLongLong below and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        ProcStat st;
        // A process that exits between listing and reading simply drops out of the map.
        if (readStat(pid, &st)) parents.insert(pid, st.ppid);
    }
    return parents;
}

// `roots` and all their descendants, parents before children.
QList<qint64> collectTree(const QList<qint64>& roots) {
    const QHash<qint64, qint64> parents = parentMap();
    QHash<qint64, QList<qint64>> children;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) children[it.value()].append(it.key());
    QList<qint64> tree;
    QSet<qint64> seen;
    for (qint64 root : roots) {
        // Roots absent from /proc are dropped, so an already-dead pid yields an empty tree; a
        // repeated root is added once.
        if (!parents.contains(root) || seen.contains(root)) continue;
        seen.insert(root);
        tree.append(root);
    }
    // The list grows while it is walked, which makes this breadth-first, so parents always precede
    // children; `seen` keeps a pid from being added twice.
    for (int i = 0; i < tree.size(); ++i) {
        for (qint64 child : children.value(tree[i])) {
            if (seen.contains(child)) continue;
            seen.insert(child);
            tree.append(child);
        }
    }
    return tree;
}

QList<qint64> survivors(const QList<qint64>& pids) {
    QList<qint64> alive;
    for (qint64 pid : pids)
        if (ProcessTools::isPidAlive(pid)) alive.append(pid);
    return alive;
}

// Checks once before sleeping, so an already-gone set returns at once; otherwise it narrows `pids`
// each poll and returns whatever is still alive when graceMs runs out.
QList<qint64> waitForExit(QList<qint64> pids, int graceMs) {
    QElapsedTimer clock;
    clock.start();
    pids = survivors(pids);
    while (!pids.isEmpty() && clock.elapsed() < graceMs) {
        QThread::msleep(kPollMs);
        pids = survivors(pids);
    }
    return pids;
}

void signalAll(const QList<qint64>& pids, int sig) {
    for (qint64 pid : pids) {
        // ESRCH means the process exited after the snapshot, which is not a failure; other errors,
        // such as EPERM, are logged.
        if (::kill(static_cast<pid_t>(pid), sig) != 0 && errno != ESRCH)
            qCDebug(lcBackend).noquote() << "Failed to signal backend process" << pid << ":" << std::strerror(errno);
    }
}

} // namespace

namespace ProcessTools {

bool isOwnedByCurrentUser(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a symlink fails S_ISREG even when its target belongs to the
    // user; a missing file also gives false.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

bool isPidAlive(qint64 pid) {
    if (pid <= 0) return false;
    ProcStat st;
    if (!readStat(pid, &st)) return false;
    // Only zombie 'Z' and dead 'X' count as gone; stopped or sleeping processes count as alive.
    return st.state != 'Z' && st.state != 'X';
}

void terminatePidTree(qint64 pid) {
    if (pid <= 0) return;
    // Snapshot the tree first: once a parent dies its children move to init and can no
    // longer be found through it.
    QList<qint64> tree = collectTree({pid});
    if (tree.isEmpty()) return;
    signalAll(tree, SIGTERM);
    QList<qint64> left = waitForExit(tree, kTermGraceMs);
    if (left.isEmpty()) return;
    // Whatever ignored the polite request, plus anything it forked meanwhile, is killed.
    left = collectTree(left);
    signalAll(left, SIGKILL);
    left = waitForExit(left, kKillGraceMs);
    if (!left.isEmpty()) {
        QStringList ids;
        for (qint64 p : left) ids << QString::number(p);
        qCDebug(lcBackend).noquote() << QStringLiteral(
                                            "Failed to terminate backend process tree (%1): still running %2")
                                            .arg(pid)
                                            .arg(ids.join(QLatin1Char(',')));
    }
}

bool replaceWithOwnerOnlyFile(const QString& from, const QString& to, QString* error) {
    // QTemporaryFile created `from` with mode 0600 already.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QString sidecarFileName() { return QStringLiteral("vellumar_backend"); }

QString dataFolderName() { return QStringLiteral("vellumar"); }

QString venvPython(const QString& backendDir) { return QDir(backendDir).filePath(QStringLiteral("venv/bin/python")); }

QString venvUvicorn(const QString& backendDir) { return QDir(backendDir).filePath(QStringLiteral("venv/bin/uvicorn")); }

} // namespace ProcessTools

#endif // !_WIN32
