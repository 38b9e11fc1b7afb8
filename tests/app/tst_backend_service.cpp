/*
 * Tests for BackendService. A FakeBackend HTTP server answers the health, schema and token probes,
 * and the fake_sidecar program is copied into the program folder to act as the launched backend.
 * Every test talks to the one shared service instance, so the order matters: init gives each test
 * a fresh BackendTestEnv on a free loopback port and clears the environment, and cleanup stops the
 * service, kills helper processes and drops the env. Most tests call startServer through start(),
 * then check the log lines and ready calls, the shared AppConstants values, the runtime state file
 * and which process ids are still alive.
 */
#include "backend_test_env.h"
#include "fake_backend.h"
#include "task_wait.h"

#include "main.h"
#include "services/backend_service.h"
#include "services/process_tools.h"
#include "utils/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {
const QString kBooting = QStringLiteral("Booting local AI server...");
const QString kPortOccupied =
    QStringLiteral("Port 8000 is already occupied by another application. Free port 8000 and click Retry.");
const QString kAuthRejected = QStringLiteral(
    "A running backend on port 8000 rejected authentication (HTTP 401). Stop the existing uvicorn process or match "
    "VELLUMAR_API_TOKEN, then click Retry.");
const QString kNotFound = QStringLiteral("Could not locate vellumar_backend or server.py in the workspace.");
const QString kTimedOut = QStringLiteral("Timed out waiting for local backend on port 8000.");

// The fake backend binary. installSidecar copies it to where the service looks for a sidecar, and
// spawnHelper runs it in place.
const QString kFakeSidecar = QStringLiteral(VELLUMAR_TEST_BIN_DIR "/fake_sidecar");
// Written as VELLUMAR_PARENT_PID for helpers, and as %OWN% in planted state files, so the service
// sees its own process as the parent.
const qint64 kOwnPid = QCoreApplication::applicationPid();

// Every variable a test may set. They are unset both before and after each test so one test's
// settings never reach the next test's sidecar.
const char* const kEnvVars[] = {"VELLUMAR_API_TOKEN",         "VELLUMAR_BACKEND_DIR",     "VELLUMAR_DATA_DIR",
                                "FAKE_SIDECAR_PORT",          "FAKE_SIDECAR_NO_HTTP",     "FAKE_SIDECAR_OUTPUT",
                                "FAKE_SIDECAR_STDERR",        "FAKE_SIDECAR_READY",       "FAKE_SIDECAR_EXIT_CODE",
                                "FAKE_SIDECAR_EXIT_AFTER_MS", "FAKE_SIDECAR_IGNORE_TERM", "FAKE_SIDECAR_CHILD",
                                "FAKE_SIDECAR_INFO",          "FAKE_SIDECAR_SERVICE"};

// What one startServer call reported: each log line in order, and how often the ready callback
// ran.
struct RunRecord {
    QStringList logs;
    int readyCalls = 0;
};

// Returns a null json if the file can't be opened. Because allow_exceptions is false, bad JSON
// gives a discarded value instead of throwing.
json readJsonFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return json();
    const QByteArray bytes = f.readAll();
    return json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// An empty array stands for an unreadable or missing file.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first. A failed QVERIFY here returns from this helper only, but
// the test is still marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Adds only the keys that were given, in the order parent_pid, server_pid, token, because
// ordered_json keeps insertion order. For example, (10, 20, "t") dumps as
// {"parent_pid":10,"server_pid":20,"token":"t"}.
QString stateJson(std::optional<qint64> parent, std::optional<qint64> server, std::optional<QString> token) {
    json state = json::object();
    if (parent) state["parent_pid"] = *parent;
    if (server) state["server_pid"] = *server;
    if (token) state["token"] = token->toStdString();
    return QString::fromStdString(state.dump());
}
} // namespace

// Each private slot is one test. Rows from a matching _data slot run the same body once per row.
class TestBackendService final : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnv> _env;
    // Processes started by the test itself. cleanup kills and waits for each one, so pointers from
    // spawnHelper stay valid until then.
    std::vector<std::unique_ptr<QProcess>> _helpers;
    // The same instance for every test, so whatever a test leaves behind has to be undone in
    // cleanup.
    BackendService& _service = BackendService::instance();

    QString path(const QString& rel) const { return _env->path(rel); }
    QString appDir() const { return _env->appDir(); }
    // The path the service itself uses, so tests plant and inspect exactly the file it reads.
    QString stateFile() const { return BackendService::runtimeStateFile(); }

    // Runs one start to completion. The callbacks capture rec by reference, which holds only
    // because waitForTask returns before rec is returned.
    RunRecord start() {
        RunRecord rec;
        waitForTask(_service.startServer([&](const QString& l) { rec.logs << l; }, [&] { ++rec.readyCalls; }));
        return rec;
    }

    // QFile::copy fails if the target already exists, so each test installs a given path at most
    // once.
    void installSidecar(const QString& target) {
        QDir().mkpath(QFileInfo(target).path());
        QVERIFY(QFile::copy(kFakeSidecar, target));
    }

    // A fake sidecar started by the test itself (a backend of "another" app instance).
    QProcess* spawnHelper(const QMap<QString, QString>& vars) {
        auto process = std::make_unique<QProcess>();
        // The helper inherits the process environment, so variables a test set with qputenv reach
        // it too. Entries in vars are inserted after the parent id, so they can replace it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELLUMAR_PARENT_PID"), QString::number(kOwnPid));
        for (auto it = vars.cbegin(); it != vars.cend(); ++it) env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
        process->setProgram(kFakeSidecar);
        process->start();
        process->waitForStarted();
        _helpers.push_back(std::move(process));
        return _helpers.back().get();
    }

    // The id of a process that has just ended.
    qint64 deadPid() {
        // Without HTTP and with exit code 0, the helper ends at once. The id is read before
        // waitForFinished reaps it, because QProcess forgets the id after that.
        QProcess* p = spawnHelper({{"FAKE_SIDECAR_NO_HTTP", "1"}, {"FAKE_SIDECAR_EXIT_CODE", "0"}});
        const qint64 pid = p->processId();
        p->waitForFinished();
        return pid;
    }

    // The fake sidecar writes info.json (pid, child_pid, cwd, args, env) to the path init put in
    // FAKE_SIDECAR_INFO. This waits up to 10 s for it and returns a null json if it never appears.
    json sidecarInfo() {
        const QString info = path(QStringLiteral("info.json"));
        if (!QTest::qWaitFor([&] { return QFile::exists(info); }, 10000)) return json();
        return readJsonFile(info);
    }

private Q_SLOTS:
    // Silences the service's debug output for the whole run.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("vellumar.backend.debug=false")); }

    // _env has to exist before path() is used. The variables are cleared first, and then
    // FAKE_SIDECAR_INFO points every launched sidecar at this test's info.json.
    void init() {
        _env = std::make_unique<BackendTestEnv>(freeLoopbackPort());
        for (const char* name : kEnvVars) qunsetenv(name);
        qputenv("FAKE_SIDECAR_INFO", path("info.json").toUtf8());
    }

    // stopServer runs first, while _env's folders still exist, so the launched tree and the state
    // file go before helpers are killed and the environment is dropped.
    void cleanup() {
        _service.stopServer();
        for (auto& p : _helpers) {
            p->kill();
            p->waitForFinished();
        }
        _helpers.clear();
        for (const char* name : kEnvVars) qunsetenv(name);
        _env.reset();
    }

    // Each expected value is three letters for reachable, recognized and authRequired. A
    // schemaStatus of 0 means /api/schema is not routed at all. For example, "health 401" yields
    // TTT: a 401 on health counts as our server wanting a token.
    void probeHealth_data() {
        QTest::addColumn<int>("healthStatus");
        QTest::addColumn<QByteArray>("healthBody");
        QTest::addColumn<int>("schemaStatus");
        QTest::addColumn<QString>("expected"); // reachable, recognized, authRequired
        QTest::newRow("ours, open") << 200 << QByteArray(R"({"service":"vellumar","auth_required":false})") << 0
                                    << "TTF";
        QTest::newRow("ours, token") << 200 << QByteArray(R"({"service":"vellumar","auth_required":true})") << 0
                                     << "TTT";
        QTest::newRow("only JSON true counts")
            << 200 << QByteArray(R"({"service":"vellumar","auth_required":"true"})") << 0 << "TTF";
        QTest::newRow("other service") << 200 << QByteArray(R"({"service":"other"})") << 0 << "TFF";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 0 << "TFF";
        QTest::newRow("health 401") << 401 << QByteArray("{}") << 0 << "TTT";
        QTest::newRow("no health, schema open") << 404 << QByteArray("{}") << 200 << "TTF";
        QTest::newRow("no health, schema 401") << 404 << QByteArray("{}") << 401 << "TTT";
        QTest::newRow("no health, no schema") << 404 << QByteArray("{}") << 404 << "TFF";
        QTest::newRow("server error") << 500 << QByteArray("{}") << 0 << "TFF";
    }
    // Points the service at the fake. A token is set so the header check afterwards shows that
    // probes never send it, even when one is known.
    void probeHealth() {
        QFETCH(int, healthStatus);
        QFETCH(QByteArray, healthBody);
        QFETCH(int, schemaStatus);
        QFETCH(QString, expected);
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        fake.on("GET", "/api/health", FakeBackend::Reply(healthStatus, healthBody.toStdString()));
        if (schemaStatus) fake.on("GET", "/api/schema", FakeBackend::Reply(schemaStatus, "{}"));
        AppConstants::apiToken = QStringLiteral("not-for-probes");

        const auto r = waitForTask(_service._probeHealth());
        const QString got =
            QString(r.reachable ? "T" : "F") + (r.recognized ? "T" : "F") + (r.authRequired ? "T" : "F");
        QCOMPARE(got, expected);
        // Every recorded request, across both probe paths, must lack the token header.
        for (const auto& request : fake.requests()) QVERIFY(!request.hasHeader("X-Vellumar-Token"));

        // With the fake stopped, nothing answers, and all three flags are false.
        fake.stop();
        const auto none = waitForTask(_service._probeHealth());
        QVERIFY(!none.reachable && !none.recognized && !none.authRequired);
    }

    // Health answers 200 with a different service name: reachable but not recognized. The start
    // must end with the port-occupied error and leave the service neither running nor starting.
    void portHeldByForeignServer() {
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        fake.on("GET", "/api/health", FakeBackend::Reply(200, R"({"service":"something-else"})"));

        const RunRecord run = start();
        QCOMPARE(run.logs, (QStringList{kBooting, kPortOccupied}));
        QCOMPARE(run.readyCalls, 0);
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>(kPortOccupied));
        QVERIFY(!AppConstants::isBackendStarting().value());
        QVERIFY(!_service.isRunning());
        QVERIFY(!_service.isStarting());
    }

    // Adopting an open backend, then a second start re-checks it with no token header.
    void openBackendIsAdoptedAndRechecked() {
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        fake.on("GET", "/api/health", FakeBackend::Reply(200, R"({"service":"vellumar","auth_required":false})"));
        // This schema route rejects any request that carries a token. Adoption only succeeds if
        // the stale token is dropped and the check goes out with no header.
        fake.on("GET", "/api/schema", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply(r.hasHeader("X-Vellumar-Token") ? 401 : 200, "{}");
        });
        AppConstants::apiToken = QStringLiteral("stale");
        // Each successful ready is expected to raise this revision by exactly one.
        const int revision = AppConstants::backendReadyRevision().value();

        const RunRecord first = start();
        QCOMPARE(first.logs, (QStringList{kBooting, "Existing local AI server detected on port 8000."}));
        QCOMPARE(first.readyCalls, 1);
        // The stale token is cleared, because the adopted backend needs none.
        QCOMPARE(AppConstants::apiToken, std::optional<QString>());
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision + 1);

        // Only the second start's traffic is counted: a single schema request and no health probe.
        fake.clearRequests();
        const RunRecord second = start();
        QCOMPARE(second.logs, (QStringList{"Local AI server is already running."}));
        QCOMPARE(second.readyCalls, 1);
        QCOMPARE(fake.requests().size(), size_t(1));
        QCOMPARE(fake.requests()[0].path, std::string("/api/schema"));
        QVERIFY(!fake.requests()[0].hasHeader("X-Vellumar-Token"));

        // Adopted, not owned: stopping ends nothing and leaves no state behind.
        _service.stopServer();
        QVERIFY(fake.isRunning());
        QVERIFY(!QFile::exists(stateFile()));
    }

    void secondStartWhileOneRuns() {
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        // The 300 ms delay keeps the first start pending while the second one is called.
        fake.on("GET", "/api/health", FakeBackend::Reply(200, R"({"service":"vellumar"})").withDelay(300ms));

        RunRecord first, second;
        auto running = _service.startServer([&](const QString& l) { first.logs << l; }, [&] { ++first.readyCalls; });
        QVERIFY(_service.isStarting());
        // A start made while another is pending returns a task that is already ready. It logs
        // nothing, never calls ready and sends no request of its own.
        auto again = _service.startServer([&](const QString& l) { second.logs << l; }, [&] { ++second.readyCalls; });
        QVERIFY(again.isReady());
        waitForTask(std::move(running));
        QCOMPARE(first.readyCalls, 1);
        QCOMPARE(second.readyCalls, 0);
        QVERIFY(second.logs.isEmpty());
        QCOMPARE(fake.requestsTo("GET", "/api/health").size(), size_t(1));
        QVERIFY(!_service.isStarting());
    }

    // The token is trimmed, so "  envtok \n" is sent as "envtok". In the "absent" row the byte
    // array is empty, so the variable is never set.
    void tokenFromEnvironment_data() {
        QTest::addColumn<QByteArray>("envToken");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("valid, trimmed") << QByteArray("  envtok \n")
                                        << QStringList{kBooting, "Authenticated to existing local AI server using "
                                                                 "VELLUMAR_API_TOKEN."}
                                        << std::optional<QString>("envtok");
        QTest::newRow("rejected") << QByteArray("wrong") << QStringList{kBooting, kAuthRejected}
                                  << std::optional<QString>();
        QTest::newRow("absent") << QByteArray() << QStringList{kBooting, kAuthRejected} << std::optional<QString>();
    }
    void tokenFromEnvironment() {
        QFETCH(QByteArray, envToken);
        QFETCH(QStringList, logs);
        QFETCH(std::optional<QString>, token);
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        // Health answers 401, so the backend counts as ours and wanting a token. The schema route
        // accepts only "envtok".
        fake.on("GET", "/api/health", FakeBackend::Reply(401, R"({"detail":"no"})"));
        fake.on("GET", "/api/schema", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply(r.header("X-Vellumar-Token") == "envtok" ? 200 : 401, "{}");
        });
        if (!envToken.isEmpty()) qputenv("VELLUMAR_API_TOKEN", envToken);

        const RunRecord run = start();
        QCOMPARE(run.logs, logs);
        QCOMPARE(run.readyCalls, token ? 1 : 0);
        QCOMPARE(AppConstants::apiToken, token);
        QCOMPARE(_service.isRunning(), bool(token));
        QCOMPARE(AppConstants::backendError().value(),
                 token ? std::optional<QString>() : std::optional<QString>(kAuthRejected));
    }

    // A backend of ours that wants a token, with different runtime state files.
    void runtimeStateFile_data() {
        QTest::addColumn<QString>("content"); // %OWN%, %LIVE%, %DEAD%, %SERVER% are replaced
        QTest::addColumn<QString>("lastLog");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("serverSurvivesStop");
        QTest::addColumn<bool>("fileSurvivesStop");
        const QString reattached = "Reattached to local AI server after Hot Restart.";
        QTest::newRow("own parent: reattach, owned")
            << R"({"parent_pid":%OWN%,"server_pid":%SERVER%,"token":"good"})" << reattached << true << false << false;
        // Fractional ids such as 123.9 are accepted and truncated to 123.
        QTest::newRow("numbers truncated") << R"({"parent_pid":%OWN%.9,"server_pid":%SERVER%.2,"token":"good"})"
                                           << reattached << true << false << false;
        QTest::newRow("live parent: reuse, not owned")
            << R"({"parent_pid":%LIVE%,"server_pid":%SERVER%,"token":"good"})"
            << "Reusing active local AI server on port 8000." << true << true << true;
        // After the orphan is cleaned up, the relaunch has nothing installed to start, so the
        // start ends with kNotFound. That last line is how the test tells the cleanup rows apart.
        QTest::newRow("valid token, dead parent: orphan cleaned up, then launch")
            << R"({"parent_pid":%DEAD%,"server_pid":%SERVER%,"token":"good"})" << kNotFound << false << false << false;
        QTest::newRow("rejected token, dead parent: stale cleaned up")
            << R"({"parent_pid":%DEAD%,"server_pid":%SERVER%,"token":"old"})" << kNotFound << false << false << false;
        QTest::newRow("rejected token, live parent: left alone")
            << R"({"parent_pid":%LIVE%,"server_pid":%SERVER%,"token":"old"})" << kAuthRejected << false << true << true;
        // Without both ids, a token that works is still not used, and the start falls through to
        // the auth error.
        QTest::newRow("valid token, no ids") << R"({"token":"good"})" << kAuthRejected << false << true << true;
        QTest::newRow("corrupt") << QStringLiteral("{\"parent_pid\":") << kAuthRejected << false << true << true;
        QTest::newRow("not an object") << "[1,2]" << kAuthRejected << false << true << true;
        QTest::newRow("parent id of wrong type")
            << R"({"parent_pid":"%OWN%","server_pid":%SERVER%,"token":"good"})"
            << "Failed to start backend: runtime state field 'parent_pid' is not a number" << false << true << true;
        QTest::newRow("token of wrong type")
            << R"({"parent_pid":%OWN%,"server_pid":%SERVER%,"token":7})"
            << "Failed to start backend: runtime state field 'token' is not a string" << false << true << true;
    }
    void runtimeStateFile() {
        QFETCH(QString, content);
        QFETCH(QString, lastLog);
        QFETCH(bool, ready);
        QFETCH(bool, serverSurvivesStop);
        QFETCH(bool, fileSurvivesStop);
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        fake.on("GET", "/api/health", FakeBackend::Reply(200, R"({"service":"vellumar","auth_required":true})"));
        // Accepts only the token "good", so rows with "old" fail the check.
        fake.on("GET", "/api/schema", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply(r.header("X-Vellumar-Token") == "good" ? 200 : 401, "{}");
        });

        // (A QProcess forgets its id once the process is reaped: keep the ids.)
        const qint64 server = spawnHelper({{"FAKE_SIDECAR_NO_HTTP", "1"}})->processId();
        // A live process that is not this test: the helper stands in as another app instance.
        const qint64 liveParent = spawnHelper({{"FAKE_SIDECAR_NO_HTTP", "1"}})->processId();
        // deadPid runs for every row, whether or not the content names %DEAD%.
        content.replace("%OWN%", QString::number(kOwnPid))
            .replace("%LIVE%", QString::number(liveParent))
            .replace("%DEAD%", QString::number(deadPid()))
            .replace("%SERVER%", QString::number(server));
        writeFile(stateFile(), content.toUtf8());

        const RunRecord run = start();
        QCOMPARE(run.logs.first(), kBooting);
        QCOMPARE(run.logs.last(), lastLog);
        QCOMPARE(run.readyCalls, ready ? 1 : 0);
        QCOMPARE(AppConstants::apiToken, ready ? std::optional<QString>("good") : std::optional<QString>());
        // Only the rows that cleaned up an orphan or stale server end with kNotFound, because the
        // relaunch after cleanup finds nothing to start.
        const bool cleanedUp = lastLog == kNotFound;
        if (cleanedUp) {
            // Only the suffix is checked, because the words before it differ between the orphan
            // and the stale case. It must name the server id.
            QVERIFY2(run.logs.at(1).endsWith(QStringLiteral(" backend process (%1)...").arg(server)),
                     qPrintable(run.logs.join(" | ")));
            QVERIFY(!ProcessTools::isPidAlive(server));
        }

        _service.stopServer();
        QCOMPARE(ProcessTools::isPidAlive(server), serverSurvivesStop);
        QCOMPARE(QFile::exists(stateFile()), fileSurvivesStop);
        // No row may end the live parent's process.
        QVERIFY(ProcessTools::isPidAlive(liveParent));
    }

    // A state file in the shared temp folder that another user wrote names nothing we end.
    void stateFileOfAnotherUserIsIgnored() {
        // Handing a file to another user needs chown, which only root may do.
        if (::getuid() != 0) QSKIP("needs root to hand the file to another user");
        FakeBackend fake;
        BackendService::Options o = BackendService::options();
        o.port = fake.port();
        BackendService::setOptionsForTesting(o);
        fake.on("GET", "/api/health", FakeBackend::Reply(200, R"({"service":"vellumar","auth_required":true})"));
        fake.on("GET", "/api/schema", FakeBackend::Reply(401, "{}"));
        const qint64 victim = spawnHelper({{"FAKE_SIDECAR_NO_HTTP", "1"}})->processId();
        writeFile(
            stateFile(),
            QStringLiteral(R"({"parent_pid":%1,"server_pid":%2,"token":"old"})").arg(deadPid()).arg(victim).toUtf8());
        // Hands the planted file to a different user and group id. The service must then treat it
        // as naming nothing of its own.
        QCOMPARE(::chown(QFile::encodeName(stateFile()).constData(), 65534, 65534), 0);

        const RunRecord run = start();
        // The parent is dead and the token is rejected, which for the test's own file leads to
        // cleanup. Here the victim must survive both the start and the stop.
        QCOMPARE(run.logs.last(), kAuthRejected);
        QVERIFY(ProcessTools::isPidAlive(victim));
        _service.stopServer();
        QVERIFY(ProcessTools::isPidAlive(victim));
    }

    // A link planted where the owner-only file goes is replaced, never written through.
    void ownerOnlyFileReplacesAPlantedLink() {
        const QString target = path("elsewhere.txt");
        const QString file = path("state.json");
        writeFile(target, "theirs");
        // The link sits at the state file path and points at a file the writer must not touch.
        QVERIFY(QFile::link(target, file));
        QString error;
        QVERIFY2(ProcessTools::writeOwnerOnlyFile(file, "ours", &error), qPrintable(error));
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(readBytes(file), QByteArray("ours"));
        QCOMPARE(readBytes(target), QByteArray("theirs"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // Permissions are checked on the file itself, since it is no longer a link: read and write
        // for the owner only.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The temporary file it wrote first is gone.
        QCOMPARE(QFileInfo(file).dir().entryList({QStringLiteral("state.json.*")}, QDir::Files), QStringList());
    }

    // Deletion happens only when the file is an object naming this server id, 4242.0 counting as
    // 4242, or when it parses but is not an object. Corrupt JSON and other ids are kept.
    void deleteRuntimeStateIfOwned_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("names this server") << QByteArray(R"({"server_pid":4242})") << true;
        QTest::newRow("names this server as a float") << QByteArray(R"({"server_pid":4242.0})") << true;
        QTest::newRow("names another server") << QByteArray(R"({"server_pid":4243})") << false;
        QTest::newRow("names no server") << QByteArray(R"({"token":"x"})") << false;
        QTest::newRow("not an object") << QByteArray("[4242]") << true;
        QTest::newRow("corrupt") << QByteArray("{\"server_pid\":42") << false;
    }
    void deleteRuntimeStateIfOwned() {
        QFETCH(QByteArray, content);
        QFETCH(bool, deleted);
        writeFile(stateFile(), content);
        // Called directly with the id the rows compare against.
        BackendService::_deleteRuntimeStateIfOwned(4242);
        QCOMPARE(QFile::exists(stateFile()), !deleted);
    }

    // The whole launch path with the fake sidecar: readiness from the output line,
    // environment, state file, and a stop that leaves nothing behind.
    void launchedSidecarReadyByOutputLine() {
        installSidecar(appDir() + "/backend/vellumar_backend");
        // Set with qputenv, these reach the launched sidecar through its environment. No HTTP
        // means readiness can only come from the output line. CHILD and IGNORE_TERM give a
        // grandchild, and neither process obeys SIGTERM.
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        qputenv("FAKE_SIDECAR_CHILD", "1");
        qputenv("FAKE_SIDECAR_IGNORE_TERM", "1");
        // The CRLF ending is stripped and each output line is logged with a "SERVER: " prefix.
        qputenv("FAKE_SIDECAR_OUTPUT", "booting\r\nINFO:     Application startup complete.\n");
        const int revision = AppConstants::backendReadyRevision().value();

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        QCOMPARE(AppConstants::backendReadyRevision().value(), revision + 1);
        const QString exe = QDir::toNativeSeparators(appDir() + "/backend/vellumar_backend");
        // With no arguments, the spawn line has two spaces between the executable and "in".
        QCOMPARE(run.logs, (QStringList{kBooting, "Spawning backend: " + exe + "  in " + appDir(),
                                        "Data folder: " + _env->userDataDir(), "SERVER: booting",
                                        "SERVER: INFO:     Application startup complete."}));
        QVERIFY(_service.isRunning());
        QVERIFY(!_service.isStarting());
        QVERIFY(!AppConstants::isBackendStarting().value());

        const QString token = AppConstants::apiToken.value_or(QString());
        // The generated token is 64 lowercase hex characters.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());

        const json info = sidecarInfo();
        // 0L sets the type of the default, so a missing key reads as 0 and fails the check below.
        const qint64 childPid = info.value("pid", 0L);
        const qint64 grandchildPid = info.value("child_pid", 0L);
        QVERIFY(childPid > 0 && grandchildPid > 0);
        QCOMPARE(QString::fromStdString(info["cwd"].get<std::string>()), appDir());
        QCOMPARE(info["args"], json::array());
        const json& env = info["env"];
        QCOMPARE(QString::fromStdString(env.value("VELLUMAR_API_TOKEN", "")), token);
        QCOMPARE(QString::fromStdString(env.value("VELLUMAR_PARENT_PID", "")), QString::number(kOwnPid));
        // The user's data lives in the per-user folder, created for it; the sidecar still runs
        // in the program's folder.
        QCOMPARE(QString::fromStdString(env.value("VELLUMAR_DATA_DIR", "")), _env->userDataDir());
        QVERIFY(QFileInfo(_env->userDataDir()).isDir());
        QCOMPARE(env.value("PYTHONIOENCODING", ""), std::string("utf-8"));
        QCOMPARE(env.value("PYTHONUTF8", ""), std::string("1"));

        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        // Fixes both the key order and the compact layout of the state file. started_at is a local
        // ISO time with fractional seconds.
        const char* compactInOrder =
            "^\\{\"parent_pid\":(\\d+),\"server_pid\":(\\d+),\"token\":\"([0-9a-f]{64})\",\"port\":(\\d+),"
            "\"working_dir\":\"([^\"]+)\",\"started_at\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+\"\\}$";
        const QRegularExpression layout(QString::fromLatin1(compactInOrder));
        const auto m = layout.match(QString::fromUtf8(raw));
        QVERIFY2(m.hasMatch(), raw.constData());
        QCOMPARE(m.captured(1).toLongLong(), kOwnPid);
        QCOMPARE(m.captured(2).toLongLong(), childPid);
        QCOMPARE(m.captured(3), token);
        QCOMPARE(m.captured(4).toInt(), BackendService::options().port);
        QCOMPARE(m.captured(5), appDir());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(stateFile()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // Both ignore SIGTERM: the stop must still end the whole tree before returning.
        _service.stopServer();
        // Both the child and the grandchild must be gone by the time stopServer returns.
        QVERIFY(!ProcessTools::isPidAlive(childPid));
        QVERIFY(!ProcessTools::isPidAlive(grandchildPid));
        QVERIFY(!QFile::exists(stateFile()));
        QCOMPARE(AppConstants::apiToken, std::optional<QString>());
        QVERIFY(!_service.isRunning());
        // A second stop with nothing running must not fail.
        _service.stopServer(); // harmless
    }

    // Both a sidecar and a Python backend folder are present, and the sidecar must be chosen. A
    // sidecar directly in the program folder is found, as well as one under backend/.
    void sidecarWinsOverBackendDirAndIsReadyByTokenCheck() {
        installSidecar(appDir() + "/vellumar_backend");
        const QString backendDir = path("pyserver");
        writeFile(backendDir + "/server.py", "app = None\n");
        installSidecar(backendDir + "/venv/bin/python");
        qputenv("VELLUMAR_BACKEND_DIR", backendDir.toUtf8());

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        QCOMPARE(run.logs.at(1),
                 "Spawning backend: " + QDir::toNativeSeparators(appDir() + "/vellumar_backend") + "  in " + appDir());
        const json info = sidecarInfo();
        QCOMPARE(QString::fromStdString(info["cwd"].get<std::string>()), appDir());
        // This sidecar serves HTTP and prints no output, so readiness must have come from the
        // token check.
        QVERIFY(!run.logs.join('\n').contains("SERVER: ")); // no readiness line: the token check said so
    }

    // The launcher path is relative to the backend folder. The port value is appended by the test
    // body.
    void uvicornFallback_data() {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("venv python") << "venv/bin/python"
                                     << QStringList{"-m", "uvicorn", "server:app", "--host", "127.0.0.1", "--port"};
        QTest::newRow("venv uvicorn") << "venv/bin/uvicorn"
                                      << QStringList{"server:app", "--host", "127.0.0.1", "--port"};
    }
    void uvicornFallback() {
        QFETCH(QString, launcher);
        QFETCH(QStringList, args);
        // The port comes last in both argument lists.
        const QString port = QString::number(BackendService::options().port);
        args << port;
        // Found by the upward search from the working folder, two levels up.
        const QString backendDir = path("cwd");
        writeFile(backendDir + "/server.py", "app = None\n");
        installSidecar(backendDir + "/" + launcher);
        BackendService::Options o = BackendService::options();
        // Two levels below the backend folder, so only the upward search can find server.py.
        o.workingDir = backendDir + "/sub/deeper";
        QDir().mkpath(o.workingDir);
        BackendService::setOptionsForTesting(o);

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        // With arguments present, each part is joined by a single space.
        QCOMPARE(run.logs.at(1),
                 "Spawning backend: " + backendDir + "/" + launcher + " " + args.join(' ') + " in " + backendDir);
        const json info = sidecarInfo();
        QStringList got;
        for (const auto& a : info["args"]) got << QString::fromStdString(a.get<std::string>());
        QCOMPARE(got, args);
        QCOMPARE(QString::fromStdString(info["cwd"].get<std::string>()), backendDir);
        QVERIFY(!info["env"].contains("VELLUMAR_DATA_DIR")); // only a sidecar gets a data folder
    }

    // Where a launched sidecar keeps the user's data, and the hint about a database left
    // in the program folder by an earlier version.
    void sidecarDataFolder_data() {
        QTest::addColumn<bool>("variableSet");
        QTest::addColumn<bool>("earlierDb");
        QTest::addColumn<bool>("alreadyMoved");
        QTest::newRow("fresh") << false << false << false;
        QTest::newRow("earlier database in the program folder") << false << true << false;
        QTest::newRow("earlier database already copied") << false << true << true;
        QTest::newRow("variable set by the user") << true << true << false;
    }
    void sidecarDataFolder() {
        QFETCH(bool, variableSet);
        QFETCH(bool, earlierDb);
        QFETCH(bool, alreadyMoved);
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        qputenv("FAKE_SIDECAR_OUTPUT", "Application startup complete.\n");
        // The old database lives in the program folder.
        if (earlierDb) writeFile(appDir() + "/knowledge_base.db", "old");
        // A copy already in the per-user folder counts as moved.
        if (alreadyMoved) writeFile(_env->userDataDir() + "/knowledge_base.db", "copied");
        const QString chosen = path("chosen");
        if (variableSet) qputenv("VELLUMAR_DATA_DIR", chosen.toUtf8());

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        const QString expected = variableSet ? chosen : _env->userDataDir();
        QCOMPARE(QString::fromStdString(sidecarInfo()["env"].value("VELLUMAR_DATA_DIR", "")), expected);
        // The third log line names the data folder, with a suffix when it came from the variable.
        QCOMPARE(run.logs.at(2), "Data folder: " + expected + (variableSet ? " (VELLUMAR_DATA_DIR)" : ""));
        const QString hint = "An earlier knowledge_base.db is in " + appDir() +
                             ". To keep using it, start the app with VELLUMAR_DATA_DIR=" + appDir();
        // The hint appears only when the old database exists, has not been copied, and no folder
        // was chosen through the variable.
        QCOMPARE(run.logs.contains(hint), earlierDb && !alreadyMoved && !variableSet);
    }

    void userDataDirFollowsXdgDataHome() {
        BackendService::Options o = BackendService::options();
        // With the configured folder cleared, the service has to derive it from the environment.
        o.userDataDir.clear();
        BackendService::setOptionsForTesting(o);
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", path("xdg").toUtf8());
        const QString dir = BackendService::userDataDir();
        // The previous XDG_DATA_HOME is restored before comparing, so a failed check cannot leave
        // it changed.
        if (previous.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", previous);
        QCOMPARE(dir, path("xdg") + "/vellumar");
    }

    void backendDirLookup() {
        const QString configured = path("configured");
        writeFile(configured + "/server.py", "");
        // Surrounding spaces are trimmed, and the configured folder holds server.py, so it is
        // returned as is.
        qputenv("VELLUMAR_BACKEND_DIR", ("  " + configured + "  ").toUtf8());
        QCOMPARE(BackendService::_findBackendDir(), std::optional<QString>(configured));

        // A configured folder without server.py falls back to the search; nothing there.
        qputenv("VELLUMAR_BACKEND_DIR", path("cwd").toUtf8());
        QCOMPARE(BackendService::_findBackendDir(), std::optional<QString>());
        // With no venv launcher in the folder, the command falls back to a bare "uvicorn" looked
        // up on PATH.
        QCOMPARE(BackendService::_resolveCommand(path("cwd")).executable, QStringLiteral("uvicorn"));

        // The list is the folder, then each parent in turn. In the ten-level example it stops
        // after nine entries, so "/1" and "/" are not searched.
        QCOMPARE(BackendService::_searchFolders("/"), QStringList{"/"});
        QCOMPARE(BackendService::_searchFolders("/a/b"), (QStringList{"/a/b", "/a", "/"}));
        QCOMPARE(BackendService::_searchFolders("/1/2/3/4/5/6/7/8/9/10"),
                 (QStringList{"/1/2/3/4/5/6/7/8/9/10", "/1/2/3/4/5/6/7/8/9", "/1/2/3/4/5/6/7/8", "/1/2/3/4/5/6/7",
                              "/1/2/3/4/5/6", "/1/2/3/4/5", "/1/2/3/4", "/1/2/3", "/1/2"}));
    }

    // No sidecar is installed and no server.py is reachable from the default working folder, so
    // the start reports kNotFound and clears the starting flag.
    void nothingToLaunch() {
        const RunRecord run = start();
        QCOMPARE(run.logs, (QStringList{kBooting, kNotFound}));
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>(kNotFound));
        QVERIFY(!AppConstants::isBackendStarting().value());
    }

    void launchFailureIsReported() {
        // server.py is found, so the service chooses uvicorn.
        writeFile(path("cwd/server.py"), "");
        const QByteArray oldPath = qgetenv("PATH");
        // PATH is narrowed so uvicorn cannot be started. It is restored right after the start,
        // before any check can return early.
        qputenv("PATH", path("cwd").toUtf8()); // no uvicorn anywhere
        const RunRecord run = start();
        qputenv("PATH", oldPath);
        // The error text comes from the process layer, so only its prefix is fixed. The same text
        // becomes backendError.
        QVERIFY2(run.logs.last().startsWith("Failed to start backend: "), qPrintable(run.logs.last()));
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>(run.logs.last()));
        QCOMPARE(AppConstants::apiToken, std::optional<QString>());
        QVERIFY(!_service.isRunning());
        QVERIFY(!QFile::exists(stateFile()));
    }

    void childExitsBeforeReady() {
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        // The blank stdout line and the unterminated, CRLF-split stderr lines must all still reach
        // the log.
        qputenv("FAKE_SIDECAR_OUTPUT", "starting\n\n");
        qputenv("FAKE_SIDECAR_STDERR", "Traceback:\r\n  fatal: no model"); // last line unterminated
        qputenv("FAKE_SIDECAR_EXIT_CODE", "3");
        qputenv("FAKE_SIDECAR_EXIT_AFTER_MS", "100");

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 0);
        QCOMPARE(run.logs.last(), QStringLiteral("Local backend process exited with code 3."));
        // Leading spaces of the stderr line are trimmed before the "SERVER: " prefix.
        QVERIFY(run.logs.contains("SERVER: fatal: no model"));
        // The error joins the exit code with the last output line: code 3 and "fatal: no model".
        QCOMPARE(AppConstants::backendError().value(),
                 std::optional<QString>("Local backend exited (code 3). fatal: no model"));
        QVERIFY(!AppConstants::isBackendStarting().value());
        QVERIFY(!_service.isRunning());
        QVERIFY(!QFile::exists(stateFile()));
    }

    // The supervisor sees its own child go: the chip and the screens learn it at once.
    void childExitsAfterReady() {
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        // FAKE_SIDECAR_READY makes it print a readiness line. It then exits with code 5 after 400
        // ms, when the start has already finished.
        qputenv("FAKE_SIDECAR_READY", "1");
        qputenv("FAKE_SIDECAR_EXIT_CODE", "5");
        qputenv("FAKE_SIDECAR_EXIT_AFTER_MS", "400");

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        // isRunning must turn false on its own once the child ends, with no stop call.
        QTRY_VERIFY_WITH_TIMEOUT(!_service.isRunning(), 10000);
        // No output line was printed before the exit, so the error carries only the code.
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>("Local backend exited (code 5)."));
        QVERIFY(!AppConstants::isBackendStarting().value());
        QVERIFY(!QFile::exists(stateFile()));
    }

    void childNeverReady() {
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        BackendService::Options o = BackendService::options();
        // Three attempts keep the readiness timeout short.
        o.readinessAttempts = 3;
        BackendService::setOptionsForTesting(o);

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 0);
        // The timeout is set as the error but is not added to the log.
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>(kTimedOut));
        QVERIFY(!run.logs.contains(kTimedOut));
        QVERIFY(!AppConstants::isBackendStarting().value());
        const qint64 pid = sidecarInfo().value("pid", 0L);
        // A timed-out start leaves the process running. Only stopServer ends it.
        QVERIFY(ProcessTools::isPidAlive(pid));
        _service.stopServer();
        QVERIFY(!ProcessTools::isPidAlive(pid));
    }

    void orphanCleanupThenLaunchWithNewToken() {
        const QString port = QString::number(BackendService::options().port);
        const QString oldToken = QString(64, 'a');
        // The orphan serves HTTP on the service's own port with an old token and has a child, like
        // a backend left behind by an earlier run.
        const qint64 orphan = spawnHelper({{"FAKE_SIDECAR_PORT", port},
                                           {"VELLUMAR_API_TOKEN", oldToken},
                                           {"FAKE_SIDECAR_CHILD", "1"},
                                           {"FAKE_SIDECAR_INFO", path("orphan.json")}})
                                  ->processId();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("orphan.json")), 10000);
        const qint64 orphanChild = readJsonFile(path("orphan.json")).value("child_pid", 0L);
        // Waits until the orphan accepts its token, so it is fully up before the state file names
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(waitForTask(_service._verifyToken(oldToken)), 10000);
        // The dead parent and the working token mark the orphan for cleanup.
        writeFile(stateFile(), stateJson(deadPid(), orphan, oldToken).toUtf8());
        installSidecar(appDir() + "/vellumar_backend");

        const RunRecord run = start();
        QCOMPARE(run.readyCalls, 1);
        // Cleanup comes before the spawn, and the spawn line follows directly.
        QCOMPARE(run.logs.at(1), QStringLiteral("Cleaning up orphaned backend process (%1)...").arg(orphan));
        QVERIFY(run.logs.at(2).startsWith("Spawning backend: "));
        QVERIFY(!ProcessTools::isPidAlive(orphan));
        QVERIFY(!ProcessTools::isPidAlive(orphanChild));

        const QString token = AppConstants::apiToken.value_or(QString());
        QCOMPARE(token.size(), 64);
        // The relaunch must generate a new token rather than reuse the old one.
        QVERIFY(token != oldToken);
        const json state = readJsonFile(stateFile());
        QCOMPARE(QString::fromStdString(state["token"].get<std::string>()), token);
        // The rewritten state file names the new sidecar's id.
        QCOMPARE(state["server_pid"].get<qint64>(), sidecarInfo().value("pid", 0L));
    }

    void stateFileOfAnotherServerSurvivesStop() {
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        qputenv("FAKE_SIDECAR_READY", "1");
        QCOMPARE(start().readyCalls, 1);
        const qint64 pid = sidecarInfo().value("pid", 0L);
        // Another app instance launched its own backend meanwhile and recorded it.
        const QByteArray other = stateJson(kOwnPid + 1, pid + 1, QString(64, 'b')).toUtf8();
        // The planted file names a different parent and server, so it does not belong to this
        // service.
        writeFile(stateFile(), other);

        _service.stopServer();
        // Stopping still ends this service's own process, but must leave the other instance's file
        // byte for byte.
        QVERIFY(!ProcessTools::isPidAlive(pid));
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), other);
    }

    // The exit hook while a start is still waiting for readiness: the launched tree goes,
    // the start ends without launching anything more or reporting a failure.
    void exitRequestWhileStarting() {
        installSidecar(appDir() + "/vellumar_backend");
        qputenv("FAKE_SIDECAR_NO_HTTP", "1");
        qputenv("FAKE_SIDECAR_CHILD", "1");
        BackendService::Options o = BackendService::options();
        // So many attempts keep the start waiting for readiness for the whole test.
        o.readinessAttempts = 10000;
        BackendService::setOptionsForTesting(o);

        RunRecord run;
        auto starting = _service.startServer([&](const QString& l) { run.logs << l; }, [&] { ++run.readyCalls; });
        // sidecarInfo spins the event loop while it waits, so the start makes progress and
        // launches the sidecar.
        const json info = sidecarInfo();
        const qint64 pid = info.value("pid", 0L), grandchild = info.value("child_pid", 0L);
        QVERIFY(ProcessTools::isPidAlive(pid));
        QVERIFY(_service.isStarting());
        QVERIFY(AppConstants::isBackendStarting().value());

        {
            // The app's exit hook is expected to end the launched tree, remove the state file and
            // clear the starting flag, all before it returns.
            auto app = std::make_unique<VellumarApp>();
            app->handleExitRequest();
            QVERIFY(!ProcessTools::isPidAlive(pid));
            QVERIFY(!ProcessTools::isPidAlive(grandchild));
            QVERIFY(!QFile::exists(stateFile()));
            QVERIFY(!AppConstants::isBackendStarting().value());
        }
        // After the exit request, the pending start must finish without calling ready or setting
        // an error.
        waitForTask(std::move(starting));
        QCOMPARE(run.readyCalls, 0);
        QCOMPARE(AppConstants::backendError().value(), std::optional<QString>());
        QVERIFY(!_service.isRunning());
        QVERIFY(!_service.isStarting());
        QCOMPARE(run.logs.size(), 3); // booting, spawning, data folder: nothing after the stop
    }
};

// Creates the application object and runs each slot, with init before and cleanup after every
// test.
QTEST_MAIN(TestBackendService)
#include "tst_backend_service.moc"
