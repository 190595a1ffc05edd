#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "../support/QtTestMain.h"
#include "../support/TimeScale.h"

using kobarin::test::Bound;

// The real program against itself: a second copy of the same user ends at once with code 1,
// another user's copy runs beside it, and a lock left by a killed copy does not block the next
// start. A user is a runtime folder of its own (XDG_RUNTIME_DIR); the temporary folder is
// shared by all of them.
class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;

    // The runtime folder of a user, private as the system makes it.
    QString runtimeOf(const char* user) {
        const QString path = tmp.filePath(QString::fromLatin1(user));
        QDir().mkpath(path);
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    void startAs(QProcess& process, const char* user) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert("XDG_RUNTIME_DIR", runtimeOf(user));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.path());
        process.start(QStringLiteral(KOBARIN_APP), {});
        QVERIFY(process.waitForStarted());
    }
    bool lockFileExists(const char* user) {
        return QFile::exists(QDir(runtimeOf(user)).filePath("Kobarin_Search.lock"));
    }
    static void end(QProcess& process) {
        process.kill();
        process.waitForFinished();
    }

private slots:
    void secondCopyExitsWithOne() {
        QProcess first;
        startAs(first, "alice");
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists("alice"), Bound(10000));
        QVERIFY(!QFile::exists(tmp.filePath("Kobarin_Search.lock")));  // not in the shared folder
        // The first copy is held still, so the second's request to come forward can be seen
        // before the first takes it.
        const auto firstPid = static_cast<pid_t>(first.processId());
        ::kill(firstPid, SIGSTOP);
        QProcess second;
        startAs(second, "alice");
        QVERIFY(second.waitForFinished(Bound(10000)));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString request = QDir(runtimeOf("alice")).filePath("Kobarin_Search.show");
        QVERIFY(QFile::exists(request));
        ::kill(firstPid, SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(request), Bound(10000));
        QCOMPARE(first.state(), QProcess::Running);
        end(first);
    }

    void twoUsersRunSideBySide() {
        QProcess alice;
        startAs(alice, "alice");
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists("alice"), Bound(10000));
        QProcess bob;
        startAs(bob, "bob");
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists("bob"), Bound(10000));
        QCOMPARE(bob.state(), QProcess::Running);
        QCOMPARE(alice.state(), QProcess::Running);
        end(bob);
        end(alice);
    }

    void lockOfAKilledCopyDoesNotBlock() {
        QProcess crashed;
        startAs(crashed, "carol");
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists("carol"), Bound(10000));
        end(crashed);
        QVERIFY(lockFileExists("carol"));

        QProcess other;  // another user is not kept out by it
        startAs(other, "dave");
        QTRY_VERIFY_WITH_TIMEOUT(lockFileExists("dave"), Bound(10000));
        end(other);

        QProcess next;
        startAs(next, "carol");
        QVERIFY(!next.waitForFinished(1500));  // still running: it took the lock over
        end(next);
    }
};

KOBARIN_QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
