// The journeys a user makes, with the real app objects (offscreen) and the real
// vellumar_backend, which the app's own supervisor starts: from a private program folder,
// on a free port, with its own data folder and a fresh token, and no model server.
//
// The journeys run in order on one app, as one user session: first run, files saved into the
// inbox, triage, the Dropzone, a new folder template, the assistant without a model, the
// backend killed and brought back, and last the backend started again against a stand-in
// model server (so every filing before it used the extraction that needs no model).
// Each checks what the user sees and what is on disk; nobody refreshes a screen that follows
// the backend's events by itself.
#include "backend_test_env.h"
#include "fake_ollama.h"
#include "file_drag.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "screens/assistant/assistant_screen.h"
#include "screens/dashboard/archive_metrics.h"
#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/folder_browser.h"
#include "screens/dropzone/dropzone_parts.h"
#include "screens/dropzone/dropzone_screen.h"
#include "screens/schema_builder/schema_builder_screen.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "services/backend_service.h"
#include "shell/main_shell.h"
#include "utils/constants.h"
#include "widgets/assistant_chat.h"
#include "widgets/chat_views.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QDialog>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

namespace {

constexpr int kWait = 30000; // filing, start-up and reloads, on a busy two-core machine

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

template <typename T>
T* named(const QObject* root, const QString& name) {
    return root ? root->findChild<T*>(name) : nullptr;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `root` whose bytes are `bytes`, as paths relative to `root`.
QStringList filesWithBytes(const QString& root, const QByteArray& bytes) {
    QStringList found;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() == bytes.size() && readAll(path) == bytes)
            found << QDir(root).relativeFilePath(path);
    }
    return found;
}

QByteArray leaseBytes(const QString& tenant, const QString& street) {
    return QByteArray::fromStdString(textPdfBytes({("RESIDENTIAL LEASE AGREEMENT\nDated: March 15, 2024\n"
                                                    "Property Address: " +
                                                    street + "\nTenant: " + tenant +
                                                    "\nLandlord: Acme Properties\nMonthly Rent: $1,850.00\n"
                                                    "The tenant agrees to pay rent to the landlord under this lease.")
                                                       .toStdString()}));
}

// A file saved the way an editor saves: written elsewhere, then moved into place.
void saveInto(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString staging = folder + QStringLiteral("/../.") + name + QStringLiteral(".part");
    QFile f(staging);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QVERIFY(QFile::rename(staging, folder + QLatin1Char('/') + name));
}

QString noticeText(QWidget* w) {
    const auto n = currentNotice(w);
    return n ? n->text : QString();
}

} // namespace

class TestE2eJourneys : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<BackendTestEnv> _env;
    std::unique_ptr<VellumarApp> _app;
    QString _data, _inbox, _archive;
    QByteArray _leaseA, _leaseB, _notes;
    FakeOllama _ollama; // started by the last journey only

    MainShell* shell() const { return _app ? _app->findChild<MainShell*>() : nullptr; }
    template <typename T>
    T* workspace(int index) {
        shell()->selectWorkspace(index);
        return qobject_cast<T*>(shell()->currentWorkspace());
    }
    static QStringList entryNames(const DashboardScreen* dash) {
        QStringList names;
        for (const FileEntry& e : dash->lastEntries()) names << e.name;
        names.sort();
        return names;
    }
    // The folders of the archive's top level as the grid shows them.
    static QStringList shownFolders(const DashboardScreen* dash) {
        QStringList names;
        for (const FolderRecord& f : dash->folderGrid()->folders()) names << f.name;
        return names;
    }
    // The count on a category's legend chip ("Lease (2)"), or -1 without that chip.
    static int chipCount(const DashboardScreen* dash, const QString& category) {
        for (const QAbstractButton* chip : dash->categoryBar()->chips()) {
            const QString prefix = category + QStringLiteral(" (");
            if (chip->text().startsWith(prefix) && chip->text().endsWith(QLatin1Char(')')))
                return chip->text().mid(prefix.size()).chopped(1).toInt();
        }
        return -1;
    }
    // What the Command Center shows, for failure messages.
    static QString seen(const DashboardScreen* dash) {
        QStringList chips;
        for (const QAbstractButton* chip : dash->categoryBar()->chips()) chips << chip->text();
        return QStringLiteral("form %1, processed %2, review %3, entries [%4], folders [%5], chips [%6]")
            .arg(dash->currentForm())
            .arg(dash->state()._totalDocsProcessed)
            .arg(dash->state()._pendingManualReview)
            .arg(entryNames(dash).join(QStringLiteral(", ")), shownFolders(dash).join(QStringLiteral(", ")),
                 chips.join(QStringLiteral(", ")));
    }
    // The file a citation names; it must be a full path the user can open.
    static QString citedFile(const nlohmann::ordered_json& citation) {
        const QString path = QString::fromStdString(citation.value("path", std::string()));
        if (!QDir::isAbsolutePath(path)) qWarning("citation path is not absolute: %s", qPrintable(path));
        return QDir::isAbsolutePath(path) ? path : QString();
    }
    QString shellStatus() const {
        auto* label = named<QLabel>(shell(), QStringLiteral("engine_status_text"));
        return label ? label->text() : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        _data = _dir.filePath(QStringLiteral("data"));
        _inbox = _dir.filePath(QStringLiteral("Scans Inbox"));
        _archive = _data + QStringLiteral("/Organized_Archives");
        QVERIFY(QDir().mkpath(_data));
        QVERIFY(QDir().mkpath(_inbox));

        _env = std::make_unique<BackendTestEnv>(freePort());
        // The real backend where the supervisor looks for its bundled sidecar.
        QVERIFY(QFile::link(QStringLiteral(VELLUMAR_TEST_BIN_DIR "/vellumar_backend"),
                            _env->appDir() + QStringLiteral("/vellumar_backend")));
        qputenv("VELLUMAR_DATA_DIR", _data.toUtf8());
        qunsetenv("VELLUMAR_API_TOKEN");
        qunsetenv("VELLUMAR_OLLAMA_URL");
        // No model server: the product works without one (heuristic extraction).
        qputenv("VELLUMAR_OLLAMA_BIN", _dir.filePath(QStringLiteral("no-ollama/ollama")).toUtf8());
    }

    void cleanupTestCase() {
        DialogSeam::reset();
        _app.reset(); // stops the backend it started
        _env.reset();
        qunsetenv("VELLUMAR_DATA_DIR");
        qunsetenv("VELLUMAR_OLLAMA_BIN");
        qunsetenv("VELLUMAR_OLLAMA_URL");
    }

    // First run: the landing screen starts the backend and reaches ready, the monitored-folder
    // dialog sets the inbox, and the shell opens on the Command Center.
    void firstRunSetsTheInboxAndOpensTheCommandCenter() {
        _app = vellumarMain({});
        _app->resize(1400, 900);
        _app->show();
        auto* launch = named<QPushButton>(_app.get(), QStringLiteral("launch_command_center_button"));
        QVERIFY(launch);
        QTRY_VERIFY_WITH_TIMEOUT(launch->isVisible() && launch->isEnabled(), kWait);

        QStringList dialogs;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            dialogs << d->objectName();
            auto* field = named<QLineEdit>(d, QStringLiteral("monitored_folder_path_field"));
            auto* confirm = named<QPushButton>(d, QStringLiteral("confirm_monitored_folder_button"));
            if (!field || !confirm) return int(QDialog::Rejected);
            field->setText(_inbox);
            QEventLoop loop;
            connect(d, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(0, confirm, &QPushButton::click);
            QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
            loop.exec();
            return d->result();
        });
        launch->click();
        QTRY_VERIFY_WITH_TIMEOUT(shell() != nullptr, kWait);
        DialogSeam::reset();
        QCOMPARE(dialogs, QStringList{QStringLiteral("monitored_folder_setup_dialog")});

        auto* dash = qobject_cast<DashboardScreen*>(shell()->currentWorkspace());
        QVERIFY(dash);
        QTRY_COMPARE_WITH_TIMEOUT(shellStatus(), QStringLiteral("Local engine online"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(dash->currentForm(), QStringLiteral("main"), kWait);
        QCOMPARE(dash->state()._totalDocsProcessed, 0);
        // The folder the user chose is the one the backend watches.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dash->state()._incomingDir).canonicalPath(), QDir(_inbox).canonicalPath(),
                                  kWait);
    }

    // Files saved into the inbox are filed (byte-identical, originals gone) and appear in the
    // Command Center; the one the extraction is unsure of waits in the Triage Queue, and
    // approving it files it and the counts follow.
    void savedFilesAreFiledShownAndTriaged() {
        QVERIFY(shell());
        auto* dash = workspace<DashboardScreen>(0);
        QVERIFY(dash);
        const int reloadsBefore = dash->controller()->eventReloadCount();
        _leaseA = leaseBytes(QStringLiteral("John Smith"), QStringLiteral("123 Main Street"));
        _leaseB = leaseBytes(QStringLiteral("Ann Lee"), QStringLiteral("9 Elm Road"));
        _notes = QByteArray::fromStdString(textPdfBytes({"Meeting notes\nWe talked about the garden."}));
        saveInto(_inbox, QStringLiteral("lease a.pdf"), _leaseA);
        saveInto(_inbox, QStringLiteral("lease b.pdf"), _leaseB);
        saveInto(_inbox, QStringLiteral("notes.pdf"), _notes);

        QTRY_COMPARE_WITH_TIMEOUT(QDir(_inbox).entryList(QDir::Files).size(), 0, kWait);
        QStringList a = filesWithBytes(_archive, _leaseA);
        QCOMPARE(a.size(), 1);
        QVERIFY2(a[0].startsWith(QStringLiteral("Lease/")), qPrintable(a[0]));
        QCOMPARE(filesWithBytes(_archive, _leaseB).size(), 1);
        const QStringList notes = filesWithBytes(_archive, _notes);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].startsWith(QStringLiteral("Manual_Review/")), qPrintable(notes[0]));

        // Nobody refreshes: the Command Center follows the backend's events. Processed counts
        // what was routed into the archive; the review queue is apart. Each document shows
        // once: filed, not also still waiting in the inbox.
        const QStringList expected{QStringLiteral("lease a.pdf"), QStringLiteral("lease b.pdf"),
                                   QStringLiteral("notes.pdf")};
        QTRY_VERIFY2_WITH_TIMEOUT(dash->state()._totalDocsProcessed == 2 && dash->state()._pendingManualReview == 1 &&
                                      entryNames(dash) == expected &&
                                      shownFolders(dash).contains(QStringLiteral("Lease")),
                                  qPrintable(seen(dash)), kWait);
        QVERIFY(dash->controller()->eventReloadCount() > reloadsBefore);
        for (const FileEntry& e : dash->lastEntries()) QVERIFY2(!e.isQueued(), qPrintable(e.name));
        QCOMPARE(chipCount(dash, QStringLiteral("Lease")), 2);

        // The queue is read when it is opened: the file waiting for review is there without
        // pressing refresh.
        auto* triage = workspace<TriageQueueScreen>(2);
        QVERIFY(triage);
        QTRY_COMPARE_WITH_TIMEOUT(triage->items().size(), size_t(1), kWait);
        triage->_selectItem(triage->items()[0]);
        QCOMPARE(triage->selectedFilename(), QStringLiteral("notes.pdf"));
        triage->_setControllerText(QStringLiteral("document_type"), QStringLiteral("Notes"));
        triage->_setControllerText(QStringLiteral("property_address"), QStringLiteral("9 Elm Road"));
        triage->_approveAndRoute();
        QTRY_COMPARE_WITH_TIMEOUT(triage->items().size(), size_t(0), kWait);
        const QStringList approved = filesWithBytes(_archive, _notes);
        QCOMPARE(approved.size(), 1);
        QVERIFY2(approved[0].startsWith(QStringLiteral("Notes/")), qPrintable(approved[0]));

        dash = workspace<DashboardScreen>(0);
        QTRY_VERIFY2_WITH_TIMEOUT(dash->state()._pendingManualReview == 0 && dash->state()._totalDocsProcessed == 3 &&
                                      shownFolders(dash).contains(QStringLiteral("Notes")),
                                  qPrintable(seen(dash)), kWait);
        QCOMPARE(entryNames(dash), expected);
        QCOMPARE(chipCount(dash, QStringLiteral("Notes")), 1);
    }

    // With the Triage Queue open, a file that reaches review appears by itself; its address,
    // corrected with spaces and in another letter case, files it into the folder that
    // already holds that address, and the value is kept as typed.
    void triageFollowsArrivalsAndReusesTheAddressFolder() {
        QVERIFY(shell());
        const QStringList leaseA = filesWithBytes(_archive, _leaseA);
        QCOMPARE(leaseA.size(), 1);
        const QString folder = QFileInfo(leaseA[0]).path(); // e.g. Lease/123_Main_Street
        QString spoken = folder.section(QLatin1Char('/'), -1).toLower();
        spoken.replace(QLatin1Char('_'), QStringLiteral("  "));

        auto* triage = workspace<TriageQueueScreen>(2);
        QVERIFY(triage);
        QTRY_VERIFY_WITH_TIMEOUT(!triage->isLoading() && triage->currentView() == QStringLiteral("clear"), kWait);
        const QByteArray memo = QByteArray::fromStdString(textPdfBytes({"Memo\nThe gutters need cleaning."}));
        saveInto(_inbox, QStringLiteral("memo.pdf"), memo);
        QTRY_COMPARE_WITH_TIMEOUT(triage->items().size(), size_t(1), kWait);
        QCOMPARE(triage->currentView(), QStringLiteral("working"));

        triage->_selectItem(triage->items()[0]);
        triage->_setControllerText(QStringLiteral("document_type"), QStringLiteral("lease"));
        triage->_setControllerText(QStringLiteral("property_address"), spoken);
        triage->_approveAndRoute();
        QTRY_COMPARE_WITH_TIMEOUT(triage->items().size(), size_t(0), kWait);
        const QStringList filed = filesWithBytes(_archive, memo);
        QCOMPARE(filed, QStringList{folder + QStringLiteral("/memo.pdf")});
        QCOMPARE(QDir(_archive)
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .filter(QStringLiteral("ease"), Qt::CaseInsensitive),
                 QStringList{QStringLiteral("Lease")});
    }

    // The Dropzone uploads a PDF, shows its fields, and routes it into the archive.
    void dropzoneUploadsShowsAndRoutes() {
        QVERIFY(shell());
        auto* dropzone = workspace<DropzoneScreen>(1);
        QVERIFY(dropzone);
        const QByteArray bytes = leaseBytes(QStringLiteral("Kim Park"), QStringLiteral("77 Bay Street"));
        const QString path = _dir.filePath(QStringLiteral("dropped lease.pdf"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        dragOnto(named<DropBox>(dropzone, QStringLiteral("dropzone_box")), {QUrl::fromLocalFile(path)});
        QTRY_VERIFY_WITH_TIMEOUT(dropzone->extractedMetadata().has_value() && !dropzone->isProcessing(), kWait);
        QCOMPARE(dropzone->errorMessage(), std::nullopt);
        auto* tenant = named<QLineEdit>(dropzone, QStringLiteral("field_tenant_or_vendor"));
        QVERIFY(tenant);
        QCOMPARE(tenant->text(), QStringLiteral("Kim Park"));
        QVERIFY(!named<QLineEdit>(dropzone, QStringLiteral("field_confidence_score")));

        auto* route = named<QPushButton>(dropzone, QStringLiteral("approve_route_button"));
        QVERIFY(route && route->isEnabled());
        route->click();
        // The notice says where the file went.
        // (An earlier journey's notice may still be showing: wait for this one.)
        QTRY_VERIFY2_WITH_TIMEOUT(noticeText(dropzone).startsWith(QStringLiteral(
                                      "Organized and routed dropped lease.pdf into Organized_Archives/Lease/")),
                                  qPrintable(noticeText(dropzone)), kWait);
        const QStringList filed = filesWithBytes(_archive, bytes);
        QCOMPARE(filed.size(), 1);
        QVERIFY2(filed[0].startsWith(QStringLiteral("Lease/")), qPrintable(filed[0]));
        QVERIFY(QFile::exists(path)); // the user's own file is left where it was
    }

    // A schema saved with a new folder template changes where the next PDF is filed.
    void newFolderTemplateDecidesWhereTheNextFileGoes() {
        QVERIFY(shell());
        auto* schema = workspace<SchemaBuilderScreen>(4);
        QVERIFY(schema);
        QTRY_VERIFY_WITH_TIMEOUT(!schema->isLoading(), kWait);
        QCOMPARE(schema->loadError(), std::nullopt);
        auto* folders = named<QLineEdit>(schema, QStringLiteral("folder_structure_field"));
        QVERIFY(folders);
        folders->setText(QStringLiteral("./Organized_Archives/{tenant_or_vendor}/{document_type}/"));
        named<QPushButton>(schema, QStringLiteral("save_schema_button"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!schema->isSaving() && !noticeText(schema).isEmpty(), kWait);
        QVERIFY2(!noticeText(schema).startsWith(QStringLiteral("Error")), qPrintable(noticeText(schema)));

        const QByteArray bytes = leaseBytes(QStringLiteral("Lou Diaz"), QStringLiteral("5 Hill Lane"));
        saveInto(_inbox, QStringLiteral("lease c.pdf"), bytes);
        QTRY_COMPARE_WITH_TIMEOUT(filesWithBytes(_archive, bytes).size(), 1, kWait);
        const QString filed = filesWithBytes(_archive, bytes).first();
        QVERIFY2(filed.startsWith(QStringLiteral("Lou")) && filed.contains(QStringLiteral("/Lease/")),
                 qPrintable(filed));
    }

    // Without any model the assistant answers honestly from the filed documents, with page
    // citations that lead to the right file.
    void assistantAnswersFromTheArchiveWithoutAModel() {
        QVERIFY(shell());
        auto* assistant = workspace<AssistantScreen>(3);
        QVERIFY(assistant);
        auto* status = named<ThemedText>(assistant, QStringLiteral("model_status"));
        QVERIFY(status);
        QTRY_VERIFY2_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Local Ollama Offline")),
                                  qPrintable(status->text()), kWait);
        assistant->_sendMessage(QStringLiteral("Who is the tenant at 123 Main Street?"));
        QTRY_VERIFY_WITH_TIMEOUT(!assistant->isLoading() && assistant->messages().size() == 2, kWait);
        QCOMPARE(assistant->errorMessage(), std::nullopt);
        const ChatMessage& answer = assistant->messages().at(1);
        QVERIFY(!answer.isUser);
        // It says that no model answered, then quotes the passages it found.
        QVERIFY2(answer.text.startsWith(QStringLiteral("The local Ollama model is offline")), qPrintable(answer.text));
        QVERIFY2(answer.text.contains(QStringLiteral("John Smith")), qPrintable(answer.text));
        QVERIFY2(answer.citations.is_array() && !answer.citations.empty(), qPrintable(answer.text));
        const auto& top = answer.citations.at(0);
        QCOMPARE(QString::fromStdString(top.value("name", std::string())), QStringLiteral("lease a.pdf"));
        QCOMPARE(top.value("pages", nlohmann::ordered_json()), nlohmann::ordered_json::array({1}));
        QCOMPARE(readAll(citedFile(top)), _leaseA);
    }

    // The backend dies while the app is open: the shell says so, the Command Center keeps its
    // last data behind the error view, and "Retry Connection" brings everything back.
    void backendKilledWhileOpenComesBackOnRetry() {
        QVERIFY(shell());
        auto* dash = workspace<DashboardScreen>(0);
        QTRY_VERIFY2_WITH_TIMEOUT(dash->state()._totalDocsProcessed == 6, qPrintable(seen(dash)), kWait);
        const int before = dash->state()._totalDocsProcessed;
        const QStringList entriesBefore = entryNames(dash);

        const auto state = nlohmann::json::parse(readAll(_env->stateFile()).toStdString(), nullptr, false);
        QVERIFY(state.is_object() && state.contains("server_pid"));
        const qint64 pid = state["server_pid"].get<qint64>();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);

        // Nobody clicks anything: the shell and the Command Center notice by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(shellStatus(), QStringLiteral("Engine offline"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(dash->currentForm(), QStringLiteral("error"), kWait);
        QVERIFY2(dash->errorText().startsWith(QStringLiteral("Local backend exited")), qPrintable(dash->errorText()));
        QCOMPARE(dash->state()._totalDocsProcessed, before);
        QCOMPARE(entryNames(dash), entriesBefore);

        auto* retry = named<QPushButton>(dash, QStringLiteral("retry_connection_button"));
        QVERIFY(retry && retry->isVisible());
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(shellStatus(), QStringLiteral("Local engine online"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(dash->currentForm(), QStringLiteral("main"), kWait);
        QCOMPARE(dash->state()._totalDocsProcessed, before);
        QCOMPARE(entryNames(dash), entriesBefore);

        // The live stream is back too: the next saved file shows without a refresh.
        const QByteArray bytes = leaseBytes(QStringLiteral("Eve Moss"), QStringLiteral("2 Pier Road"));
        saveInto(_inbox, QStringLiteral("lease d.pdf"), bytes);
        QTRY_VERIFY2_WITH_TIMEOUT(
            dash->state()._totalDocsProcessed == before + 1 && entryNames(dash).contains(QStringLiteral("lease d.pdf")),
            qPrintable(seen(dash) + QStringLiteral("; inbox [%1], filed [%2]")
                                        .arg(QDir(_inbox).entryList(QDir::Files).join(QStringLiteral(", ")),
                                             filesWithBytes(_archive, bytes).join(QStringLiteral(", ")))),
            kWait);
        QCOMPARE(filesWithBytes(_archive, bytes).size(), 1);
    }

    // The app started again with a model server running: the assistant answers in the
    // model's words from the filed documents it was given, citing the pages it used.
    void assistantAnswersWithAModelCitingPages() {
        QVERIFY(shell());
        _ollama.setModels({FakeOllama::Model{"llama3.1"}});
        // The model answers from the sources it is given: the one that names the tenant.
        _ollama.setResponder([](const std::string& path, const nlohmann::json& body) {
            if (path != "/api/chat") return FakeOllama::Reply::ok("{}");
            const std::string system = body["messages"].at(0).value("content", std::string());
            const auto sources = system.find("<<<SOURCES");
            if (sources == std::string::npos) return FakeOllama::Reply::ok("No sources were given.");
            for (int n = 1;; ++n) {
                const std::string tag = "[S" + std::to_string(n) + "]";
                const auto at = system.find(tag, sources);
                if (at == std::string::npos) break;
                const std::string source = system.substr(at, system.find("[S", at + tag.size()) - at);
                if (source.find("123 Main Street") != std::string::npos &&
                    source.find("John Smith") != std::string::npos)
                    return FakeOllama::Reply::ok("The tenant at 123 Main Street is John Smith " + tag + ".");
            }
            return FakeOllama::Reply::ok("The documents do not say.");
        });
        _ollama.start();
        qputenv("VELLUMAR_OLLAMA_URL", QByteArray::fromStdString(_ollama.url()));
        const int revision = AppConstants::backendReadyRevision().value();
        BackendService::instance().stopServer();
        AppConstants::requestBackendRetry();
        QTRY_VERIFY_WITH_TIMEOUT(AppConstants::backendReadyRevision().value() > revision, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(shellStatus(), QStringLiteral("Local engine online"), kWait);

        auto* assistant = workspace<AssistantScreen>(3);
        QVERIFY(assistant);
        auto* status = named<ThemedText>(assistant, QStringLiteral("model_status"));
        QTRY_VERIFY2_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Local Model: llama3.1")),
                                  qPrintable(status->text()), kWait);
        const qsizetype before = assistant->messages().size();
        const QString question = QStringLiteral("Who rents 123 Main Street?");
        assistant->_sendMessage(question);
        QTRY_VERIFY_WITH_TIMEOUT(!assistant->isLoading() && assistant->messages().size() == before + 2, kWait);
        QCOMPARE(assistant->errorMessage(), std::nullopt);
        const ChatMessage& answer = assistant->messages().last();
        QCOMPARE(answer.text, QStringLiteral("The tenant at 123 Main Street is John Smith (lease a.pdf, p. 1)."));
        QCOMPARE(answer.citations.size(), size_t(1));
        const auto& cited = answer.citations.at(0);
        QCOMPARE(QString::fromStdString(cited.value("name", std::string())), QStringLiteral("lease a.pdf"));
        QCOMPARE(cited.value("pages", nlohmann::ordered_json()), nlohmann::ordered_json::array({1}));
        QCOMPARE(readAll(citedFile(cited)), _leaseA);

        // The model was asked the user's question, with the filed text as its sources.
        const auto chats = _ollama.requestsTo("/api/chat");
        QCOMPARE(chats.size(), size_t(1));
        const auto& messages = chats[0].body["messages"];
        QCOMPARE(QString::fromStdString(messages.back().value("content", std::string())), question);
        QVERIFY(messages.at(0).value("content", std::string()).find("Tenant: John Smith") != std::string::npos);
    }
};

QTEST_MAIN(TestE2eJourneys)
#include "tst_e2e_journeys.moc"
