/*
 * Checks that an exception escaping an event handler is caught during guarded event delivery,
 * shown once in a dialog, and turned into an end of the running loop with code 0. The first test
 * goes through a real GuardedApplication: it plugs in fake dialogs, sends a throwing event from
 * inside a local loop, and unplugs the dialogs afterwards. The second calls DeliverGuarded
 * directly to see the general message for an exception that carries no text, and that the end
 * callback runs only when delivery fails. main builds the application before any test runs.
 */
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "../support/QtTestMain.h"
#include "FakeDialogs.h"
#include "GuardedApplication.h"

using namespace kobarin;

namespace {

// An object whose event handler throws, as a faulty handler of the window could.
class Throwing final : public QObject {
public:
    // Only QEvent::User throws; every other event is handled as usual.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("disk on fire");
        }
        return QObject::event(e);
    }
};

}  // namespace

// Runs inside a GuardedApplication (see main below), so events go through its notify.
class TestGuardedApplication : public QObject {
    Q_OBJECT

private slots:
    void anEscapedExceptionIsShownAndEndsTheProgram() {
        auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
        QVERIFY(app != nullptr);
        test::FakeDialogs dialogs;
        app->setDialogs(&dialogs);
        QEventLoop loop;  // stands for the main loop; exit(0) must end it with code 0
        Throwing target;
        // The event is sent from a zero timer, so the throw happens inside loop.exec(), while the
        // guarded application is delivering events.
        QTimer::singleShot(0, &target, [&] {
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&target, &event);
        });
        // If the exception never ends the loop, this exits it with 99 after ten seconds, so the
        // comparison below fails instead of hanging.
        QTimer::singleShot(10000, &loop, [&] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("disk on fire"));
        QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Kobarin"));
        QCOMPARE(dialogs.messages[0].flags, unsigned(kErrorNotice));
        app->setDialogs(nullptr);
    }

    void anExceptionWithoutAMessageGetsAGeneralOne() {
        test::FakeDialogs dialogs;
        int ended = 0;
        // An int carries no message, so the general text is expected. The second call returns
        // true, which must leave ended at 1.
        const bool delivered =
            DeliverGuarded([]() -> bool { throw 42; }, dialogs, [&ended] { ++ended; });
        QVERIFY(!delivered);
        QCOMPARE(ended, 1);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("予期しないエラーが発生しました。")});
        QVERIFY(DeliverGuarded([] { return true; }, dialogs, [&ended] { ++ended; }));
        QCOMPARE(ended, 1);
    }
};

// The application is built before the test object and qExec, and it lives until qExec returns. The
// test result then passes through EndProcess.
static int RunTests(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

int main(int argc, char** argv) {
    return kobarin::EndProcess(RunTests(argc, argv));
}

#include "TestGuardedApplication.moc"
