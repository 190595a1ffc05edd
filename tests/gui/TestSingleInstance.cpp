#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real program against itself: a second copy ends at once with code 1, and a lock left
// by a killed copy does not block the next start.
class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;

    void startInOwnTemp(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.path());
        process.start(QStringLiteral(KOBARIN_APP), {});
        QVERIFY(process.waitForStarted());
    }
    bool lockFileExists() { return QFile::exists(tmp.filePath("Kobarin_Search.lock")); }

private slots:
    void secondCopyExitsWithOne() {
        QProcess first;
        startInOwnTemp(first);
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists(), 10000);
        QProcess second;
        startInOwnTemp(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }

    void lockOfAKilledCopyDoesNotBlock() {
        QProcess crashed;
        startInOwnTemp(crashed);
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists(), 10000);
        crashed.kill();
        QVERIFY(crashed.waitForFinished());
        QVERIFY(lockFileExists());

        QProcess next;
        startInOwnTemp(next);
        QVERIFY(!next.waitForFinished(1500));  // still running: it took the lock over
        next.kill();
        next.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
