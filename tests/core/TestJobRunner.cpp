/*
 * Tests JobRunner, which starts each job on a worker and passes the worker's signals on only while
 * that job is current. Abandoning, starting over, stopping and destroying the runner are each
 * checked for which signals still arrive and for whether each job's CSV is closed whole. Heard
 * records what reaches the test. JobRunnerTest gives each test a temporary folder, a local test
 * server and a suite-wide QCoreApplication, whose event loop WaitUntil turns so that queued
 * signals are delivered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "../support/QuickJob.h"
#include "../support/TestServer.h"
#include "job/JobRunner.h"

using namespace kobarin;

namespace {

// What a runner passes on, in the order it arrives.
struct Heard {
    int resets = 0;
    int steps = 0;
    QStringList statuses;
    QList<quint64> endIds;

    // Each lambda uses the runner as its context object, so the connections go away when the
    // runner is destroyed.
    void attach(JobRunner& runner) {
        QObject::connect(&runner, &JobRunner::ResetProgress, &runner, [this](int) { ++resets; });
        QObject::connect(&runner, &JobRunner::StepProgress, &runner, [this] { ++steps; });
        QObject::connect(&runner, &JobRunner::ShowStatus, &runner,
                         [this](const QString& text) { statuses.append(text); });
        QObject::connect(&runner, &JobRunner::JobEnded, &runner,
                         [this](quint64 id, const JobOutcome&) { endIds.append(id); });
    }
    bool nothing() const {
        return resets == 0 && steps == 0 && statuses.isEmpty() && endIds.isEmpty();
    }
};

// Delivers queued signals until the condition holds or ten seconds (scaled) have passed.
bool WaitUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline = kobarin::test::Deadline(10000);
    // Polls every 5 ms. The last processEvents and check let a signal that lands right at the
    // deadline still count.
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return condition();
}

class JobRunnerTest : public ::testing::Test {
protected:
    // One application object serves the whole suite. argc and argv are static because
    // QCoreApplication keeps referring to them for its lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kobarin_core_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    // A job that sends one request and then waits in a pause that only a stop ends.
    JobSpec longJob(const QString& csvName = QStringLiteral("long.csv")) {
        JobSpec s = quickJob(csvName);
        // 600000 ms is ten minutes, longer than any wait here, so only a stop or the runner ends
        // this job.
        s.requestPauseMs = 600000;
        return s;
    }
    JobSpec quickJob(const QString& csvName) {
        JobSpec s = test::QuickJob(QString::fromStdString(server.url("/api")), QStringLiteral("id"),
                                   dir.filePath(csvName));
        s.allGenres = true;
        return s;
    }
    // Each long job sends one request before its pause, so seeing n requests means n jobs are
    // under way.
    bool requestsSeen(std::size_t n) { return server.waitForTargets(n); }
    qint64 csvSize(const QString& csvName) { return QFileInfo(dir.filePath(csvName)).size(); }

    static QCoreApplication* s_app;
    QTemporaryDir dir;
    test::TestServer server;
};

QCoreApplication* JobRunnerTest::s_app = nullptr;

}  // namespace

TEST_F(JobRunnerTest, AnAbandonedWorkersLateSignalsAreNotPassedOn) {
    JobRunner runner;
    Heard heard;
    heard.attach(runner);
    const quint64 first = runner.start(longJob());
    EXPECT_TRUE(runner.busy());
    EXPECT_EQ(runner.currentJobId(), first);
    ASSERT_TRUE(requestsSeen(1));
    heard = Heard{};  // what it said while current was passed on; from here on nothing is
    runner.abandon();
    EXPECT_FALSE(runner.busy());
    EXPECT_EQ(runner.currentJobId(), 0u);
    // abandon returns at once; the released worker finishes later, which runningWorkers shows.
    ASSERT_TRUE(WaitUntil([&] { return runner.runningWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.nothing());

    const quint64 second = runner.start(quickJob(QStringLiteral("quick.csv")));
    EXPECT_NE(second, first);
    ASSERT_TRUE(WaitUntil([&] { return !heard.endIds.isEmpty(); }));
    EXPECT_EQ(heard.endIds, QList<quint64>{second});
    // The single reset is the second job's; the abandoned job's reset never arrives.
    EXPECT_EQ(heard.resets, 1);
    EXPECT_FALSE(runner.busy());
}

TEST_F(JobRunnerTest, AStartOverARunningJobLetsItGoAndAStopIsStillReported) {
    JobRunner runner;
    Heard heard;
    heard.attach(runner);
    const quint64 first = runner.start(longJob(QStringLiteral("first.csv")));
    ASSERT_TRUE(requestsSeen(1));
    const quint64 second = runner.start(longJob(QStringLiteral("second.csv")));
    ASSERT_TRUE(requestsSeen(2));
    EXPECT_EQ(runner.currentJobId(), second);
    runner.requestStop();
    EXPECT_TRUE(runner.busy());  // the stopped job ends on its own and says so
    ASSERT_TRUE(WaitUntil([&] { return !heard.endIds.isEmpty(); }));
    ASSERT_TRUE(WaitUntil([&] { return runner.runningWorkers() == 0; }));
    EXPECT_EQ(heard.endIds, QList<quint64>{second});
    EXPECT_NE(first, second);
    EXPECT_FALSE(runner.busy());
    // 411 bytes is the size each test here expects of a long job's file once it has been closed.
    EXPECT_EQ(csvSize(QStringLiteral("first.csv")), 411);  // closed whole
}

TEST_F(JobRunnerTest, TheDestructorStopsEveryWorkerAndWaitsForIt) {
    auto runner = std::make_unique<JobRunner>();
    Heard heard;
    heard.attach(*runner);
    runner->start(longJob(QStringLiteral("abandoned.csv")));
    ASSERT_TRUE(requestsSeen(1));
    runner->abandon();
    runner->start(longJob(QStringLiteral("current.csv")));
    ASSERT_TRUE(requestsSeen(2));
    // Destroying the runner stops both the abandoned and the current worker and waits for them,
    // and neither job's end is passed on.
    runner.reset();
    // Both files are closed whole by the time the runner is gone.
    EXPECT_EQ(csvSize(QStringLiteral("abandoned.csv")), 411);
    EXPECT_EQ(csvSize(QStringLiteral("current.csv")), 411);
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.endIds.isEmpty());
}

TEST_F(JobRunnerTest, AWorkerThatOutlastsTheExitWaitIsLeftToEndOnItsOwn) {
    auto runner = std::make_unique<JobRunner>(0);
    runner->start(longJob());
    ASSERT_TRUE(requestsSeen(1));
    runner.reset();  // does not wait: the worker was told to stop and ends by itself
    // The file still reaches its whole size after the runner is gone, so the worker ran on and
    // closed it alone.
    EXPECT_TRUE(WaitUntil([&] { return csvSize(QStringLiteral("long.csv")) == 411; }));
}
