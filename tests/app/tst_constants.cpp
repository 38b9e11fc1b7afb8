/*
 * Tests for the AppConstants globals: auth headers built from the optional API token, observable
 * values that notify only on change, the backend-ready and retry counters, and the base URL
 * override. init calls AppConstants::resetForTesting before every test function, because the
 * token, the observables and the URL are shared statics that one test would otherwise leave set
 * for the next. Listeners are connected with a local QObject as context, so they are disconnected
 * when the test function returns.
 */
#include "main.h"
#include "theme/app_theme.h"
#include "utils/constants.h"

#include <QtTest>

class TestConstants final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AppConstants::resetForTesting(); }

    // The rows pin the header rules. A missing or empty token adds no token header, and json adds
    // Content-Type. With both present, Content-Type comes first, and the comparison checks that
    // order.
    void authHeadersFollowTokenAndJsonFlag_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("json");
        QTest::addColumn<HeaderList>("expected");
        const QPair<QByteArray, QByteArray> ct{"Content-Type", "application/json"};
        const QPair<QByteArray, QByteArray> tok{"X-Vellumar-Token", "abc"};
        QTest::newRow("no token") << std::optional<QString>{} << false << HeaderList{};
        QTest::newRow("no token, json") << std::optional<QString>{} << true << HeaderList{ct};
        QTest::newRow("empty token, json") << std::optional<QString>{QString()} << true << HeaderList{ct};
        QTest::newRow("token") << std::optional<QString>{"abc"} << false << HeaderList{tok};
        QTest::newRow("token, json: content type first")
            << std::optional<QString>{"abc"} << true << HeaderList{ct, tok};
    }
    void authHeadersFollowTokenAndJsonFlag() {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, json);
        QFETCH(HeaderList, expected);
        // This writes the token straight into the shared static; init's reset keeps it from
        // reaching later tests.
        AppConstants::apiToken = token;
        QCOMPARE(AppConstants::authHeaders(json), expected);
    }

    void observableNotifiesOnlyOnChangeInConnectionOrder() {
        QObject context;
        QStringList calls;
        auto& error = AppConstants::backendError();
        // The local context disconnects both lambdas when it is destroyed, so they can never fire
        // from a later test that sets the same shared observable.
        connect(&error, &ObservableBase::changed, &context, [&] { calls << "first"; });
        connect(&error, &ObservableBase::changed, &context, [&] { calls << "second"; });
        error.set(QString("boom"));
        error.set(QString("bo") + QString("om")); // same content: nobody told
        QCOMPARE(calls, (QStringList{"first", "second"}));
        // Going from a value to nullopt counts as a change, so both listeners fire again: 2 calls
        // plus 2 gives 4.
        error.set(std::nullopt);
        QCOMPARE(calls.size(), 4);
    }

    void notifyBackendReadyTwice() {
        QObject context;
        int starting = 0, errors = 0, revisions = 0;
        QStringList order;
        // Both values are put in a non-cleared state before the listeners connect, so the first
        // notifyBackendReady has something to clear and only its effects are counted.
        AppConstants::isBackendStarting().set(true);
        AppConstants::backendError().set(QString("down"));
        connect(&AppConstants::isBackendStarting(), &ObservableBase::changed, &context, [&] {
            ++starting;
            order << "starting";
        });
        connect(&AppConstants::backendError(), &ObservableBase::changed, &context, [&] {
            ++errors;
            order << "error";
        });
        connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, &context, [&] {
            ++revisions;
            order << "revision";
            // Listeners of the revision already see the cleared state.
            QVERIFY(!AppConstants::isBackendStarting().value());
            QVERIFY(!AppConstants::backendError().value());
        });
        const int before = AppConstants::backendReadyRevision().value();
        AppConstants::notifyBackendReady();
        // The second call finds starting and error already cleared, so only the revision changes
        // again: revisions 2, starting 1, errors 1.
        AppConstants::notifyBackendReady();
        QCOMPARE(AppConstants::backendReadyRevision().value(), before + 2);
        QCOMPARE(revisions, 2);
        QCOMPARE(starting, 1);
        QCOMPARE(errors, 1);
        // Only the first three entries are compared. The first call clears starting, then error,
        // then bumps the revision, and the second call appends just one more revision.
        QCOMPARE(order.mid(0, 3), (QStringList{"starting", "error", "revision"}));
    }

    void retryRequestRisesEachTime() {
        QObject context;
        int told = 0;
        connect(&AppConstants::backendRetryRequest(), &ObservableBase::changed, &context, [&] { ++told; });
        const int before = AppConstants::backendRetryRequest().value();
        // Each request bumps the counter, so unlike setting an equal value every call notifies:
        // two calls, two notifications, value up by 2.
        AppConstants::requestBackendRetry();
        AppConstants::requestBackendRetry();
        QCOMPARE(AppConstants::backendRetryRequest().value(), before + 2);
        QCOMPARE(told, 2);
    }

    void baseUrlIsLoopbackUnlessTestsOverride() {
        // The loopback default holds only because init's reset cleared any override left by an
        // earlier test.
        QCOMPARE(AppConstants::baseUrl(), QString("http://127.0.0.1:8000"));
        AppConstants::setBaseUrlForTesting("http://127.0.0.1:5555");
        QCOMPARE(AppConstants::baseUrl(), QString("http://127.0.0.1:5555"));
    }
};

QTEST_MAIN(TestConstants)
#include "tst_constants.moc"
