// The Command Center against a scripted backend: loading, its failures and the
// backend notifiers, overlapping loads, a screen destroyed mid-load, the folder
// browser, and what the filters and views show.
#include "app_test_env.h"
#include "fake_backend.h"

#include "screens/dashboard/archive_metrics.h"
#include "screens/dashboard/assistant_dock.h"
#include "screens/dashboard/dashboard_assistant_panel.h"
#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/dashboard/directory_dialog.h"
#include "screens/dashboard/document_details_dialog.h"
#include "screens/dashboard/dry_run_dialog.h"
#include "screens/dashboard/file_collection_view.h"
#include "screens/dashboard/filter_toolbar.h"
#include "screens/dashboard/folder_browser.h"
#include "screens/dashboard/system_logs_console.h"
#include "screens/dashboard/watcher_panel.h"
#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/chat_views.h"
#include "widgets/dialog_seam.h"
#include "widgets/ui_kit.h"
#include "widgets/notices.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Metrics fixture. With it, stat card 0 shows total_discovered ("5") rather than
// total_docs_processed (3), and card 2 shows time_saved_minutes as "15 mins". The banner reads "3
// / 5 discovered · 60%", and card 3's value is drawn in warning ink. The three doc_type_counts
// keys, one of them zero, give the category bar its three chips.
const char* kMetrics = R"({"total_docs_processed": 3, "total_discovered": 5, "completion_percentage": 60,
    "time_saved_minutes": 15, "pending_manual_review": 1, "incoming_queue_count": 1,
    "doc_type_counts": {"Lease": 2, "Invoice": 1, "Other": 0}})";

// Recursive listing fixture: two completed leases and one invoice pending review. Only d1 carries
// a routed path and the property address that the "MAPLE" and "Maple" searches hit. With the one
// incoming file from kWatcher, the screen merges these into four entries, with the inbox file
// last.
const char* kListing = R"({"files": [
    {"id": "d1", "name": "lease.pdf", "status": "completed", "routed_path": "Archive/Lease/Maple/lease.pdf",
     "metadata": {"document_type": "Lease", "confidence_score": 92, "property_address": "12 Maple Rd",
                  "client_name": "Jane Roe"}},
    {"id": "d2", "name": "lease2.pdf", "status": "completed",
     "metadata": {"document_type": "Lease", "confidence_score": 88, "property_address": "4 Oak Ave"}},
    {"id": "d3", "name": "bill.pdf", "status": "pending_review",
     "metadata": {"document_type": "Invoice", "confidence_score": 60, "vendor_name": "Acme"}}]})";

// Folder fixture for a non-recursive browse: two folders and one file, which the explorer counts
// as "2 folder(s), 1 file(s)". The root file is what folderFilesView shows first.
const char* kFolder = R"({"folders": [{"name": "Lease", "path": "Lease"}, {"name": "Invoice", "path": "Invoice"}],
    "files": [{"id": "r1", "name": "root.pdf"}]})";

// Watcher fixture: active and idle, with one incoming file that becomes the fourth merged entry.
// Its incoming_dir and subfolders_watched of 2 make the banner text "/inbox · 2 subfolders" and
// the watcher panel's folder text.
const char* kWatcher = R"({"active": true, "status": "idle", "incoming_dir": "/inbox", "incoming_files": ["w.pdf"],
    "incoming_details": [{"name": "w.pdf", "rel_path": "w.pdf"}], "subfolders_watched": 2})";

// The addresses of the replies the app's network manager finished, in order; waits
// on its `finished` signal, never on a fixed sleep.
struct FinishedReplies {
    // Full URL strings, query included, in the order the manager reported them finished, so a
    // query part such as "recursive=true" can be counted.
    QStringList urls;
    // Kept so the destructor can disconnect. The lambda captures `this`, so a connection left
    // behind would append to a destroyed object on the next finished reply.
    QMetaObject::Connection connection;
    FinishedReplies() {
        // The network manager is both sender and context object, so the connection lasts as long
        // as the manager unless it is removed in the destructor.
        connection = QObject::connect(&ApiClient::network(), &QNetworkAccessManager::finished, &ApiClient::network(),
                                      [this](QNetworkReply* r) { urls << r->url().toString(); });
    }
    ~FinishedReplies() { QObject::disconnect(connection); }
    // Substring match through QStringList::filter, so "/api/metrics" counts every metrics reply
    // whatever its query.
    int count(const QString& part) const { return int(urls.filter(part).size()); }
    // Counts from `urls`, not from the spy, so replies that finished before the call also count.
    // Each spy.wait blocks for at most 5 s for another finished signal, and one such timeout makes
    // the call return false.
    bool waitFor(const QString& part, int n = 1) {
        QSignalSpy spy(&ApiClient::network(), &QNetworkAccessManager::finished);
        while (count(part) < n)
            if (!spy.wait(5000)) return false;
        QCoreApplication::processEvents(); // let the awaiting coroutine run on
        return true;
    }
};

} // namespace

// Every slot runs against a new fake backend started in init and stopped in cleanup. Routes are
// scripted per test with fake->on, and the screen's requests are read back from the fake's log.
class TestDashboardScreen final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set by init to the backend that app.start returns; meaningful only between init and cleanup.
    FakeBackend* fake = nullptr;

    // Scripts a reply for every GET the screen makes while loading, plus the event stream. The
    // browse route picks its body from the query: a target containing "recursive=true" gets
    // kListing, any other gets kFolder. Tests call fake->on again afterwards for one path to
    // change just that reply.
    void scriptHappyBackend() {
        fake->on("GET", "/api/events", FakeBackend::Reply::eventStream());
        fake->on("GET", "/api/logs",
                 {200, R"({"logs": [{"timestamp": "09:00", "type": "SCAN", "message": "Watching"}]})"});
        fake->on("GET", "/api/metrics", {200, kMetrics});
        fake->on("GET", "/api/organized/browse", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply{200, r.target.find("recursive=true") != std::string::npos ? kListing : kFolder};
        });
        // The single field "matter" is what makes the primary field label "Matter" in
        // loadsAndShowsTheArchive.
        fake->on("GET", "/api/schema", {200, R"({"industry": "Legal", "fields_to_extract": {"matter": ""}})"});
        fake->on("GET", "/api/watcher/status", {200, kWatcher});
    }

    // Constructing the screen starts its first load; the caller sees the "loading" form before any
    // reply is handled. At 1400 × 900 the assistant is docked, which dockedAssistant relies on.
    std::unique_ptr<DashboardScreen> makeScreen() {
        auto s = std::make_unique<DashboardScreen>();
        s->resize(1400, 900);
        s->show();
        return s;
    }

    // Waits until the screen has settled in its main form with its folder listed.
    void waitLoaded(DashboardScreen* s) {
        // The main form can appear before the load's last steps end. The request counts that tests
        // compare afterwards only hold once both busy flags have cleared as well.
        QTRY_COMPARE(s->currentForm(), QString("main"));
        QTRY_VERIFY(!s->state()._isFetching);
        QTRY_VERIFY(!s->state()._isWatcherBusy);
    }

    // Counts by path alone; `target` keeps the query, so "/api/organized/browse" counts recursive
    // and folder listings together.
    int requestCount(const std::string& method, const std::string& path) {
        return int(fake->requestsTo(method, path).size());
    }

private Q_SLOTS:
    // A new backend per test means request logs and routes never carry over between tests.
    void init() { fake = app.start(); }
    void cleanup() { app.stop(); }

    void loadsAndShowsTheArchive() {
        scriptHappyBackend();
        // Set before the screen exists, so every request of the first load must carry it; the loop
        // at the end checks this.
        AppConstants::apiToken = QStringLiteral("tok-7");
        auto s = makeScreen();
        // Compared at once, not with QTRY: construction itself puts up the placeholders.
        QCOMPARE(s->currentForm(), QString("loading"));
        waitLoaded(s.get());
        QTRY_COMPARE(s->state()._primaryFieldLabel, QString("Matter"));

        // Metrics, then the recursive listing, then the folder and the schema.
        std::vector<std::string> order;
        // Only these three paths are kept, so stream, log and watcher requests cannot disturb the
        // order. The comparison fails if the load sends the listing before metrics or the schema
        // before the folder, and the folder request goes out with an empty `path=`.
        for (const auto& r : fake->requests())
            if (r.path == "/api/metrics" || r.path == "/api/organized/browse" || r.path == "/api/schema")
                order.push_back(r.target);
        QCOMPARE(order, (std::vector<std::string>{"/api/metrics", "/api/organized/browse?recursive=true",
                                                  "/api/organized/browse?path=", "/api/schema"}));
        // Card 0 shows the discovered count 5, not the processed 3, so the two figures must not be
        // swapped.
        QCOMPARE(s->statCards()->card(0)->valueText()->text(), QString("5"));
        QCOMPARE(s->statCards()->card(2)->valueText()->text(), QString("15 mins"));
        QCOMPARE(s->statCards()->card(3)->valueText()->ink(), Ink::Warning);
        QCOMPARE(s->progressBanner()->figuresText(), QString("3 / 5 discovered · 60%"));
        QCOMPARE(s->progressBanner()->folderText(), QString("/inbox · 2 subfolders"));
        QCOMPARE(s->explorerTitle(), QString("Organized Folder Explorer"));
        QCOMPARE(s->explorerCount(), QString("2 folder(s), 1 file(s)"));
        // Waiting means an inbox file that is not yet archived.
        QCOMPARE(s->lastEntries().size(), 4); // three archived, one waiting
        QCOMPARE(s->folderGrid()->folders().size(), 2);
        QCOMPARE(s->folderFilesView()->entry(0).name, QString("root.pdf"));
        // Every request carries the token header when a token is set.
        for (const auto& r : fake->requests()) QVERIFY2(r.header("X-Vellumar-Token") == "tok-7", r.target.c_str());
    }

    // `listingStatus` -1 stands for a 200 answer with an HTML body. `backendError`, when not
    // empty, is put into AppConstants before the screen loads. A 401 on either request gives the
    // authentication text even when metrics also answers 500. A backend error text takes the place
    // of both generic texts.
    void loadFailures_data() {
        QTest::addColumn<int>("metricsStatus");
        QTest::addColumn<int>("listingStatus");
        QTest::addColumn<QString>("backendError");
        QTest::addColumn<QString>("expected");
        const QString auth = "Authentication failed (HTTP 401) against http://127.0.0.1:8000. A stale uvicorn "
                             "instance may be using a different VELLUMAR_API_TOKEN.";
        const QString connect =
            "Could not connect to the Vellumar engine at http://127.0.0.1:8000. Make sure it is running.";
        QTest::newRow("401 on the listing") << 200 << 401 << "" << auth;
        QTest::newRow("401 wins over 500") << 500 << 401 << "" << auth;
        QTest::newRow("401 with a backend error") << 401 << 200 << "Token refused"
                                                  << "Token refused";
        QTest::newRow("500") << 500 << 200 << "" << connect;
        // A body that does not parse as JSON is reported like an unreachable engine, not like an
        // authentication failure.
        QTest::newRow("not JSON") << 200 << -1 << "" << connect;
        QTest::newRow("500 with a backend error") << 200 << 503 << "Backend exited"
                                                  << "Backend exited";
    }
    void loadFailures() {
        QFETCH(int, metricsStatus);
        QFETCH(int, listingStatus);
        QFETCH(QString, backendError);
        QFETCH(QString, expected);
        fake->on("GET", "/api/metrics", {metricsStatus, kMetrics});
        fake->on("GET", "/api/organized/browse",
                 listingStatus < 0 ? FakeBackend::Reply{200, "<html>", "text/html"}
                                   : FakeBackend::Reply{listingStatus, kListing});
        if (!backendError.isEmpty()) {
            // Set while the loads run; the listener itself is tested below.
            AppConstants::backendError().set(backendError);
        }
        auto s = makeScreen();
        QTRY_COMPARE(s->currentForm(), QString("error"));
        QCOMPARE(s->errorText(), expected);
        // A failed load must still clear the busy flag; otherwise later loads would see one as
        // running.
        QVERIFY(!s->state()._isFetching);
    }

    void errorMessageFillsItsColumn() {
        // A long message is laid out as wide as its column (560 px) before it wraps.
        fake->on("GET", "/api/organized/browse", {401, kListing});
        // The screen is narrowed after construction, so the error message must lay out again at
        // 1280 px wide.
        auto s = makeScreen();
        s->resize(1280, 800);
        QTRY_COMPARE(s->currentForm(), QString("error"));
        auto* message = s->findChild<ThemedText*>("dashboard_error_message");
        QVERIFY(message);
        // More than 500 px shows that the label takes nearly the whole 560 px column instead of
        // wrapping at a narrower hint.
        QTRY_VERIFY2(message->width() > 500, qPrintable(QString::number(message->width())));
    }

    void startingBackendKeepsPlaceholders() {
        // While the backend is marked as starting, a failed load keeps the placeholders instead of
        // switching to the error form.
        AppConstants::isBackendStarting().set(true);
        fake->on("GET", "/api/metrics", {500, "{}"});
        auto s = makeScreen();
        // Metrics failing does not stop the load from asking for the listing. Waiting for that one
        // request and for the busy flag shows that the load has run through.
        QTRY_VERIFY(requestCount("GET", "/api/organized/browse") == 1);
        QTRY_VERIFY(!s->state()._isFetching);
        QCOMPARE(s->currentForm(), QString("loading"));

        // The supervisor reports ready: the dashboard loads on its own.
        scriptHappyBackend();
        // Ready starts a new load by itself. The expected metrics count of 2 is the failed first
        // request plus this reload.
        AppConstants::notifyBackendReady();
        waitLoaded(s.get());
        QCOMPARE(requestCount("GET", "/api/metrics"), 2);
    }

    void backendErrorShowsAtOnceAndReadyReloads() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // Setting the backend error switches to the error form synchronously; the next line
        // compares without waiting.
        AppConstants::backendError().set(QString("The local engine stopped."));
        QCOMPARE(s->currentForm(), QString("error"));
        QCOMPARE(s->errorText(), QString("The local engine stopped."));
        // While starting again nothing changes; ready brings one reload.
        AppConstants::isBackendStarting().set(true);
        // Starting again leaves the error form in place; only the ready notice brings the single
        // reload counted as the second metrics request.
        QCOMPARE(s->currentForm(), QString("error"));
        AppConstants::notifyBackendReady();
        waitLoaded(s.get());
        QCOMPARE(requestCount("GET", "/api/metrics"), 2);
    }

    void readyWhileShowingDataDoesNothing() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // Ready while data is shown neither changes the form nor reloads: metrics stays at one
        // request.
        AppConstants::notifyBackendReady();
        QCOMPARE(s->currentForm(), QString("main"));
        QCOMPARE(requestCount("GET", "/api/metrics"), 1);
    }

    void retryConnection() {
        fake->on("GET", "/api/metrics", {500, "{}"});
        auto s = makeScreen();
        QTRY_COMPARE(s->currentForm(), QString("error"));
        // The spy shows that the retry button also asks the backend supervisor to retry, through
        // the shared observable, once per click.
        QSignalSpy retries(&AppConstants::backendRetryRequest(), &ObservableBase::changed);
        // The routes are scripted before the click so that the reload it starts can succeed.
        scriptHappyBackend();
        s->findChild<QPushButton*>("retry_connection_button")->click();
        QCOMPARE(retries.size(), 1);
        // The placeholders come back synchronously on the click, before any request is answered.
        QCOMPARE(s->currentForm(), QString("loading"));
        waitLoaded(s.get());
    }

    void destroyedDuringLoad() {
        scriptHappyBackend();
        // The 200 ms delay keeps the load waiting on metrics, so the screen can be destroyed while
        // its load is suspended.
        fake->on("GET", "/api/metrics", FakeBackend::Reply{200, kMetrics}.withDelay(200ms));
        auto s = makeScreen();
        // Created before the delayed reply can finish, so its finish is recorded.
        FinishedReplies finished;
        QTRY_COMPARE(requestCount("GET", "/api/metrics"), 1);
        s.reset();
        // Waiting for the metrics reply lets the suspended load resume. The listing count of zero
        // shows that it stopped instead of going on for a destroyed screen.
        QVERIFY(finished.waitFor("/api/metrics"));
        // Nothing more was asked after the screen went.
        QCOMPARE(requestCount("GET", "/api/organized/browse"), 0);
    }

    void overlappingLoads() {
        // The first load's listing is slow (older data); the second load's is quick.
        std::atomic<int> calls{0};
        fake->on("GET", "/api/metrics", {200, kMetrics});
        fake->on("GET", "/api/organized/browse", [&calls](const FakeBackend::Request& r) {
            if (r.target.find("recursive=true") == std::string::npos) return FakeBackend::Reply{200, kFolder};
            // 400 ms is long enough for the second load to finish first, so the older answer lands
            // last.
            if (calls++ == 0) return FakeBackend::Reply{200, R"({"files": [{"name": "old.pdf"}]})"}.withDelay(400ms);
            return FakeBackend::Reply{200, R"({"files": [{"name": "new.pdf"}]})"};
        });
        FinishedReplies finished;
        auto s = makeScreen();
        // The second load starts only once the first load's recursive request has been sent, so
        // the two loads really overlap.
        QTRY_COMPARE(calls.load(), 1);
        s->controller()->_fetchData();
        QTRY_COMPARE(s->currentForm(), QString("main"));
        QCOMPARE(s->lastEntries().first().name, QString("new.pdf"));
        // The older answer arrives afterwards and does not bring older data back.
        QVERIFY(finished.waitFor("recursive=true", 2));
        QCOMPARE(s->lastEntries().first().name, QString("new.pdf"));
        QCOMPARE(s->currentForm(), QString("main"));
    }

    void secondLoadRepaintsPlaceholdersUntilFirstEnds() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // Delaying metrics keeps the first of the next two loads running when the second is
        // called.
        fake->on("GET", "/api/metrics", FakeBackend::Reply{200, kMetrics}.withDelay(150ms));
        s->controller()->_fetchData();
        s->controller()->_fetchData();
        // The second call repaints the placeholders at once, even though a load is still running.
        QCOMPARE(s->currentForm(), QString("loading"));
        QTRY_COMPARE(s->currentForm(), QString("main"));
        QTRY_VERIFY(!s->state()._isFetching);
        // Three metrics requests: one for the initial load and one for each call, so the second
        // call is not dropped while the first runs.
        QCOMPARE(requestCount("GET", "/api/metrics"), 3);
    }

    void folderBrowser() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // A nested path with a space shows the encoding: "/" becomes %2F and the space becomes "+"
        // in the query.
        s->controller()->openFolder("Lease/Main St");
        QTRY_VERIFY(!s->state()._isFolderLoading);
        QCOMPARE(fake->requests().back().target, std::string("/api/organized/browse?path=Lease%2FMain+St"));
        QStringList crumbs;
        for (auto* b : s->breadcrumbs()->crumbs()) crumbs << b->text();
        // The root crumb comes first, then one crumb for each path segment.
        QCOMPARE(crumbs, (QStringList{"Organized Archives", "Lease", "Main St"}));
        s->breadcrumbs()->crumbs()[1]->click();
        // The crumb click sets the path synchronously; the listing request follows.
        QCOMPARE(s->state()._currentPath, QString("Lease"));
        QTRY_VERIFY(!s->state()._isFolderLoading);
        QCOMPARE(fake->requests().back().target, std::string("/api/organized/browse?path=Lease"));
        s->breadcrumbs()->crumbs()[0]->click();
        QCOMPARE(s->state()._currentPath, QString(""));
        QTRY_VERIFY(!s->state()._isFolderLoading);
        // The root crumb browses with an empty `path=`, the same target the first load uses.
        QCOMPARE(fake->requests().back().target, std::string("/api/organized/browse?path="));

        // Only the folder asked for last fills the browser.
        fake->on("GET", "/api/organized/browse", [](const FakeBackend::Request& r) {
            if (r.target.find("slow") != std::string::npos)
                return FakeBackend::Reply{200, R"({"folders": [{"name": "stale", "path": "stale"}]})"}.withDelay(300ms);
            return FakeBackend::Reply{200, R"({"folders": [{"name": "fresh", "path": "fresh"}]})"};
        });
        FinishedReplies finished;
        s->controller()->openFolder("slow");
        s->controller()->openFolder("quick");
        // "quick" answers first and clears the loading flag. The later "slow" reply, awaited
        // below, must not replace the folders.
        QTRY_VERIFY(!s->state()._isFolderLoading);
        QCOMPARE(s->state()._folders.first().name, QString("fresh"));
        QVERIFY(finished.waitFor("path=slow"));
        QCOMPARE(s->state()._folders.first().name, QString("fresh"));
    }

    void filtersAndViews() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        FilterToolbar* bar = s->filterToolbar();

        // Typing switches to the filtered results.
        QTest::keyClicks(bar->searchField(), "MAPLE");
        QCOMPARE(s->explorerTitle(), QString("Filtered Search Results"));
        QCOMPARE(s->filteredHeaderText(), QString("Search & filter results (1 file(s))"));
        QVERIFY(bar->resetButton()->isVisibleTo(s.get()));
        QVERIFY(!s->breadcrumbs()->isVisibleTo(s.get()));
        bar->searchField()->clear();
        QCOMPARE(s->explorerTitle(), QString("Organized Folder Explorer"));

        // A selection no longer among the choices shows "All" unmarked, still filters.
        s->state()._selectedProperty = "Gone Street";
        s->_rebuild();
        QCOMPARE(bar->filter(0)->shownValue(), QString("All"));
        QVERIFY(!bar->filter(0)->isMarked());
        QVERIFY(bar->resetButton()->isVisibleTo(s.get()));
        // Zero rows: the unmatched selection still filters, even though its chip reads "All".
        QCOMPARE(s->lastFilteredRows().size(), 0);
        bar->resetButton()->click();
        QCOMPARE(s->state()._selectedProperty, QString("All"));

        // Choosing in a dropdown passes the full text; the chip is then marked.
        QComboBox* status = bar->filter(2)->combo();
        status->setCurrentIndex(2);
        Q_EMIT status->activated(2);
        QCOMPARE(s->state()._selectedStatus, QString("Pending Review"));
        QVERIFY(bar->filter(2)->isMarked());
        // Only d3 is pending review, hence one file.
        QCOMPARE(s->explorerCount(), QString("1 file(s)"));
        s->controller()->resetFilters();

        // The legend chip selects its category, and again returns to "All".
        auto chips = s->categoryBar()->chips();
        QCOMPARE(chips.size(), 3);
        chips[1]->click();
        QCOMPARE(s->state()._selectedDocType, QString("Invoice"));
        // The chip list is fetched again because choosing may rebuild the chips; clicking the
        // chosen one returns to "All".
        s->categoryBar()->chips()[1]->click();
        QCOMPARE(s->state()._selectedDocType, QString("All"));
        // The share is count over total with one decimal: 2 of 3 gives 66.7%, and 0 of 3 gives
        // 0.0% rather than being left out.
        QCOMPARE(CategoryBar::tooltipText("Other", 0, 3), QString("Other: 0 (0.0%)"));
        QCOMPARE(CategoryBar::tooltipText("Lease", 2, 3), QString("Lease: 2 (66.7%)"));
    }

    // A theme switch with unchanged counts (nothing calls setCounts with news) still gives
    // the legend dots the new palette, in step with the bar's segments.
    void legendDotsFollowTheTheme_data() {
        // `second` is the colour expected for chip 1's dot in the `to` mode; chip 0's dot is
        // compared with DesignTokens::primary in either mode.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QColor>("second");
        QTest::newRow("dark to light") << int(ThemeMode::Dark) << int(ThemeMode::Light) << QColor(0xFF94A3B8);
        QTest::newRow("light to dark") << int(ThemeMode::Light) << int(ThemeMode::Dark) << QColor(0xFF52525B);
    }
    // The bar is built and shown in `from`, then the mode switches and setCounts is called again
    // with identical counts. The dots must repaint even though nothing in the data changed.
    void legendDotsFollowTheTheme() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QColor, second);
        DesignTokens::applyMode(ThemeMode(from));
        const QList<QPair<QString, int>> counts{{"Lease", 3}, {"Invoice", 2}};
        CategoryBar bar;
        bar.resize(600, 140);
        bar.setCounts(counts, kAll);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        DesignTokens::applyMode(ThemeMode(to));
        bar.setCounts(counts, kAll);
        auto dot = [&bar](int i) {
            QAbstractButton* chip = bar.chips()[i];
            // Samples the chip's own rendering at x 14, half way down, where the test expects the
            // legend dot.
            return chip->grab().toImage().pixelColor(14, chip->height() / 2);
        };
        QCOMPARE(dot(0), DesignTokens::primary);
        QCOMPARE(dot(1), second);
        // colourAt must agree with the painted dot, so bar segments and legend dots share one
        // palette.
        QCOMPARE(CategoryBar::colourAt(1, "Invoice", kAll), second);
        // The global mode goes back to Dark whatever the row, because tests that set no mode run
        // after this one.
        DesignTokens::applyMode(ThemeMode::Dark);
    }

    void filterDropDownsShowFocus_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << int(ThemeMode::Dark);
        QTest::newRow("light") << int(ThemeMode::Light);
    }
    void filterDropDownsShowFocus() {
        QFETCH(int, mode);
        DesignTokens::applyMode(ThemeMode(mode));
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        // The line edit comes first in the window, so one Tab press moves focus onto the filter's
        // combo box.
        auto* filter = new DropdownFilter(u'x', &window);
        layout->addWidget(before);
        layout->addWidget(filter);
        filter->setState("Status", {"All", "Completed"}, "All");
        window.show();
        window.activateWindow();
        // The window must be active before setFocus and the Tab key have any effect.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Pixel x 1 at mid height is the filter's left edge, where the focus ring would be drawn.
        auto edge = [filter] { return filter->grab().toImage().pixelColor(1, filter->height() / 2); };
        before->setFocus();
        // Before and after keyboard focus the edge is not in the primary colour, so the ring
        // appears only with focus.
        QVERIFY(edge() != DesignTokens::primary);
        QTest::keyClick(before, Qt::Key_Tab); // reached by keyboard
        QVERIFY(filter->combo()->hasFocus());
        QCOMPARE(edge(), DesignTokens::primary);
        before->setFocus();
        QVERIFY(edge() != DesignTokens::primary);
        // Restores Dark for the tests that follow, as legendDotsFollowTheTheme does.
        DesignTokens::applyMode(ThemeMode::Dark);
    }

    void openingEntries() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // A search of only spaces still switches to the results view but filters nothing out, so
        // all four merged entries are listed.
        s->controller()->setSearchText(" ");
        FileCollectionView* view = s->filteredView();
        QCOMPARE(view->count(), 4); // only spaces: every entry, in the results view
        s->controller()->setViewMode("list");
        QCOMPARE(view->mode(), FileCollectionView::Mode::List);
        QSignalSpy opened(s.get(), &DashboardScreen::detailsRequested);
        QStringList dialogs;
        // Each dialog opened through the seam is recorded by object name and rejected at once, so
        // no modal loop blocks the test.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            dialogs << d->objectName();
            return int(QDialog::Rejected);
        });
        // Tile 3 is the inbox file. It has no backend document, so clicking it neither emits
        // detailsRequested nor opens a dialog.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->tileRect(3).center()); // waiting in the inbox
        QCOMPARE(opened.size(), 0);
        // Tile 0 is d1. One click both emits detailsRequested with that entry and opens the
        // document details dialog through the seam.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->tileRect(0).center());
        DialogSeam::reset();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().value<FileEntry>().documentId, std::optional<QString>("d1"));
        QCOMPARE(dialogs, QStringList{"document_details_dialog"});

        // A narrower search: the first row shown is the third entry merged, and opens it.
        DialogSeam::setDialogHandler([](QDialog*) { return int(QDialog::Rejected); });
        s->controller()->setSearchText("bill");
        QCOMPARE(view->count(), 1);
        QCOMPARE(view->entry(0).name, QString("bill.pdf"));
        // After the narrower search, tile 0 is the third merged entry, d3, so rows map back to
        // their merged entries.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->tileRect(0).center());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last().first().value<FileEntry>().documentId, std::optional<QString>("d3"));
    }

    void eventStreamDrivesTheScreen() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // The stream opens once, and the single line from /api/logs fills the console. The stream
        // request asks for text/event-stream.
        QTRY_COMPARE(fake->openStreamCount(), 1);
        QTRY_COMPARE(s->logConsole()->model()->rowCount(), 1);
        QCOMPARE(fake->requestsTo("GET", "/api/events").front().header("Accept"), std::string("text/event-stream"));

        WatcherPanel* panel = s->watcherPanel();
        QCOMPARE(panel->headline(), QString("Watching incoming folders"));
        // A watcher_status event updates the headline from status and current_file, and marks
        // pipeline step 2 as active.
        fake->sendEvent("watcher_status", R"({"status": "processing", "current_file": "a.pdf"})");
        QTRY_COMPARE(panel->headline(), QString("Processing a.pdf"));
        QVERIFY(panel->step(2)->step().active);
        // A SUCCESS log adds a console row and moves the pipeline on: step 3 becomes active and
        // chevron 2 lights.
        fake->sendEvent("log", R"({"type": "SUCCESS", "message": "Routed a.pdf to Lease"})");
        QTRY_COMPARE(s->logConsole()->model()->rowCount(), 2);
        QVERIFY(panel->step(3)->step().active);
        QVERIFY(panel->chevron(2)->isLit());

        // A burst of changes while a reload runs: one more reload, not one per change.
        fake->on("GET", "/api/metrics", FakeBackend::Reply{200, kMetrics}.withDelay(150ms));
        std::string burst;
        // Fifty server-sent events in one write; each is an event line and a data line ended by a
        // blank line.
        for (int i = 0; i < 50; ++i) burst += "event: documents_changed\ndata: {\"count\": 1}\n\n";
        const int revision = AppConstants::documentsChangedRevision().value();
        QSignalSpy settled(s->controller(), &DashboardController::eventReloadsSettled);
        fake->sendRaw(burst);
        // Every change is passed on to the other screens that list documents.
        QTRY_COMPARE(AppConstants::documentsChangedRevision().value(), revision + 50);
        QTRY_COMPARE(settled.count(), 1);
        // The first change's reload, and one more for the 49 that came while it ran.
        QCOMPARE(s->controller()->eventReloadCount(), 2);
        QCOMPARE(s->currentForm(), QString("main"));
        // Data that is not a JSON object causes no reload and no revision bump. An empty log
        // object still adds a console row, which makes the count 3.
        fake->sendEvent("documents_changed", "refresh"); // not a JSON object: no reload
        fake->sendEvent("log", "{}");
        QTRY_COMPARE(s->logConsole()->model()->rowCount(), 3);
        QCOMPARE(s->controller()->eventReloadCount(), 2);
        QCOMPARE(settled.count(), 1);
        QCOMPARE(AppConstants::documentsChangedRevision().value(), revision + 50);

        // Gone with the screen.
        s.reset();
        // Destroying the screen closes its stream on the fake's side.
        QTRY_COMPARE(fake->openStreamCount(), 0);
    }

    void streamRefusedIsRetriedEveryFiveSeconds_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("503") << 503;
    }
    void streamRefusedIsRetriedEveryFiveSeconds() {
        QFETCH(int, status);
        scriptHappyBackend();
        // Any non-200 answer on the stream, whether 401 or 503, is handled the same way.
        fake->on("GET", "/api/events", {status, R"({"detail": "no"})"});
        auto s = makeScreen();
        waitLoaded(s.get());
        // A refused stream arms the reconnect timer at 5000 ms and leaves no subscription, while
        // the dashboard stays on its main form.
        QTRY_VERIFY(s->controller()->reconnectTimer()->isActive());
        QCOMPARE(s->controller()->reconnectTimer()->interval(), 5000);
        QVERIFY(!s->controller()->hasEventSubscription());
        QCOMPARE(s->currentForm(), QString("main")); // the stream reports nothing to the user
        // The delay is shortened and the timer started by hand so that several retries fit in the
        // test. Four or more requests mean that each refused attempt arms the timer again.
        s->controller()->setReconnectDelay(20ms);
        s->controller()->reconnectTimer()->start();
        QTRY_VERIFY(requestCount("GET", "/api/events") >= 4);
    }

    void backendBackAfterOutageReloads() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        QTRY_COMPARE(fake->openStreamCount(), 1);
        // The short delay lets the stream reconnect quickly once the backend returns.
        s->controller()->setReconnectDelay(50ms);
        fake->stop(); // the backend goes away: the stream ends, a refresh fails
        QTRY_VERIFY(!s->controller()->hasEventSubscription());
        // With the backend stopped, a manual refresh fails and shows the error form.
        s->findChild<IconButton*>("refresh_dashboard_button")->click();
        QTRY_COMPARE(s->currentForm(), QString("error"));
        const int loads = requestCount("GET", "/api/metrics");
        // Nothing is clicked after the restart: the stream reopens on its timer and its opening
        // reloads the screen. The metrics count above `loads` shows that this reload happened.
        fake->start(); // back: the next stream that opens reloads the screen by itself
        QTRY_COMPARE(s->currentForm(), QString("main"));
        QVERIFY(requestCount("GET", "/api/metrics") > loads);
        QTRY_VERIFY(s->controller()->hasEventSubscription());
    }

    // A document filed while no stream was open (the stream dropped, the backend restarted)
    // was announced to nobody: the next stream that opens reads the archive again.
    void reopenedStreamCatchesUpOnWhatItMissed() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        QTRY_VERIFY(s->controller()->hasEventSubscription());
        QCOMPARE(s->state()._totalDocsProcessed, 3);
        // Closing the streams from the fake's side drops the subscription while the screen keeps
        // its data.
        fake->closeStreams();
        QTRY_VERIFY(!s->controller()->hasEventSubscription());
        std::string later = kMetrics;
        const std::string processed = "\"total_docs_processed\": 3";
        // Raises total_docs_processed from 3 to 4 in a copy of the fixture. The substring occurs
        // once in kMetrics; if it were missing, find would return npos and replace would throw
        // std::out_of_range.
        later.replace(later.find(processed), processed.size(), "\"total_docs_processed\": 4");
        fake->on("GET", "/api/metrics", {200, later});
        const int reloads = s->controller()->eventReloadCount();
        s->controller()->setReconnectDelay(20ms);
        s->controller()->reconnectTimer()->start();
        // The new count appears only if the reopened stream reloads. The higher eventReloadCount
        // shows that this reload was counted as an event reload.
        QTRY_COMPARE(s->state()._totalDocsProcessed, 4);
        QVERIFY(s->controller()->eventReloadCount() > reloads);
        QCOMPARE(s->currentForm(), QString("main"));
    }

    // The backend reports ready while a load runs and the stream waits for its next attempt:
    // the stream opens now, not when the reconnect timer fires.
    void readyDuringALoadReopensTheStreamAtOnce() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        QTRY_VERIFY(s->controller()->hasEventSubscription());
        fake->closeStreams();
        // After the drop, the next attempt waits on the 5000 ms timer.
        QTRY_VERIFY(s->controller()->reconnectTimer()->isActive());
        QCOMPARE(s->controller()->reconnectTimer()->interval(), 5000);
        // The 300 ms delay keeps the refresh's load running while ready is reported.
        fake->on("GET", "/api/metrics", FakeBackend::Reply{200, kMetrics}.withDelay(300ms));
        s->findChild<IconButton*>("refresh_dashboard_button")->click();
        // The refresh click sets the busy flag synchronously.
        QVERIFY(s->state()._isFetching);
        AppConstants::notifyBackendReady();
        // 2500 ms is well under the 5000 ms timer, so the subscription must come from the ready
        // notice.
        QTRY_VERIFY_WITH_TIMEOUT(s->controller()->hasEventSubscription(), 2500);
        waitLoaded(s.get());
    }

    void refreshKeysReloadLikeTheButton_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("F5") << QKeySequence(Qt::Key_F5);
        QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
    }
    void refreshKeysReloadLikeTheButton() {
        QFETCH(QKeySequence, keys);
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        // The window has to be active before the key sequence is sent to it.
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        const int metrics = requestCount("GET", "/api/metrics");
        const int watcher = requestCount("GET", "/api/watcher/status");
        // Each key press means exactly one more metrics request and one more watcher status
        // request, the same as the refresh button.
        QTest::keySequence(s.get(), keys);
        QTRY_COMPARE(requestCount("GET", "/api/metrics"), metrics + 1);
        QTRY_COMPARE(requestCount("GET", "/api/watcher/status"), watcher + 1);
        waitLoaded(s.get());
    }

    // Search finds documents by the words on their pages too: the metadata match shows at
    // once, the page-text matches join when the backend answers, marked as such.
    void searchAlsoFindsPageText() {
        scriptHappyBackend();
        // Only a lower-case "q=gonzalez" or "q=maple" in the target gets matches, so "Maple" gets
        // an empty list. The match "gone" names a document that is not in the listing.
        fake->on("GET", "/api/documents/search", [](const FakeBackend::Request& r) {
            // Both leases hold the words on their pages; "gone" is no longer listed.
            const bool found =
                r.target.find("q=gonzalez") != std::string::npos || r.target.find("q=maple") != std::string::npos;
            return FakeBackend::Reply{200, found ? R"({"matches": [{"id": "d2", "page": 3}, {"id": "d1", "page": 1},
                                                                    {"id": "gone", "page": 1}]})"
                                                 : R"({"matches": []})"};
        });
        auto s = makeScreen();
        waitLoaded(s.get());
        // Names of the rows the filter kept, sorted, so the order of the backend's answer does not
        // matter.
        auto shown = [&s] {
            QStringList names;
            for (int i : s->lastFilteredRows()) names << s->lastEntries()[i].name;
            names.sort();
            return names;
        };
        // The capitalised query gets no page-text matches from the route, so only d1 shows, from
        // its metadata.
        s->controller()->setSearchText("Maple"); // in d1's metadata only
        QCOMPARE(shown(), QStringList{"lease.pdf"});
        s->controller()->setSearchText("gonzalez");
        QCOMPARE(shown(), QStringList{}); // no metadata holds it; the keystroke did not wait
        // After the reply, both leases join and "gone" is dropped, since it has no entry.
        QTRY_COMPARE(shown(), (QStringList{"lease.pdf", "lease2.pdf"}));
        QCOMPARE(s->filteredView()->count(), 2);
        // The label shows the page number: page 3 gives "Text match · p. 3".
        QCOMPARE(FileCollectionView::textMatchLabel(3), QString::fromUtf8("Text match \u00B7 p. 3"));
        // With no metadata match, both leases are text-only matches, each with its page.
        QCOMPARE(s->state().textOnlyMatches(s->lastEntries(), s->lastFilteredRows()),
                 (QHash<QString, int>{{"d2", 3}, {"d1", 1}}));
        // Matched by its metadata too: not marked as a text match.
        s->controller()->setSearchText("maple");
        QCOMPARE(shown(), QStringList{"lease.pdf"});
        QTRY_COMPARE(shown(), (QStringList{"lease.pdf", "lease2.pdf"}));
        QCOMPARE(s->state().textOnlyMatches(s->lastEntries(), s->lastFilteredRows()), (QHash<QString, int>{{"d2", 3}}));
        s->controller()->setSearchText("");
        // An empty search leaves no filtered rows instead of listing every entry.
        QCOMPARE(s->lastFilteredRows().size(), 0);
    }

    void watcherActions() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        WatcherPanel* panel = s->watcherPanel();
        // value_or gives an empty text when no notice is shown, so a missing notice compares
        // unequal instead of failing.
        auto notice = [&s] { return currentNotice(s.get()).value_or(Notice{}).text; };

        fake->on("POST", "/api/watcher/toggle", {200, R"({"active": false, "status": "paused"})"});
        panel->toggleButton()->click();
        // The toggle button is disabled while its request runs.
        QVERIFY(!panel->toggleButton()->isEnabled());
        QTRY_COMPARE(requestCount("GET", "/api/watcher/status"), 2); // the toggle's reply, then a fresh status
        QTRY_VERIFY(panel->toggleButton()->isEnabled());

        fake->on("POST", "/api/watcher/scan", {500, R"({"detail": "Inbox missing"})"});
        panel->scanButton()->click();
        QCOMPARE(panel->scanButton()->text(), QString("Scanning"));
        QVERIFY(!panel->scanButton()->isEnabled());
        // The error notice wraps the backend's detail as "Error triggering scan: Exception: " plus
        // the detail, and the button gets its label back.
        QTRY_COMPARE(notice(), QString("Error triggering scan: Exception: Inbox missing"));
        QCOMPARE(panel->scanButton()->text(), QString("Scan Now"));
        fake->on("POST", "/api/watcher/scan", {200, R"({"processed": []})"});
        panel->scanButton()->click();
        // An empty `processed` list still reports completion with a count of 0.
        QTRY_COMPARE(notice(), QString("Scan complete. Processed 0 file(s)."));

        // With watcher_paused true, the notice names the restored path and the pause.
        fake->on("POST", "/api/routing/undo", {200, R"({"restored_path": "/inbox/a.pdf", "watcher_paused": true})"});
        panel->undoButton()->click();
        QTRY_COMPARE(notice(),
                     QString("Restored \"/inbox/a.pdf\" and paused watcher so it is not re-routed immediately."));
        // Each next click waits for the undo button to be enabled again, so replies cannot
        // overlap.
        QTRY_VERIFY(panel->undoButton()->isEnabled());
        fake->on("POST", "/api/routing/undo", {200, R"({"restored_path": "/inbox/b.pdf"})"});
        panel->undoButton()->click();
        // Without watcher_paused, the notice says that the file went back to the Triage Queue.
        QTRY_COMPARE(notice(), QString("Restored \"/inbox/b.pdf\" back to Triage Queue."));
        QTRY_VERIFY(panel->undoButton()->isEnabled());
        fake->on("POST", "/api/routing/undo", {409, R"({"detail": "Nothing to undo"})"});
        panel->undoButton()->click();
        // A 409 reports the backend's detail after "Undo failed: ".
        QTRY_COMPARE(notice(), QString("Undo failed: Nothing to undo"));
        QTRY_VERIFY(panel->undoButton()->isEnabled());
    }

    void monitoredDirectory() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        QCOMPARE(s->watcherPanel()->folderText(), QString("/inbox"));
        QString answer;
        QStringList seen;
        // Folder requests get "/picked" and other kinds get nothing, so the browse button fills
        // the field with "/picked".
        DialogSeam::setFilePickerHandler([](const DialogSeam::FileRequest& r) {
            return r.kind == DialogSeam::FileKind::Folder ? QStringList{"/picked"} : QStringList{};
        });
        // Records the field after opening, after the preset and after browsing, then puts in
        // `answer` and accepts. Non-directory dialogs are rejected.
        DialogSeam::setDialogHandler([&answer, &seen](QDialog* d) {
            auto* dialog = qobject_cast<DirectoryDialog*>(d);
            if (!dialog) return int(QDialog::Rejected);
            seen << dialog->field()->text();
            dialog->findChild<QPushButton*>("preset_Temp_Uploads")->click();
            seen << dialog->field()->text();
            dialog->findChild<QPushButton*>("browse_computer_button")->click();
            seen << dialog->field()->text();
            dialog->field()->setText(answer);
            return int(QDialog::Accepted);
        });
        // The same folder, or nothing, sends nothing.
        for (const char* same : {" /inbox ", "  "}) {
            answer = same;
            s->watcherPanel()->folderChip()->click();
            QCOMPARE(requestCount("POST", "/api/watcher/directory"), 0);
        }
        // Only the first three recorded texts are checked: the current folder, the preset, then
        // the picked folder.
        QCOMPARE(seen.mid(0, 3), (QStringList{"/inbox", "./Temp_Uploads", "/picked"}));
        fake->on("POST", "/api/watcher/directory", {422, R"({"detail": "Not a folder"})"});
        answer = " /new inbox ";
        // The folder button opens the same dialog as the folder chip.
        s->watcherPanel()->folderButton()->click();
        QTRY_COMPARE(currentNotice(s.get()).value_or(Notice{}).text,
                     QString("Error updating directory: Exception: Not a folder"));
        // The body carries the trimmed path under incoming_dir.
        QCOMPARE(fake->requestsTo("POST", "/api/watcher/directory").front().body,
                 std::string(R"({"incoming_dir":"/new inbox"})"));
        fake->on("POST", "/api/watcher/directory", {200, "{}"});
        s->watcherPanel()->folderButton()->click();
        QTRY_COMPARE(currentNotice(s.get()).value_or(Notice{}).text,
                     QString("Monitored directory updated to \"/new inbox\""));
    }

    // The dialogs' actions: dismiss, then the main action, in that order for the keyboard
    // too; dismiss rejects.
    void dialogActions() {
        DirectoryDialog directory("/inbox");
        // `runPreview` false builds the dialog without asking the backend for a preview.
        DryRunDialog dryRun({}, nullptr, /*runPreview=*/false);
        const struct {
            QDialog* dialog;
            const char* dismiss;
            const char* action;
        } dialogs[] = {{&directory, "cancel_directory_button", "apply_directory_button"},
                       {&dryRun, "close_dry_run_button", "apply_live_routing_button"}};
        // For each dialog, the dismiss button comes right before the main action in the focus
        // chain. Clicking dismiss rejects, overriding the Accepted result set beforehand.
        for (const auto& d : dialogs) {
            auto* dismiss = d.dialog->findChild<QPushButton*>(d.dismiss);
            auto* action = d.dialog->findChild<QPushButton*>(d.action);
            QVERIFY(dismiss && action);
            QCOMPARE(dismiss->nextInFocusChain(), static_cast<QWidget*>(action));
            d.dialog->setResult(QDialog::Accepted);
            dismiss->click();
            QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
        }
    }

    void dryRunDialog() {
        scriptHappyBackend();
        // Four items, the last not an object. Only three badges are expected, so that item is
        // skipped.
        fake->on("POST", "/api/watcher/dry-run", {200, R"({"incoming_dir": "/inbox", "previews": [
            {"filename": "a.pdf", "predicted_dest_path": "Lease/a.pdf", "confidence_score": 91},
            {"filename": "b.pdf", "is_duplicate": true, "duplicate_of": "old.pdf", "confidence_score": 80},
            {"filename": "c.pdf", "confidence_score": 62.7, "is_manual_review": true, "error": "no text"},
            "not an object"]})"});
        fake->on("POST", "/api/watcher/scan", {200, R"({"processed": ["a.pdf"]})"});
        auto s = makeScreen();
        waitLoaded(s.get());
        QStringList badges;
        DialogSeam::setDialogHandler([&badges](QDialog* d) {
            auto* dialog = qobject_cast<DryRunDialog*>(d);
            if (!dialog) return int(QDialog::Rejected);
            // Waits up to 5 s for the preview to load; on a timeout it rejects instead of
            // clicking.
            if (!QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, 5000)) return int(QDialog::Rejected);
            for (const auto& p : dialog->previews())
                badges << p.badgeText() + (p.badgeInk() == Ink::Warning ? " W" : " S");
            if (dialog->applyButton()->isHidden()) return int(QDialog::Rejected);
            dialog->applyButton()->click();
            return dialog->result();
        });
        s->watcherPanel()->dryRunButton()->click();
        // A confidence of 62.7 shows as "62%", so the value is cut off rather than rounded.
        QCOMPARE(badges, (QStringList{"91% auto-route S", "Duplicate (old.pdf) W", "Manual review (62%) W"}));
        // The dry-run POST is sent with no Content-Type header.
        QVERIFY(fake->requestsTo("POST", "/api/watcher/dry-run").front().header("Content-Type").empty());
        // Applying runs the scan, whose reply lists one processed file.
        QTRY_COMPARE(currentNotice(s.get()).value_or(Notice{}).text, QString("Scan complete. Processed 1 file(s)."));

        // Nothing queued, or a failure: no "Apply Live Routing".
        for (auto reply : {FakeBackend::Reply{200, R"({"previews": null})"},
                           FakeBackend::Reply{500, R"({"detail": "Ollama offline"})"}}) {
            fake->on("POST", "/api/watcher/dry-run", reply);
            QString shown;
            bool applyHidden = false;
            DialogSeam::setDialogHandler([&](QDialog* d) {
                auto* dialog = qobject_cast<DryRunDialog*>(d);
                if (!QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, 5000)) return int(QDialog::Rejected);
                shown = dialog->shownContent() + ":" + dialog->error().value_or("");
                applyHidden = dialog->applyButton()->isHidden();
                return int(QDialog::Rejected);
            });
            s->watcherPanel()->dryRunButton()->click();
            QVERIFY(applyHidden);
            QVERIFY(shown == "empty:" || shown == "error:Ollama offline");
        }
    }

    // The docked assistant follows the dashboard's state, opens the dashboard's own entry
    // for a preview row or a citation, and starts empty again after closing.
    void dockedAssistant() {
        scriptHappyBackend();
        // The citation's metadata is null, so any metadata the details dialog shows for it must
        // come from the listed entry.
        fake->on("POST", "/api/chat", {200, R"({"answer": "See the lease.", "citations": [{"name": "lease.pdf",
            "pages": [2], "path": "Archive/Lease/Maple/lease.pdf", "metadata": null}]})"});
        auto s = makeScreen();
        waitLoaded(s.get());
        // QPointer becomes null once the panel is deleted, which the close step waits for.
        QPointer<DashboardAssistantPanel> panel = s->assistantPanel();
        QVERIFY(panel && panel->isVisible());

        // Written straight into the state and rebuilt, so the panel must take the watcher status,
        // current file and logs from the dashboard's state.
        s->state()._watcherStatus = "processing";
        s->state()._watcherCurrentFile = "scan.pdf";
        s->state()._systemLogs = {
            LogEntry{"10:42:07", "INFO", R"(Successfully organized bill.pdf -> C:\A\Archives\bill.pdf)"}};
        s->_rebuild();
        QCOMPARE(panel->inputs().watcherStatus, QString("processing"));
        // A processing status with a current file reads "Extracting: " followed by the file name.
        QCOMPARE(panel->findChild<ThemedText*>("panel_status")->text(), QString("Extracting: scan.pdf"));
        // The industry comes from the schema that the dashboard loaded.
        QCOMPARE(panel->inputs().industry, QString("Legal"));
        QStringList previewed;
        for (const FileEntry& entry : panel->preview().matches) previewed << entry.name;
        QCOMPARE(previewed, QStringList({"lease2.pdf", "bill.pdf"})); // the entries filed under Archives

        QStringList titles, paths, labels;
        QList<std::optional<QString>> ids;
        // Records what each details dialog shows and accepts it; other dialogs are rejected.
        DialogSeam::setDialogHandler([&](QDialog* dialog) {
            auto* d = qobject_cast<DocumentDetailsDialog*>(dialog);
            if (!d) return int(QDialog::Rejected);
            titles << d->details().name;
            paths << d->details().path;
            ids << d->details().documentId;
            for (auto* l : d->findChildren<ThemedText*>("metadata_key")) labels << l->text();
            return int(QDialog::Accepted);
        });
        // The document details of the dashboard's own entry, with its actions.
        panel->findChild<QAbstractButton*>("folder_preview_file_current")->click();
        QCOMPARE(titles, QStringList({"bill.pdf"}));
        QCOMPARE(ids, QList<std::optional<QString>>({QString("d3")}));
        QCOMPARE(labels, QStringList({"Document Type", "Vendor Name"}));

        // A citation opens the listed document at its path, with the metadata the list has.
        panel->_sendMessage("Which lease?");
        // Two messages: the question and the answer.
        QTRY_COMPARE(panel->messages().size(), 2);
        labels.clear();
        panel->findChild<ChipButton*>("citation_chip")->click();
        QCOMPARE(titles.last(), QString("lease.pdf"));
        QCOMPARE(paths.last(), QString("Archive/Lease/Maple/lease.pdf"));
        // The citation had no metadata, so "Property Address" comes from d1's listed metadata,
        // matched by path.
        QVERIFY(labels.contains("Property Address"));

        // Closing discards the conversation; reopening starts with the welcome view.
        panel->findChild<QAbstractButton*>("close_assistant_panel")->click();
        // Closing clears the screen's panel and hides its slot at once; the old widget is
        // destroyed later, which QTRY waits for.
        QVERIFY(!s->assistantPanel());
        QVERIFY(!s->assistantSlot()->isVisible());
        QTRY_VERIFY(!panel);
        s->toggleAssistant();
        // Reopening makes a new panel with no messages, showing the welcome view.
        QVERIFY(s->assistantPanel() && s->assistantPanel()->messages().isEmpty());
        QTRY_VERIFY(s->assistantPanel()->findChild<QWidget*>("panel_welcome")->isVisible());
    }

    // Below the width where page and docked assistant both fit, the assistant gives way to
    // its button; opened again by the user at that width, it stays.
    void dockedAssistantGivesWayWhenNarrow() {
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        QVERIFY(s->assistantPanel());
        auto* toggle = s->findChild<QPushButton*>("assistant_toggle_button");
        // One pixel below kDockedAssistantMinWidth is enough to remove the docked panel and show
        // the toggle labelled "AI Assistant".
        s->resize(DashboardScreen::kDockedAssistantMinWidth - 1, 700);
        QTRY_VERIFY(!s->assistantPanel());
        QVERIFY(!s->assistantSlot()->isVisible());
        QCOMPARE(toggle->text(), QString("AI Assistant"));
        QVERIFY(toggle->isVisible());
        // Opened by the user while narrow, the panel stays even 100 px below the minimum.
        s->toggleAssistant();
        QVERIFY(s->assistantPanel());
        s->resize(DashboardScreen::kDockedAssistantMinWidth - 100, 700);
        QTest::qWait(50);
        QVERIFY(s->assistantPanel());
        // Going wide and then narrow again makes it give way once more; the test takes 660 to be
        // below kDockedAssistantMinWidth.
        s->resize(1400, 900);
        s->resize(660, 600);
        QTRY_VERIFY(!s->assistantPanel());
    }

    // The header's and the watcher panel's buttons stand in one whole line, beside their
    // titles when both fit, else under them; the title and subtitle are never cut.
    void headerAndWatcherButtonsInOneLine_data() {
        QTest::addColumn<int>("width"); // the screen beside the sidebar
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<bool>("pageShown"); // beside the assistant when it is open
        // At 644 px with the assistant open, the page does not fit beside it, so the assistant
        // takes the whole screen.
        QTest::newRow("900 x 600 window") << 644 << false << true;
        QTest::newRow("900 x 600 window, assistant opened") << 644 << true << false;
        QTest::newRow("1280 x 720 window, assistant opened") << 1024 << true << true;
        QTest::newRow("1280 x 720 window") << 1024 << false << true;
        QTest::newRow("1920 x 1080 window, assistant docked") << 1664 << true << true;
    }
    void headerAndWatcherButtonsInOneLine() {
        QFETCH(int, width);
        QFETCH(bool, assistant);
        QFETCH(bool, pageShown);
        scriptHappyBackend();
        auto s = makeScreen();
        waitLoaded(s.get());
        s->resize(width, 700);
        // Toggles only when the panel state differs from the row's, since the width alone may have
        // opened or closed it.
        if (bool(s->assistantPanel()) != assistant) s->toggleAssistant();
        QCOMPARE(bool(s->assistantPanel()), assistant);
        // The wait and the event processing let the layouts settle before sizes are measured.
        QTest::qWait(50);
        QCoreApplication::processEvents();

        // Nothing of the page is cut off at the side: it stands whole beside the assistant,
        // or the assistant takes the whole screen until it is closed.
        QScrollArea* page = s->page();
        // On failure the message gives the page's minimum width, the figure to compare with the
        // room left beside the assistant.
        QVERIFY2(page->isVisible() == pageShown,
                 qPrintable(QStringLiteral("the page needs %1").arg(page->widget()->minimumSizeHint().width())));
        if (!pageShown) {
            // A hidden page means the assistant spans the whole screen width. Closing it must show
            // the page again, so the rest of the checks run on the page.
            QVERIFY(s->assistantFillsScreen());
            QCOMPARE(s->assistantPanel()->width(), s->width());
            s->assistantPanel()->findChild<QAbstractButton*>("close_assistant_panel")->click();
            QTRY_VERIFY(page->isVisible());
            QTest::qWait(50);
        }
        // (Its empty right margin may be given up.)
        const int margin = page->widget()->layout()->contentsMargins().right();
        // The page's content, less its right margin, fits the viewport, so nothing is cut at the
        // side.
        QVERIFY2(
            page->widget()->width() - margin <= page->viewport()->width(),
            qPrintable(QStringLiteral("page %1 in %2").arg(page->widget()->width()).arg(page->viewport()->width())));

        // A widget counts as whole when it is visible and at least as wide as its size hint.
        const auto whole = [](QWidget* w) {
            QVERIFY2(
                w->isVisible() && w->width() >= w->sizeHint().width(),
                qPrintable(w->objectName() + QStringLiteral(": %1 of %2").arg(w->width()).arg(w->sizeHint().width())));
        };
        // Every button of `box` is whole, inside it, and on one line; the line is beside
        // `lead` (right of it) or under it.
        const auto oneLine = [&](QWidget* box, QWidget* lead) {
            // The vertical centre of the first visible button; every other button must be within 1
            // px of it.
            int top = -1;
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
                if (!b->isVisible()) continue;
                whole(b);
                QVERIFY2(box->rect().contains(b->geometry()), qPrintable(b->objectName()));
                // Items of one line share their middle (a glyph button is less tall).
                const int middle = b->geometry().center().y();
                if (top < 0) top = middle;
                QVERIFY2(qAbs(middle - top) <= 1, qPrintable(b->objectName() + QStringLiteral(" on another line")));
            }
            // At least one button must be visible, or the box would pass while empty.
            QVERIFY(top >= 0);
            // Both rectangles are mapped into the screen's coordinates, since box and lead have
            // different parents.
            const QRect boxRect(box->mapTo(s.get(), QPoint()), box->size());
            const QRect leadRect(lead->mapTo(s.get(), QPoint()), lead->size());
            QVERIFY2(boxRect.left() >= leadRect.right() || boxRect.top() >= leadRect.bottom(),
                     qPrintable(box->objectName() + " overlaps its titles"));
        };

        auto* title = s->findChild<ThemedText*>("dashboard_title");
        auto* subtitle = s->findChild<ThemedText*>("dashboard_subtitle");
        QVERIFY(title && subtitle);
        whole(title);
        // The subtitle may wrap: it is whole either at full hint width or at the height its
        // wrapped text needs for the width it has.
        QVERIFY2(subtitle->width() >= subtitle->sizeHint().width() ||
                     subtitle->height() >= subtitle->heightForWidth(subtitle->width()),
                 "the subtitle is cut");
        oneLine(s->findChild<QWidget*>("dashboard_header_buttons"), subtitle->parentWidget());

        auto* panel = s->findChild<WatcherPanel*>();
        QVERIFY(panel);
        oneLine(panel->findChild<QWidget*>("watcher_controls"),
                panel->findChild<QWidget*>("watcher_headline")->parentWidget());
        whole(panel->scanButton());
    }

    void assistantEntriesResolve_data() {
        QTest::addColumn<QString>("opened"); // the entry the panel opened, as a record
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("documentId"); // empty: names no backend document
        // Same id and name as a listed entry: it resolves to that entry and its id.
        QTest::newRow("listed file") << R"({"id": "7", "name": "a.pdf"})"
                                     << "a.pdf"
                                     << "7";
        // The id matches but the name does not, so it resolves to no listed entry and no id.
        QTest::newRow("same id, other name") << R"({"id": "7", "name": "b.pdf", "routed_path": ""})"
                                             << "b.pdf"
                                             << "";
        // The routed path equals entry 7's absolute_path, so the listed entry's name a.pdf
        // replaces the record's x.pdf.
        QTest::newRow("citation by absolute path")
            << R"({"id": "x.pdf", "name": "x.pdf", "routed_path": "/data/Organized_Archives/Invoices/a.pdf"})"
            << "a.pdf"
            << "7";
        // The relative routed path equals entry 9's routed_path.
        QTest::newRow("filed a moment ago")
            << R"({"id": "n.pdf", "name": "n.pdf", "routed_path": "Organized_Archives/Leases/n.pdf"})"
            << "n.pdf"
            << "9";
        // No listed entry has this path, so the record keeps its own name and has no id.
        QTest::newRow("deleted since")
            << R"({"id": "gone.pdf", "name": "gone.pdf", "routed_path": "/data/gone.pdf", "metadata": {"k": 1}})"
            << "gone.pdf"
            << "";
    }
    void assistantEntriesResolve() {
        QFETCH(QString, opened);
        QFETCH(QString, name);
        QFETCH(QString, documentId);
        DashboardState state;
        // applyHistory reads the same listing shape as the backend's recursive browse; entry 7 has
        // both a routed and an absolute path.
        state.applyHistory(R"({"files": [
            {"id": "7", "name": "a.pdf", "status": "completed", "routed_path": "Organized_Archives/Invoices/a.pdf",
             "absolute_path": "/data/Organized_Archives/Invoices/a.pdf", "metadata": {"vendor": "Acme", "total": null}},
            {"id": "9", "name": "n.pdf", "status": "completed", "routed_path": "Organized_Archives/Leases/n.pdf"}]})");
        const QList<FileEntry> entries = state._getConsolidatedFiles();
        // The record is parsed from the row's JSON and turned into an entry as the panel would
        // send it, then resolved against the consolidated list.
        const FileEntry entry = AssistantDock::resolve(
            FileEntry::fromRecordAsSent(DocumentRecord::fromJson(ordered_json::parse(opened.toStdString()))), entries);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.documentId.value_or(QString()), documentId);
        // A listed entry the panel hands back resolves to that entry again, whole.
        QVERIFY(AssistantDock::resolve(entries.first(), entries) == entries.first());
    }

    void layoutByWidth() {
        StatCardsRow cards;
        cards.show();
        // 800 px is the first width at which the stat cards fit in one row.
        cards.resize(799, 300);
        QVERIFY(!cards.isOneRow());
        cards.resize(800, 300);
        QVERIFY(cards.isOneRow());

        FileCollectionView view;
        view.show();
        // Ten thousand entries make drawing every tile too costly, which the painted-count check
        // below relies on.
        QList<FileEntry> entries(10000);
        for (int i = 0; i < entries.size(); ++i) entries[i].name = QString::number(i);
        view.setEntries(entries);
        // Column counts by width: below 640 one, from 640 two, 1279 three, and from 1280 up four.
        // At every width a tile keeps a width-to-height ratio of about 1.15.
        const std::pair<int, int> widths[] = {{639, 1}, {640, 2}, {1279, 3}, {1280, 4}, {2000, 4}};
        for (auto [width, columns] : widths) {
            view.resize(width, 10);
            QCOMPARE(view.columns(), columns);
            const QRect card = view.tileRect(0);
            QVERIFY(qAbs(card.width() / double(card.height()) - 1.15) < 0.02);
        }
        // Only what is on screen is drawn.
        view.resize(1280, view.heightForWidth(1280));
        QPixmap pm(1280, 600);
        view.render(&pm, {}, QRegion(0, 0, 1280, 600));
        QVERIFY(view.lastPaintedCount() > 0);
        QVERIFY2(view.lastPaintedCount() <= 16, qPrintable(QString::number(view.lastPaintedCount())));
    }

    // A narrow watcher panel wraps its controls first: the figures and a short folder
    // stay whole, and stay under the headline beside the icon. The pipeline goes to two
    // rows before its steps get too narrow to read.
    void watcherFiguresWhenNarrow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stepsInTwoRows");
        QTest::newRow("docked assistant, small window") << 500 << true;
        QTest::newRow("controls in two rows") << 700 << false;
        QTest::newRow("wide") << 1100 << false;
    }
    void watcherFiguresWhenNarrow() {
        QFETCH(int, width);
        QFETCH(bool, stepsInTwoRows);
        DashboardState st;
        // Three queued files, four subfolders and a current file give the panel its longest
        // figures.
        st.applyWatcherStatus(ordered_json::parse(R"({"status": "processing", "current_file": "lease_maple_rd.pdf",
            "incoming_dir": "./Incoming", "incoming_files": ["a.pdf", "b.pdf", "c.pdf"], "subfolders_watched": 4})"));
        QWidget stage;
        auto* column = new QVBoxLayout(&stage);
        auto* panel = new WatcherPanel(&stage);
        column->addWidget(panel);
        // The stretch keeps the panel at its preferred height at the top of the stage.
        column->addStretch(1);
        panel->setState(st);
        stage.resize(width, 600);
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));

        const auto texts = panel->findChildren<ThemedText*>();
        // Finds the label that shows a given text, so the queue and subfolder figures can be found
        // by what they display.
        const auto textShowing = [&](const QString& text) -> QWidget* {
            for (ThemedText* t : texts)
                if (t->text() == text) return t;
            return nullptr;
        };
        QWidget* headline = panel->findChild<QWidget*>("watcher_headline");
        QWidget* queue = textShowing(panel->queueText());
        QWidget* subfolders = textShowing(panel->subfoldersText());
        QVERIFY(headline && queue && subfolders);
        // Each of the figures and the folder chip is at least as wide as its hint, and its top is
        // within 12 px of the headline's bottom.
        for (QWidget* w : {queue, subfolders, static_cast<QWidget*>(panel->folderChip())}) {
            QVERIFY2(w->width() >= w->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 of %2").arg(w->width()).arg(w->sizeHint().width())));
            QVERIFY2(w->geometry().top() - headline->geometry().bottom() <= 12,
                     qPrintable(QStringLiteral("%1 below the headline").arg(w->geometry().top())));
        }
        QCOMPARE(panel->stepsInTwoRows(), stepsInTwoRows);
        // Each of the four steps keeps at least 130 px; in two rows, chevron 1 is hidden, and in
        // one row it is shown.
        for (int i = 0; i < 4; ++i) QVERIFY2(panel->step(i)->width() >= 130, qPrintable(QString::number(i)));
        QCOMPARE(panel->chevron(1)->isVisible(), !stepsInTwoRows);
    }
};

// Creates the application object and runs every private slot as a test. The .moc include that
// follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDashboardScreen)
#include "tst_dashboard_screen.moc"
