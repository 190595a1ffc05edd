#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "job/Unithread.h"

using namespace kobarin;

namespace {

// The stand-in marketplace on a free loopback port, for the length of one test.
class StandIn {
public:
    explicit StandIn(const QString& servedLog) {
        m_process.start(QStringLiteral(KOBARIN_STANDIN),
                        {"--port", "0", "--appid", "e2e-app", "--served", servedLog});
        if (m_process.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_base = line.section(' ', 2);
        }
    }
    ~StandIn() {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString endpoint() const { return m_base + "/ShoppingWebService/V3/itemSearch"; }
    bool ok() const { return m_base.startsWith("http://127.0.0.1:"); }

private:
    QProcess m_process;
    QString m_base;
};

JobOutcome RunJob(const JobSpec& jobSpec) {
    TMyThread worker(1, jobSpec);
    JobOutcome outcome;
    QObject::connect(
        &worker, &TMyThread::NotifyJobEnd, &worker,
        [&outcome](quint64, const JobOutcome& o) { outcome = o; }, Qt::DirectConnection);
    worker.start();
    worker.wait();
    return outcome;
}

}  // namespace

TEST(EndToEnd, AllGenresJobWritesEveryServedHitOnceAndSavesItsImage) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    StandIn standIn(served);
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec;
    jobSpec.endpoint = standIn.endpoint();
    jobSpec.appIds = {"e2e-app"};
    jobSpec.allGenres = true;
    jobSpec.csvPath = dir.filePath("out.csv");
    jobSpec.saveImages = true;
    jobSpec.imageDir = dir.filePath("img");
    jobSpec.requestPauseMs = 0;
    jobSpec.imagePauseMs = 0;
    ASSERT_TRUE(QDir().mkpath(jobSpec.imageDir));

    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.resultCode, kResultRows);
    EXPECT_EQ(outcome.rowsWritten, 50);
    EXPECT_EQ(outcome.imagesSaved, 50);
    EXPECT_EQ(QDir(jobSpec.imageDir).entryList(QDir::Files).size(), 50);

    QProcess check;
    check.start("python3", {QStringLiteral(KOBARIN_CHECK_CSV), jobSpec.csvPath, served});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST(EndToEnd, ARefusedConnectionGivesCodeNineAndAnUnknownAppIdIsAFailure) {
    QTemporaryDir dir;
    JobSpec jobSpec;
    jobSpec.endpoint = "http://127.0.0.1:1/ShoppingWebService/V3/itemSearch";
    jobSpec.appIds = {"x"};
    jobSpec.allGenres = true;
    jobSpec.csvPath = dir.filePath("out.csv");
    jobSpec.requestPauseMs = 0;
    EXPECT_EQ(RunJob(jobSpec).resultCode, kResultUnreachable);

    StandIn standIn(dir.filePath("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    jobSpec.endpoint = standIn.endpoint();
    jobSpec.appIds = {"not-registered"};
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.resultCode, kResultUnreachable);
    EXPECT_EQ(outcome.failedGenres, 1);
}
