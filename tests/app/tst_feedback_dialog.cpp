/*
 * Drives FeedbackDialog through its widgets, which it finds by object name, against a fake backend
 * that is started fresh for every test function and data row. The tests check what the dialog
 * refuses before any request is sent, the exact JSON body and headers it posts, how it reports
 * failed sends and lets the user retry, and that destroying it while a request is in flight is
 * survived. init hands back the FakeBackend, which records each request and serves replies
 * registered with on. cleanup stops it, so routes and recorded requests never carry over between
 * tests.
 */
#include "main.h"
#include "services/api_client.h"
#include "shell/feedback_dialog.h"
#include "utils/constants.h"

#include "app_test_env.h"
#include "fake_backend.h"

#include <QCheckBox>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using ordered_json = nlohmann::ordered_json;

namespace {

// Walks the members in stored order. For ordered_json that is the order of the parsed text, so
// comparing the result checks the order in which members were sent, not just that they are there.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Returns an empty string while the error box is hidden, so label text left over from an earlier
// failure is never read as a current error. Both named children must exist.
QString errorShown(FeedbackDialog& d) {
    auto* box = d.findChild<QWidget*>("feedback_error");
    if (box->isHidden()) return {};
    return d.findChild<QLabel*>("feedback_error_text")->text();
}

// Sets the text directly with no key events, so only the submit path reads it.
void type(FeedbackDialog& d, const QString& text) {
    d.findChild<QPlainTextEdit*>("feedback_description")->setPlainText(text);
}

// click() runs the button's handling at once, so checks made right after it see the state the
// dialog entered before any reply can arrive.
void submit(FeedbackDialog& d) { d.findChild<QPushButton*>("submit_feedback_button")->click(); }

#ifdef Q_OS_WIN
// Expected in the body's os member, in the telemetry's os_platform and in the preview's first
// line.
const std::string kOs = "Windows";
#else
const std::string kOs = "Linux";
#endif

} // namespace

class TestFeedbackDialog final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set anew by init before every test function and data row.
    FakeBackend* _fake = nullptr;

private Q_SLOTS:
    void init() { _fake = app.start(); }
    void cleanup() { app.stop(); }

    // The first row is both empty and offline yet expects the empty-description error, so the
    // description is checked before the backend status. The second row shows that white space
    // alone counts as empty.
    void refusesBeforeSending_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("error");
        const QString empty = QStringLiteral("Feedback description cannot be empty.");
        const QString offline = QStringLiteral("Local backend engine is offline. Cannot submit feedback.");
        QTest::newRow("empty and offline: the description comes first") << "" << false << empty;
        QTest::newRow("blank while online") << " \n\t " << true << empty;
        QTest::newRow("offline, telemetry preview shown") << "It froze" << false << offline;
    }
    void refusesBeforeSending() {
        QFETCH(QString, description);
        QFETCH(bool, online);
        QFETCH(QString, error);
        FeedbackDialog dialog(online, QStringLiteral("Command Center"));
        // Telemetry is included by default, so the preview starts visible. isVisibleTo is used
        // because the dialog is never shown on screen.
        QVERIFY(dialog.findChild<QLabel*>("telemetry_preview")->isVisibleTo(&dialog));
        type(dialog, description);
        submit(dialog);
        QCOMPARE(errorShown(dialog), error);
        QVERIFY(!dialog.isSubmitting());
        // Lets any queued network work run before asserting that nothing reached the fake. Without
        // it, a request started asynchronously could go unseen.
        QCoreApplication::processEvents();
        QVERIFY(_fake->requests().empty());
    }

    void sendsBodyMembersInOrder() {
        _fake->on("POST", "/api/feedback", FakeBackend::Reply{200, R"({"status":"ok"})"});
        // A global that is sent as the token header; nothing here resets it afterwards.
        AppConstants::apiToken = QStringLiteral("tok-9");
        FeedbackDialog dialog(true, QStringLiteral("Triage Queue"));
        // Leading spaces and the trailing newline are trimmed before sending, as the text check
        // further down shows.
        type(dialog, QStringLiteral("  The queue does not refresh.\n"));
        submit(dialog);
        // While the request is pending, both buttons are disabled, so the user can neither submit
        // twice nor cancel mid-flight.
        QVERIFY(dialog.isSubmitting());
        QVERIFY(!dialog.findChild<QPushButton*>("submit_feedback_button")->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton*>("cancel_feedback_button")->isEnabled());
        // Spins the event loop until the reply is handled and the dialog accepts itself.
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isSubmitting());
        QCOMPARE(errorShown(dialog), QString());

        const auto requests = _fake->requests();
        QCOMPARE(requests.size(), size_t(1));
        const auto& r = requests[0];
        QCOMPARE(r.header("Content-Type"), std::string("application/json"));
        QCOMPARE(r.header("X-Vellumar-Token"), std::string("tok-9"));
        const ordered_json body = ordered_json::parse(r.body);
        QCOMPARE(keysOf(body), (std::vector<std::string>{"text", "os", "route", "telemetry"}));
        QCOMPARE(body["text"].get<std::string>(), std::string("The queue does not refresh."));
        QCOMPARE(body["os"].get<std::string>(), kOs);
        QCOMPARE(body["route"].get<std::string>(), std::string("Triage Queue"));
        const ordered_json& t = body["telemetry"];
        QCOMPARE(keysOf(t), (std::vector<std::string>{"timestamp", "app_version", "screen_route", "os_platform",
                                                      "backend_status"}));
        QCOMPARE(t["app_version"].get<std::string>(), std::string("2.5.0"));
        QCOMPARE(t["screen_route"].get<std::string>(), std::string("Triage Queue"));
        QCOMPARE(t["os_platform"].get<std::string>(), kOs);
        QCOMPARE(t["backend_status"].get<std::string>(), std::string("online"));
        // Local time, ISO 8601 extended, fractional seconds, no zone designator.
        const QString stamp = QString::fromStdString(t["timestamp"].get<std::string>());
        // Requires a fraction of a second and no zone designator.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        // The stamp must be within a minute of now, read as local time.
        QVERIFY(qAbs(QDateTime::fromString(stamp, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTime())) < 60);
    }

    void telemetryOffSendsEmptyObjectAndHidesPreview() {
        _fake->on("POST", "/api/feedback", FakeBackend::Reply{200});
        FeedbackDialog dialog(true, QStringLiteral("AI Assistant"));
        // The click turns the checkbox off, since it starts checked.
        dialog.findChild<QCheckBox*>("include_telemetry")->click();
        QVERIFY(!dialog.includeTelemetry());
        QVERIFY(!dialog.findChild<QLabel*>("telemetry_preview")->isVisibleTo(&dialog));
        type(dialog, QStringLiteral("Add a dark PDF canvas"));
        submit(dialog);
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        const std::string raw = _fake->requests().at(0).body;
        // Searched in the raw text, so this also pins the compact spelling of an empty object with
        // no space after the colon.
        QVERIFY2(raw.find(R"("telemetry":{})") != std::string::npos, raw.c_str());
    }

    void previewShowsWhatWillBeSent() {
        // Built offline: the preview spells the status "Offline", while the body sent online
        // carries "online".
        FeedbackDialog dialog(false, QStringLiteral("Schema Settings"));
        const QStringList lines = dialog.findChild<QLabel*>("telemetry_preview")->text().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("OS: ") + QString::fromStdString(kOs));
        QCOMPARE(lines[1], QStringLiteral("Route: Schema Settings"));
        QCOMPARE(lines[2], QStringLiteral("App Version: 2.5.0"));
        QCOMPARE(lines[3], QStringLiteral("Backend Status: Offline"));
        // Unlike the body's timestamp, the preview separates date and time with a space.
        QVERIFY2(QRegularExpression(QStringLiteral("^Timestamp: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+$"))
                     .match(lines[4])
                     .hasMatch(),
                 qPrintable(lines[4]));
    }

    // Only status 200 counts as success, so even 201 fails. Status 0 means no route is registered
    // and the backend is closed, which gives a connection error.
    void failedSendsShowTheirText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("201 is a failure") << 201 << "Failed to submit feedback. Server returned error 201.";
        QTest::newRow("500") << 500 << "Failed to submit feedback. Server returned error 500.";
        QTest::newRow("401") << 401 << "Failed to submit feedback. Server returned error 401.";
        // The network error text after this prefix depends on the platform, so only the prefix and
        // a non-empty remainder are checked.
        QTest::newRow("connection refused") << 0 << "Error sending feedback: ";
    }
    void failedSendsShowTheirText() {
        QFETCH(int, status);
        QFETCH(QString, error);
        // The reply carries a detail member, yet the expected message holds only the status code.
        if (status) _fake->on("POST", "/api/feedback", FakeBackend::Reply{status, R"({"detail":"nope"})"});
        else app.closeBackend();
        FeedbackDialog dialog(true, QStringLiteral("The Dropzone"));
        type(dialog, QStringLiteral("Upload stalls"));
        submit(dialog);
        QTRY_VERIFY(!dialog.isSubmitting());
        if (status) QCOMPARE(errorShown(dialog), error);
        else
            QVERIFY2(errorShown(dialog).startsWith(error) && errorShown(dialog).size() > error.size(),
                     qPrintable(errorShown(dialog)));
        // The dialog stays open with QDialog's initial Rejected result, and submit is enabled
        // again for a retry.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.findChild<QPushButton*>("submit_feedback_button")->isEnabled());

        // A second try clears the old error while it runs.
        if (status) {
            // The 200 ms delay keeps the retry pending long enough for the next check to see the
            // old error cleared before the success lands.
            _fake->on("POST", "/api/feedback", FakeBackend::Reply{200, "{}"}.withDelay(std::chrono::milliseconds(200)));
            submit(dialog);
            QCOMPARE(errorShown(dialog), QString());
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    void destroyedWhileSending() {
        // The 300 ms delay keeps the request open while the dialog is destroyed.
        _fake->on("POST", "/api/feedback", FakeBackend::Reply{500, "{}"}.withDelay(std::chrono::milliseconds(300)));
        // Watches the shared network manager, because the reply outlives the dialog that started
        // it.
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        auto dialog = std::make_unique<FeedbackDialog>(true, QStringLiteral("Command Center"));
        type(*dialog, QStringLiteral("bye"));
        submit(*dialog);
        // Waits until the fake has received the request, so the dialog is destroyed after sending
        // rather than before.
        QTRY_COMPARE(_fake->requests().size(), size_t(1));
        dialog.reset();
        // The reply still finishes exactly once. processEvents then runs anything queued for it,
        // and any such work that reached the destroyed dialog would fail here.
        QTRY_COMPARE(finished.count(), 1);
        QCoreApplication::processEvents();
    }
};

// QTEST_MAIN creates the widget application that the dialog needs.
QTEST_MAIN(TestFeedbackDialog)
#include "tst_feedback_dialog.moc"
