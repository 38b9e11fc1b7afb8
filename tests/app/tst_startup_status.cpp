// Pure rules of the start-up screens: status parsing, byte format, subtitles and labels.
#include "screens/landing/monitored_folder_setup_dialog.h"
#include "services/startup_status.h"
#include "widgets/setup_wizard_dialog.h"

#include <QtTest>

using nlohmann::ordered_json;
using State = BackgroundProcessState;

// Registers the optional and enum column types with Qt's meta-type system so that QTest::addColumn
// and QFETCH can carry them through the data tables below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(BackgroundProcessState)

// Readable failures for the state enum.
char* toString(BackgroundProcessState s) { return QTest::toString(backgroundProcessStateName(s)); }

namespace {
// Parses JSON text for test fixtures; malformed text throws a parse error, so a broken literal
// fails the running test instead of producing an empty document.
ordered_json js(const char* text) { return ordered_json::parse(text); }

// Finds a process row by id with a linear scan and returns a reference into s.processes, so it
// stays valid only while the SystemStatus lives; the tests call it on a named local that outlives
// every use.
const BackgroundProcessInfo& row(const SystemStatus& s, const char* id) {
    for (const auto& r : s.processes) {
        if (r.id == QLatin1String(id)) return r;
    }
    // A missing id aborts the whole test binary, so no reference is ever returned for an absent
    // row.
    qFatal("no row %s", id);
}
} // namespace

// Each table test has a slot ending in _data that fills named rows, and a slot of the same name
// that QTest runs once per row, fetching the columns by type and name.
class TestStartupStatus final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected values fix where each unit starts: the switch happens at exact byte thresholds
    // (1048576 and 1073741824), not at the rounded display, so KB and MB can still show 1024.
    void formatBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 KB";
        // 700 / 1024 ≈ 0.68 rounds to 1, so a non-zero size under one kilobyte does not show as 0
        // KB.
        QTest::newRow("below 1 KB rounds") << qint64(700) << "1 KB";
        // 1048575 / 1024 ≈ 1023.999, which rounds to 1024 while still one byte short of the MB
        // threshold.
        QTest::newRow("1023.5 KB stays KB") << qint64(1048575) << "1024 KB";
        QTest::newRow("1 MB boundary") << qint64(1048576) << "1.0 MB";
        // 3565158 / 1048576 ≈ 3.39999, shown with one decimal as 3.4.
        QTest::newRow("MB one decimal") << qint64(3565158) << "3.4 MB";
        QTest::newRow("just below 1 GB") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1 GB boundary") << qint64(1073741824) << "1.00 GB";
        // 3543348019 / 1073741824 ≈ 3.2999999998, shown with two decimals as 3.30.
        QTest::newRow("GB two decimals") << qint64(3543348019) << "3.30 GB";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::formatBytes(bytes), expected);
    }

    // The percentage and the byte counters are formatted independently: a missing progress value
    // becomes "Working...", and counters are appended with " · " only when both are present and
    // the total is at least 1.
    void jobProgress_data() {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<std::optional<qint64>>("completed");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<QString>("expected");
        const std::optional<qint64> none;
        QTest::newRow("no value") << std::optional<double>() << none << none << "Working...";
        // 0.425 × 100 = 42.5, which the expected "43%" shows rounds half up.
        QTest::newRow("rounds half up") << std::optional<double>(0.425) << none << none << "43%";
        QTest::newRow("with counters") << std::optional<double>(0.5) << std::optional<qint64>(1048576)
                                       << std::optional<qint64>(1073741824) << "50% · 1.0 MB / 1.00 GB";
        QTest::newRow("total below 1 hides counters")
            << std::optional<double>(0.0) << std::optional<qint64>(0) << std::optional<qint64>(0) << "0%";
        // The total is missing, so only the percentage appears even though completed is set.
        QTest::newRow("one counter missing")
            << std::optional<double>(1.0) << std::optional<qint64>(5) << none << "100%";
        QTest::newRow("counters without value") << std::optional<double>() << std::optional<qint64>(2048)
                                                << std::optional<qint64>(4096) << "Working... · 2 KB / 4 KB";
    }
    void jobProgress() {
        QFETCH(std::optional<double>, progress);
        QFETCH(std::optional<qint64>, completed);
        QFETCH(std::optional<qint64>, total);
        QFETCH(QString, expected);
        QCOMPARE(formatJobProgress(progress, completed, total), expected);
    }

    // Matching is exact and case-sensitive; "paused" maps to ready, and every other string,
    // including a missing value, falls back to waiting.
    void parseState_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<BackgroundProcessState>("expected");
        QTest::newRow("ready") << std::optional<QString>("ready") << State::ready;
        QTest::newRow("paused counts as ready") << std::optional<QString>("paused") << State::ready;
        QTest::newRow("loading") << std::optional<QString>("loading") << State::loading;
        QTest::newRow("warning") << std::optional<QString>("warning") << State::warning;
        QTest::newRow("error") << std::optional<QString>("error") << State::error;
        QTest::newRow("case matters") << std::optional<QString>("Ready") << State::waiting;
        QTest::newRow("unknown") << std::optional<QString>("starting") << State::waiting;
        QTest::newRow("none") << std::optional<QString>() << State::waiting;
    }
    void parseState() {
        QFETCH(std::optional<QString>, text);
        QFETCH(BackgroundProcessState, expected);
        QCOMPARE(parseBackgroundProcessState(text), expected);
    }

    // Two text forms exist: one prefixed with the enum's type name, and the bare name that the
    // toString overload above uses for failure output.
    void stateTextForms() {
        QCOMPARE(backgroundProcessStateText(State::ready), QString("BackgroundProcessState.ready"));
        QCOMPARE(backgroundProcessStateName(State::warning), QString("warning"));
    }

    // Rows fix precedence: error first, then missing status, then core not ready, then all ready,
    // else the core-only message.
    void headerSubtitle_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<bool>("core");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("expected");
        QTest::newRow("error wins") << true << true << true << true << "Background startup encountered an issue";
        // Core and all flags are true here, yet the missing status still wins, so hasStatus is
        // checked before either flag.
        QTest::newRow("no status") << false << false << true << true
                                   << "Starting local services and verifying subsystems...";
        QTest::newRow("core loading") << false << true << false << false
                                      << "Waiting for background engines to finish loading...";
        QTest::newRow("all ready") << false << true << true << true << "All background systems loaded and verified";
        QTest::newRow("ollama pending") << false << true << true << false
                                        << "Core systems ready · Local Ollama needs attention";
    }
    void headerSubtitle() {
        QFETCH(bool, error);
        QFETCH(bool, hasStatus);
        QFETCH(bool, core);
        QFETCH(bool, all);
        QFETCH(QString, expected);
        QCOMPARE(landingHeaderSubtitle(error, hasStatus, core, all), expected);
    }

    // The placeholder list shown before any status arrives has five rows in a fixed id order; the
    // flag only changes the first row, the api, between loading and waiting.
    void waitingRows() {
        const auto booting = buildWaitingProcesses(true);
        QCOMPARE(booting.size(), 5);
        QCOMPARE(booting[0].state, State::loading);
        QCOMPARE(booting[0].detail, QString("Booting local Vellumar engine..."));
        const auto idle = buildWaitingProcesses(false);
        QCOMPARE(idle[0].state, State::waiting);
        QCOMPARE(idle[0].detail, QString("Waiting to initialize..."));
        QStringList ids;
        for (const auto& r : idle) {
            ids << r.id;
            // Every row but the api shares one waiting detail in both variants.
            if (r.id != "api") QCOMPARE(r.detail, QString("Waiting for local engine..."));
        }
        QCOMPARE(ids, (QStringList{"api", "database", "watcher", "vector_index", "ollama"}));
        // The rows name what runs here, never software the product does not run.
        for (const auto& r : booting + idle)
            for (const char* other : {"FastAPI", "watchfiles", "ONNX", "ChromaDB", "SQLite Memory"})
                QVERIFY2(!(r.name + r.technology + r.detail).contains(QLatin1String(other)), qPrintable(r.name));
    }

    // The parsed row list is built from a fixed catalogue, not from the JSON keys: entries absent
    // from the answer are still produced, and the catalogue supplies names and technologies unless
    // the JSON overrides the name.
    void parseSystemStatusRows() {
        const SystemStatus s = parseSystemStatus(js(R"J({
            "version": "3.1.0", "core_ready": true, "all_ready": false,
            "processes": {
                "api": {"status": "ready", "detail": "  Online  "},
                "database": {"status": "loading", "detail": "   "},
                "watcher": {"status": "paused", "detail": "Watching ./Incoming (paused)", "name": "Folder Watch"},
                "ollama": {"status": "error", "detail": "crashed", "online": false}
            }})J"));
        QCOMPARE(s.version, QString("3.1.0"));
        QVERIFY(s.coreReady);
        QVERIFY(!s.allReady);
        // Details are trimmed, and a detail that is blank after trimming is replaced by "Status: "
        // plus the state name, as the database row shows.
        QCOMPARE(row(s, "api").detail, QString("Online"));
        QCOMPARE(row(s, "database").detail, QString("Status: loading"));
        // The watcher reports "paused", which parses to ready.
        QCOMPARE(row(s, "watcher").state, State::ready);
        QCOMPARE(row(s, "watcher").name, QString("Folder Watch"));
        QCOMPARE(row(s, "watcher").technology, QString("folder polling"));
        // Missing entry: waiting, catalogue name.
        QCOMPARE(row(s, "vector_index").state, State::waiting);
        QCOMPARE(row(s, "vector_index").detail, QString("Status: waiting"));
        QCOMPARE(row(s, "vector_index").name, QString("SQLite Full-Text Index"));
        // Ollama in error is not a start-up failure.
        QCOMPARE(row(s, "ollama").state, State::error);
        QVERIFY(!s.startupFailure);
        // 4000 ms is the slow poll used while core is ready but all_ready is false and no setup
        // job is running.
        QCOMPARE(nextStatusPollDelay(s), std::optional<int>(4000));
    }

    // The failure text is the row's display name, not its id, joined to its detail; only the first
    // erroring row in catalogue order is reported, and the ollama row never counts.
    void startupFailureIsFirstNonOllamaError() {
        const SystemStatus s = parseSystemStatus(js(R"({"core_ready": true, "processes": {
            "watcher": {"status": "error", "detail": "Folder missing"},
            "vector_index": {"status": "error", "detail": "Index broken"}}})"));
        QCOMPARE(s.startupFailure, std::optional<QString>("Directory Watcher: Folder missing"));
        // An empty delay means polling stops once a start-up failure is recorded.
        QCOMPARE(nextStatusPollDelay(s), std::optional<int>());
    }

    // Only a JSON boolean true sets coreReady: the string "true" and the number 1 do not, a
    // processes array is tolerated, and a non-object root parses without throwing.
    void coreReadyOnlyForJsonTrue() {
        QVERIFY(!parseSystemStatus(js(R"({"core_ready": "true", "all_ready": 1})")).coreReady);
        QVERIFY(!parseSystemStatus(js(R"({"processes": []})")).coreReady);
        QVERIFY(!parseSystemStatus(js(R"([1, 2])")).coreReady);
    }

    // Each row injects one ollama entry into an otherwise ready answer, so only the ollama fields
    // decide the flags and the poll delay.
    void ollamaFlagsAndJob_data() {
        QTest::addColumn<QString>("ollama");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<std::optional<double>>("progress");
        QTest::newRow("installed defaults to online")
            << R"({"online": true})" << true << true << false << std::optional<double>();
        QTest::newRow("offline, installed absent")
            << R"({"online": false})" << false << false << false << std::optional<double>();
        QTest::newRow("installed but offline")
            << R"({"online": false, "installed": true})" << false << true << false << std::optional<double>();
        // A progress of 1.7 is clamped to 1.0; a non-numeric progress in the next row becomes
        // empty rather than failing the parse.
        QTest::newRow("job progress clamped") << R"({"online": true, "setup_job": {"running": true, "progress": 1.7}})"
                                              << true << true << true << std::optional<double>(1.0);
        // Online is absent in this row, so it reads as false, and installed follows it.
        QTest::newRow("job progress not a number") << R"({"setup_job": {"running": true, "progress": "50%"}})" << false
                                                   << false << true << std::optional<double>();
    }
    void ollamaFlagsAndJob() {
        QFETCH(QString, ollama);
        QFETCH(bool, online);
        QFETCH(bool, installed);
        QFETCH(bool, running);
        QFETCH(std::optional<double>, progress);
        ordered_json answer = js(R"({"core_ready": true, "processes": {}})");
        answer["processes"]["ollama"] = ordered_json::parse(ollama.toStdString());
        const SystemStatus s = parseSystemStatus(answer);
        QCOMPARE(s.ollamaOnline, online);
        QCOMPARE(s.ollamaInstalled, installed);
        QCOMPARE(s.setupJob.running, running);
        QCOMPARE(s.setupJob.progress, progress);
        // all_ready is absent in every row, so the delay is 700 ms while a job runs and 4000 ms
        // otherwise.
        QCOMPARE(nextStatusPollDelay(s), std::optional<int>(running ? 700 : 4000));
    }

    // Fractional byte counters are truncated, not rounded: 1536.9 becomes 1536.
    void setupJobCountersTruncate() {
        const SetupJobInfo job = parseSetupJob(
            js(R"({"running": true, "completed_bytes": 1536.9, "total_bytes": 4096, "phase": "error", "error": "x"})"));
        QCOMPARE(job.completedBytes, std::optional<qint64>(1536));
        QCOMPARE(job.totalBytes, std::optional<qint64>(4096));
        QCOMPARE(job.phase, QString("error"));
        QCOMPARE(job.error, QString("x"));
    }

    // hasOnboarding only reports that the key exists; folder setup is requested only when
    // monitored_folder_configured is exactly JSON false.
    void onboarding_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("needsFolder");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<std::optional<QString>>("resolved");
        QTest::newRow("absent") << R"({})" << false << false << "" << std::optional<QString>();
        // Both directories are trimmed; a resolved directory that is blank after trimming becomes
        // empty, as the next row shows.
        QTest::newRow("not configured")
            << R"({"onboarding": {"monitored_folder_configured": false, "incoming_dir": " ./In ",
                   "resolved_incoming_dir": " /data/In "}})"
            << true << true << "./In" << std::optional<QString>("/data/In");
        QTest::newRow("configured, blank resolved")
            << R"({"onboarding": {"monitored_folder_configured": true, "resolved_incoming_dir": "  "}})" << true
            << false << "" << std::optional<QString>();
        // null is not false, so no folder setup is requested.
        QTest::newRow("only JSON false asks") << R"({"onboarding": {"monitored_folder_configured": null}})" << true
                                              << false << "" << std::optional<QString>();
    }
    void onboarding() {
        QFETCH(QString, answer);
        QFETCH(bool, has);
        QFETCH(bool, needsFolder);
        QFETCH(QString, incoming);
        QFETCH(std::optional<QString>, resolved);
        const SystemStatus s = parseSystemStatus(ordered_json::parse(answer.toStdString()));
        QCOMPARE(s.hasOnboarding, has);
        QCOMPARE(s.needsFolderSetup, needsFolder);
        QCOMPARE(s.incomingDir, incoming);
        QCOMPARE(s.resolvedIncomingDir, resolved);
    }

    // Rows fix the order of the delay rules: core not ready gives 800 ms before a running job is
    // even considered, a running job gives 700 ms even when all_ready is true, core ready without
    // all_ready gives 4000 ms, and all ready stops polling.
    void pollDelay_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<int>>("delay");
        QTest::newRow("core loading") << R"({"core_ready": false})" << std::optional<int>(800);
        QTest::newRow("core loading beats job")
            << R"({"processes": {"ollama": {"setup_job": {"running": true}}}})" << std::optional<int>(800);
        QTest::newRow("job running") << R"({"core_ready": true, "all_ready": true,
            "processes": {"ollama": {"setup_job": {"running": true}}}})"
                                     << std::optional<int>(700);
        QTest::newRow("ollama pending") << R"({"core_ready": true})" << std::optional<int>(4000);
        QTest::newRow("all ready stops") << R"({"core_ready": true, "all_ready": true})" << std::optional<int>();
    }
    void pollDelay() {
        QFETCH(QString, answer);
        QFETCH(std::optional<int>, delay);
        QCOMPARE(nextStatusPollDelay(parseSystemStatus(ordered_json::parse(answer.toStdString()))), delay);
    }

    // buildLegacySystemStatus assembles the newer status shape from four older answers: health, an
    // industry object, watcher and models. Each row checks the derived process texts and the round
    // trip through parseSystemStatus.
    void legacyStatus_data() {
        QTest::addColumn<QString>("health");
        QTest::addColumn<QString>("watcher");
        QTest::addColumn<QString>("models");
        QTest::addColumn<QString>("watcherState");
        QTest::addColumn<QString>("watcherDetail");
        QTest::addColumn<QString>("ollamaState");
        QTest::addColumn<QString>("ollamaDetail");
        QTest::addColumn<bool>("allReady");
        // Only the row with an online engine and an active model reaches all_ready true.
        QTest::newRow("all up") << R"({"version": "1.9", "service": "vellumar"})"
                                << R"({"active": true, "incoming_dir": "/in"})"
                                << R"({"ollama_online": true, "active_model": "llama3.1", "vision_model": "gemma3:4b"})"
                                << "ready"
                                << "Watching /in (idle)"
                                << "ready"
                                << "Online · llama3.1 · Vision: gemma3:4b" << true;
        // An inactive watcher gets status "paused", and with no incoming_dir the detail falls back
        // to ./Incoming.
        QTest::newRow("paused, online without model")
            << R"({})"
            << R"({"active": false})"
            << R"({"ollama_online": true, "active_model": null})"
            << "paused"
            << "Watching ./Incoming (paused)"
            << "warning"
            << "Ollama online, but no local chat model installed (pull llama3.1)" << false;
        // A watcher that reports its own status keeps state ready and puts that status in the
        // detail; an offline engine is a warning, not an error.
        QTest::newRow("watcher status given, ollama offline")
            << R"({})"
            << R"({"active": true, "status": "processing"})"
            << R"({"ollama_online": false})"
            << "ready"
            << "Watching ./Incoming (processing)"
            << "warning"
            << "Ollama unreachable on localhost:11434 — launch Ollama or run `ollama serve`" << false;
    }
    void legacyStatus() {
        QFETCH(QString, health);
        QFETCH(QString, watcher);
        QFETCH(QString, models);
        QFETCH(QString, watcherState);
        QFETCH(QString, watcherDetail);
        QFETCH(QString, ollamaState);
        QFETCH(QString, ollamaDetail);
        QFETCH(bool, allReady);
        const ordered_json built = buildLegacySystemStatus(
            ordered_json::parse(health.toStdString()), js(R"({"industry": "Legal"})"),
            ordered_json::parse(watcher.toStdString()), ordered_json::parse(models.toStdString()));
        // core_ready is true for every legacy answer, and no onboarding block is produced, so
        // folder setup is never requested from this shape.
        QCOMPARE(built["core_ready"], ordered_json(true));
        QCOMPARE(built["all_ready"], ordered_json(allReady));
        QVERIFY(!built.contains("onboarding"));
        const auto& p = built["processes"];
        QCOMPARE(QString::fromStdString(p["watcher"]["status"]), watcherState);
        QCOMPARE(QString::fromStdString(p["watcher"]["detail"]), watcherDetail);
        QCOMPARE(QString::fromStdString(p["ollama"]["status"]), ollamaState);
        QCOMPARE(QString::fromStdString(p["ollama"]["detail"]), ollamaDetail);
        QCOMPARE(QString::fromStdString(p["database"]["detail"]), QString("Schema active · Legal"));
        // What the landing screen makes of it.
        const SystemStatus s = parseSystemStatus(built);
        QVERIFY(s.coreReady);
        // Ollama rows here are at most warnings, so the parsed status never reports a start-up
        // failure.
        QVERIFY(!s.startupFailure);
        // Even the "paused" watcher parses as ready.
        QCOMPARE(row(s, "watcher").state, State::ready);
    }

    // With all four inputs empty, version defaults to "unknown" and is spliced into the api detail
    // after "v"; industry defaults to General, and a missing active flag means paused.
    void legacyStatusDefaults() {
        const ordered_json built = buildLegacySystemStatus(js("{}"), js("{}"), js("{}"), js("{}"));
        QCOMPARE(built["version"], ordered_json("unknown"));
        QCOMPARE(built["service"], ordered_json("vellumar"));
        QCOMPARE(built["processes"]["api"]["detail"], ordered_json("Online · vunknown"));
        QCOMPARE(built["processes"]["database"]["detail"], ordered_json("Schema active · General"));
        QCOMPARE(built["processes"]["watcher"]["status"], ordered_json("paused"));
    }

    // Known phases map to fixed labels; pulling uses the model name when one is given, and idle
    // shares the fallback "Working" with any unrecognised phase.
    void phaseLabel_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installing") << "installing_ollama" << std::optional<QString>() << "Installing Ollama";
        QTest::newRow("starting") << "starting_ollama" << std::optional<QString>() << "Starting engine";
        QTest::newRow("pulling with model")
            << "pulling_model" << std::optional<QString>("gemma3:4b") << "Pulling gemma3:4b";
        QTest::newRow("pulling without model") << "pulling_model" << std::optional<QString>() << "Pulling model";
        QTest::newRow("completed") << "completed" << std::optional<QString>() << "Completed";
        QTest::newRow("error") << "error" << std::optional<QString>() << "Error";
        QTest::newRow("idle") << "idle" << std::optional<QString>() << "Working";
        QTest::newRow("unknown") << "whatever" << std::optional<QString>() << "Working";
    }
    void phaseLabel() {
        QFETCH(QString, phase);
        QFETCH(std::optional<QString>, model);
        QFETCH(QString, expected);
        QCOMPARE(SetupWizardText::phaseLabel(phase, model), expected);
    }

    // The service subtitle checks online first, then installed; an empty chat or vision model is
    // shown as "None". The backend and installation subtitles are fixed checks repeated on each
    // row.
    void wizardSubtitles_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<std::optional<QString>>("chat");
        QTest::addColumn<QString>("expected");
        QTest::newRow("online with model")
            << true << true << std::optional<QString>("llama3.1") << "Online · Chat: llama3.1 · Vision: None";
        QTest::newRow("online, no model")
            << true << true << std::optional<QString>() << "Online · Chat: None · Vision: None";
        QTest::newRow("installed only") << false << true << std::optional<QString>()
                                        << "Installed, not currently running";
        QTest::newRow("nothing") << false << false << std::optional<QString>() << "Waiting for Ollama installation";
    }
    void wizardSubtitles() {
        QFETCH(bool, online);
        QFETCH(bool, installed);
        QFETCH(std::optional<QString>, chat);
        QFETCH(QString, expected);
        // The vision argument is always empty here, so every online row ends in "Vision: None".
        QCOMPARE(SetupWizardText::serviceSubtitle(online, installed, chat, std::nullopt), expected);
        QCOMPARE(SetupWizardText::backendSubtitle(true, "2.5.0"), QString("Online · v2.5.0"));
        QCOMPARE(SetupWizardText::backendSubtitle(false, "2.5.0"), QString("Offline"));
        QCOMPARE(SetupWizardText::installationSubtitle(false),
                 QString("Not detected — install Ollama automatically below"));
    }

    // The field and the initial directory are compared after trimming. When the field matches
    // either the initial directory or ./Incoming, the non-empty resolved path is shown instead;
    // otherwise the trimmed field is shown as typed.
    void resolvedLocation_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<std::optional<QString>>("resolved");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> abs("/home/u/Incoming");
        QTest::newRow("backend folder shows absolute") << " ./Incoming "
                                                       << "./Incoming" << abs << "/home/u/Incoming";
        QTest::newRow("other path shows itself") << "/srv/inbox "
                                                 << "./Incoming" << abs << "/srv/inbox";
        // The initial directory differs from the field, but ./Incoming alone is enough to show the
        // resolved path.
        QTest::newRow("default shows absolute") << "./Incoming"
                                                << "/data/in" << abs << "/home/u/Incoming";
        QTest::newRow("initial dir trimmed") << "/data/in"
                                             << " /data/in " << abs << "/home/u/Incoming";
        QTest::newRow("no resolved dir") << "./Incoming"
                                         << "./Incoming" << std::optional<QString>() << "./Incoming";
        // An empty resolved path is treated like a missing one, so the field is shown.
        QTest::newRow("empty resolved dir") << "./Incoming"
                                            << "./Incoming" << std::optional<QString>("") << "./Incoming";
        // A blank field yields an empty string even when a resolved path exists.
        QTest::newRow("blank field") << "   "
                                     << "./Incoming" << abs << "";
    }
    void resolvedLocation() {
        QFETCH(QString, field);
        QFETCH(QString, initial);
        QFETCH(std::optional<QString>, resolved);
        QFETCH(QString, expected);
        QCOMPARE(MonitoredFolderSetupDialog::resolvedLocation(field, initial, resolved), expected);
    }
};

QTEST_MAIN(TestStartupStatus)
#include "tst_startup_status.moc"
