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

JobOutcome RunJob(const JobSpec& spec) {
    TMyThread worker(1, spec);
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
    JobSpec spec;
    spec.endpoint = standIn.endpoint();
    spec.appIds = {"e2e-app"};
    spec.allGenres = true;
    spec.csvPath = dir.filePath("out.csv");
    spec.saveImages = true;
    spec.imageDir = dir.filePath("img");
    spec.requestPauseMs = 0;
    spec.imagePauseMs = 0;
    ASSERT_TRUE(QDir().mkpath(spec.imageDir));

    const JobOutcome outcome = RunJob(spec);
    EXPECT_EQ(outcome.resultCode, kResultRows);
    EXPECT_EQ(outcome.rowsWritten, 50);
    EXPECT_EQ(outcome.imagesSaved, 50);
    EXPECT_EQ(QDir(spec.imageDir).entryList(QDir::Files).size(), 50);

    QProcess check;
    check.start("python3", {QStringLiteral(KOBARIN_CHECK_CSV), spec.csvPath, served});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST(EndToEnd, ARefusedConnectionGivesCodeNineAndAnUnknownAppIdIsAFailure) {
    QTemporaryDir dir;
    JobSpec spec;
    spec.endpoint = "http://127.0.0.1:1/ShoppingWebService/V3/itemSearch";
    spec.appIds = {"x"};
    spec.allGenres = true;
    spec.csvPath = dir.filePath("out.csv");
    spec.requestPauseMs = 0;
    EXPECT_EQ(RunJob(spec).resultCode, kResultUnreachable);

    StandIn standIn(dir.filePath("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    spec.endpoint = standIn.endpoint();
    spec.appIds = {"not-registered"};
    const JobOutcome outcome = RunJob(spec);
    EXPECT_EQ(outcome.resultCode, kResultUnreachable);
    EXPECT_EQ(outcome.failedGenres, 1);
}
