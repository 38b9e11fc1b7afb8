#include <QProcess>
#include <QtTest>

// The desktop host as a process. Only paths that never reach the app (and so
// never start a backend) run here.
class TestRunner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowSystemFailureExitsWithOne() {
        QProcess ui;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        ui.setProcessEnvironment(env);
        ui.start(QStringLiteral(VELLUMAR_TEST_BIN_DIR "/vellumar_ui"), {});
        QVERIFY(ui.waitForFinished(30000));
        QCOMPARE(ui.exitStatus(), QProcess::NormalExit); // not an abort
        QCOMPARE(ui.exitCode(), 1);
        QVERIFY(ui.readAllStandardError().contains("the window could not be created"));
    }
};

QTEST_MAIN(TestRunner)
#include "tst_runner.moc"
