#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "../support/QtTestMain.h"
#include "../support/TimeScale.h"

#include <windows.h>

using kobarin::test::Bound;

// The real program against itself on Windows: a second copy in the same session ends at once
// with code 1, and the mutex of a killed copy is freed by the system for the next start.
class TestSingleInstanceWindows : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;

    void start(QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.path());
        process.start(QStringLiteral(KOBARIN_APP), {});
        QVERIFY(process.waitForStarted());
    }
    static bool mutexExists() {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\Kobarin_Search");
        if (mutex == nullptr) {
            return false;
        }
        CloseHandle(mutex);
        return true;
    }
    static void end(QProcess& process) {
        process.kill();
        process.waitForFinished();
    }

private slots:
    void secondCopyExitsWithOneAndTheFirstRunsOn() {
        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(mutexExists(), Bound(20000));
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(Bound(20000)));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(first.state(), QProcess::Running);
        end(first);
    }

    void theMutexOfAKilledCopyDoesNotBlock() {
        QProcess crashed;
        start(crashed);
        QTRY_VERIFY_WITH_TIMEOUT(mutexExists(), Bound(20000));
        end(crashed);
        QTRY_VERIFY_WITH_TIMEOUT(!mutexExists(), Bound(20000));

        QProcess next;
        start(next);
        QTRY_VERIFY_WITH_TIMEOUT(mutexExists(), Bound(20000));
        QVERIFY(!next.waitForFinished(1500));  // still running: the name was free
        end(next);
    }
};

KOBARIN_QTEST_GUILESS_MAIN(TestSingleInstanceWindows)
#include "TestSingleInstanceWindows.moc"
