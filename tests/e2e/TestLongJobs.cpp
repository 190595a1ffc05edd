#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <random>

#include "../support/RunToEnd.h"
#include "../support/StandIn.h"
#include "genres/Uniresrc.h"
#include "job/Unithread.h"
#include "search/AppIdUsage.h"
#include "search/QueryBuilder.h"

using namespace kobarin;

namespace {

using test::CsvMatchesServed;
using test::StandIn;

const QString kCoat = QStringLiteral("37019");

// A job over the stand-in's genre コート (ID 37019), and 非常用食品 when asked.
JobSpec GenreJob(const StandIn& standIn, const QString& csv, int maxHits, bool twoGenres = false) {
    JobSpec job;
    job.endpoint = standIn.endpoint();
    job.appIds = {"e2e-app"};
    // Selection "2," gives only 37019, and "2,516," adds the second genre. Zero pauses and retry
    // waits keep runs of many requests quick.
    job.genres = BuiltInGenreCatalog().resolveSelection(twoGenres ? "2,516," : "2,");
    job.csvPath = csv;
    job.options.maxHits = maxHits;
    job.requestPauseMs = 0;
    job.retryWaitMs = 0;
    return job;
}

// Runs a job; with stopAfter > 0 it is stopped at its stopAfter-th status line.
JobOutcome RunJob(const JobSpec& job, int stopAfter = 0) {
    if (stopAfter == 0) {
        return test::RunJob(job);
    }
    TMyThread worker(1, job);
    JobOutcome outcome;
    std::atomic<int> statuses{0};
    // Both connections are direct because the test thread blocks in wait() with no event loop, so
    // queued slots would never run. The lambdas therefore run on the worker's thread, which is why
    // the counter is atomic and why outcome is read only after wait returns.
    QObject::connect(
        &worker, &TMyThread::NotifyJobEnd, &worker,
        [&outcome](quint64, const JobOutcome& o) { outcome = o; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &TMyThread::ShowStatus, &worker,
        [&](const QString&) {
            // Status lines are counted from 1, and requestStop is called once, at the stopAfter-th
            // line.
            if (stopAfter > 0 && ++statuses == stopAfter) {
                worker.requestStop();
            }
        },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    return outcome;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so two missing files compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A start time whose millisecond draws the first of the IDs.
int FirstIdMillisecond(const QStringList& ids) {
    // Tries each millisecond from 0 to 999 until PickAppId draws the first ID. Tests set the job's
    // startMillisecond to the result so that the first ID goes first. 0 is returned if no
    // millisecond draws it.
    for (int ms = 0; ms < 1000; ++ms) {
        if (PickAppId(ids, ms) == ids.first()) {
            return ms;
        }
    }
    return 0;
}

// The stand-ins of two runs listen on different ports, which their addresses carry.
QByteArray WithoutPort(QByteArray csv) {
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:[0-9]+"));
    // fromLatin1 maps each byte to one character and toLatin1 maps it back, so non-ASCII bytes in
    // the CSV, such as UTF-8 text, pass through unchanged and only the port is removed.
    return QString::fromLatin1(csv).replace(port, QStringLiteral("127.0.0.1")).toLatin1();
}

QStringList Matching(const QStringList& searches, const QString& part) {
    // QStringList::filter keeps the entries that contain the part, case-sensitively, so the size
    // of the result counts the requests that carried it.
    return searches.filter(part);
}

}  // namespace

TEST(LongJobs, PagingModesAsk100ListingsARequestAndTheClassicJobStaysAt50) {
    QTemporaryDir dir;
    {
        StandIn standIn(dir.filePath("classic.jsonl"), {"--genre-size", "37019=2500"});
        ASSERT_TRUE(standIn.ok());
        const JobOutcome classic = RunJob(GenreJob(standIn, dir.filePath("classic.csv"), 50));
        EXPECT_EQ(classic.rowsWritten, 50);
        const QStringList searches = standIn.searches(1);
        ASSERT_EQ(searches.size(), 1);
        EXPECT_EQ(searches[0],
                  "/ShoppingWebService/V3/itemSearch?&appid=e2e-app&results=50"
                  "&sort=-score&genre_category_id=37019");
    }
    StandIn standIn(dir.filePath("served.jsonl"), {"--genre-size", "37019=2500"});
    ASSERT_TRUE(standIn.ok());
    // 1000 asked for at 100 a page gives ten requests. The first has no start parameter, and
    // request i then starts at i × 100 + 1, for example 101 for i = 1 and 901 for i = 9.
    const JobOutcome paged = RunJob(GenreJob(standIn, dir.filePath("paged.csv"), 1000));
    EXPECT_EQ(paged.rowsWritten, 1000);
    EXPECT_EQ(paged.cappedGenres, 0);  // the 1,000 asked for were fetched
    const QStringList searches = standIn.searches(10);
    ASSERT_EQ(searches.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QString start = i == 0 ? QString() : QStringLiteral("&start=%1").arg(i * 100 + 1);
        EXPECT_EQ(searches[i], "/ShoppingWebService/V3/itemSearch?&appid=e2e-app&results=100" +
                                   start + "&sort=-score&genre_category_id=37019");
    }
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(dir.filePath("paged.csv"), dir.filePath("served.jsonl"), &report))
        << report;
}

TEST(LongJobs, AServiceThatRefuses100GetsThe50ListingsOfAnOlderOne) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"),
                    {"--genre-size", "37019=260", "--results-max", "50"});
    ASSERT_TRUE(standIn.ok());
    const JobOutcome outcome = RunJob(GenreJob(standIn, dir.filePath("out.csv"), 1000, true));
    EXPECT_TRUE(outcome.pageSizeFellBack);
    EXPECT_EQ(outcome.failedGenres, 0);
    const QStringList searches = standIn.searches();
    ASSERT_GE(searches.size(), 2);
    EXPECT_TRUE(searches[0].contains("&results=100&"));
    EXPECT_EQ(Matching(searches, "&results=100").size(), 1) << "one refusal, then 50 for good";
    EXPECT_EQ(searches[1], QString(searches[0]).replace("&results=100", "&results=50"));
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), dir.filePath("served.jsonl"), &report))
        << report;
}

TEST(LongJobs, AWrongIdGivesWayToTheNextAndAnIdAtItsLimitLosesNoGenre) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"),
                    {"--appid", "e2e-two", "--refuse-after", "6", "--genre-size", "37019=700"});
    ASSERT_TRUE(standIn.ok());
    JobSpec job = GenreJob(standIn, dir.filePath("out.csv"), JobOptions::kAllHits, true);
    job.appIds = {"mistyped", "e2e-app", "e2e-two"};
    job.startMillisecond = FirstIdMillisecond(job.appIds);
    const JobOutcome outcome = RunJob(job);
    EXPECT_EQ(outcome.result, JobResult::Rows);
    EXPECT_EQ(outcome.failedGenres, 0);
    const QStringList searches = standIn.searches();
    ASSERT_GE(searches.size(), 8);
    EXPECT_TRUE(searches[0].contains("appid=mistyped&"));
    EXPECT_EQ(Matching(searches, "appid=mistyped&").size(), 1) << "a wrong ID is not tried again";
    EXPECT_EQ(Matching(searches, "appid=e2e-app&").size(), 7);  // six answered, one refused
    // Each refused request was asked again with the next ID.
    EXPECT_EQ(searches[1], QString(searches[0]).replace("mistyped", "e2e-app"));
    EXPECT_EQ(searches[8], QString(searches[7]).replace("e2e-app", "e2e-two"));
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(job.csvPath, dir.filePath("served.jsonl"), &report, {"--unique"}))
        << report;
}

TEST(LongJobs, WhenEveryIdIsRefusedTheJobStopsAtOnceAndGoesOnTheNextDay) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("out.csv");
    JobOutcome outcome;
    QStringList firstDay;
    {
        StandIn standIn(dir.filePath("served1.jsonl"), {"--refuse-after", "2"});
        ASSERT_TRUE(standIn.ok());
        JobSpec job = GenreJob(standIn, csv, 50);
        job.genres = BuiltInGenreCatalog().resolveSelection("2,516,1000,1001,1002,");
        outcome = RunJob(job);
        firstDay = standIn.searches();
    }
    EXPECT_EQ(outcome.result, JobResult::AppIdsRefused);
    EXPECT_TRUE(outcome.resumable);
    EXPECT_EQ(firstDay.size(), 3) << "the refused request is the last one";
    ASSERT_TRUE(QFile::exists(csv + ".resume"));

    StandIn nextDay(dir.filePath("served2.jsonl"));
    ASSERT_TRUE(nextDay.ok());
    JobSpec job = GenreJob(nextDay, csv, 50);
    job.genres = BuiltInGenreCatalog().resolveSelection("2,516,1000,1001,1002,");
    // Loads the state the first day left for a spec with the same CSV path and genres, and fails
    // with an explanation in error() if it cannot.
    const auto state = ResumableState(job);
    ASSERT_TRUE(state) << state.error().toStdString();
    job.resumeFrom = state.value();
    const JobOutcome resumed = RunJob(job);
    EXPECT_EQ(resumed.result, JobResult::Rows);
    EXPECT_FALSE(resumed.resumable);
    EXPECT_FALSE(QFile::exists(csv + ".resume"));
    const QStringList rest = nextDay.searches();
    ASSERT_EQ(rest.size(), 3);
    EXPECT_EQ(rest[0], firstDay[2]) << "it goes on with the refused request";

    QTemporaryDir whole;
    StandIn undisturbed(whole.filePath("served.jsonl"));
    JobSpec reference = GenreJob(undisturbed, whole.filePath("out.csv"), 50);
    reference.genres = job.genres;
    RunJob(reference);
    EXPECT_EQ(WithoutPort(ReadAll(csv)), WithoutPort(ReadAll(reference.csvPath)));
}

TEST(LongJobs, AnAllHitsJobStoppedAtRandomMomentsEndsWithTheFileOfAnUndisturbedRun) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), {"--genre-size", "37019=2500"});
    ASSERT_TRUE(standIn.ok());
    JobSpec reference = GenreJob(standIn, dir.filePath("whole.csv"), JobOptions::kAllHits, true);
    const JobOutcome whole = RunJob(reference);
    EXPECT_EQ(whole.result, JobResult::Rows);
    EXPECT_FALSE(QFile::exists(reference.csvPath + ".resume"));
    const int wholeRequests = static_cast<int>(standIn.searches().size());
    ASSERT_GT(wholeRequests, 25);

    std::mt19937 random(20261213);
    for (const bool withImages : {false, true}) {
        const QString csv = dir.filePath(withImages ? "images.csv" : "cut.csv");
        JobSpec job = reference;
        job.csvPath = csv;
        const int before = static_cast<int>(standIn.searches().size());
        int runs = 0;
        JobOutcome outcome;
        do {
            ASSERT_LT(runs, 200);
            if (runs > 0) {
                const auto state = ResumableState(job);
                ASSERT_TRUE(state) << state.error().toStdString();
                job.resumeFrom = state.value();
            }
            std::uniform_int_distribution<int> moment(1, 400);
            outcome = RunJob(job, moment(random));
            ++runs;
        } while (outcome.resumable);
        const int requests = static_cast<int>(standIn.searches().size()) - before;
        EXPECT_GT(runs, 3);
        EXPECT_EQ(ReadAll(csv), ReadAll(reference.csvPath)) << "after " << runs << " runs";
        EXPECT_EQ(outcome.rowsWritten, whole.rowsWritten);
        // A job of n runs was resumed n − 1 times, so the requests beyond those of the undisturbed
        // run may not exceed n − 1.
        EXPECT_LE(requests - wholeRequests, runs - 1) << "at most one page again per interruption";
    }
}

TEST(LongJobs, TheDayCountWarnsFrom45000AndMovesOnAt50000BeforeTheServiceRefuses) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), {"--appid", "e2e-two"});
    ASSERT_TRUE(standIn.ok());
    JobSpec job = GenreJob(standIn, dir.filePath("out.csv"), 50, true);
    job.appIds = {"e2e-app", "e2e-two"};
    job.startMillisecond = FirstIdMillisecond(job.appIds);
    job.usagePath = dir.filePath(AppIdUsage::kFileName);
    // Today's count as an earlier job of the day left it.
    const QByteArray key =
        "Id" + QCryptographicHash::hash("e2e-app", QCryptographicHash::Sha256).toHex().left(16);
    const QByteArray today = AppIdUsage::MarketplaceDay(QDateTime::currentDateTimeUtc())
                                 .toString(Qt::ISODate)
                                 .toLatin1();
    QFile usage(job.usagePath);
    ASSERT_TRUE(usage.open(QIODevice::WriteOnly));
    // Writes INI-style lines with CRLF endings. The job's next request with e2e-app becomes that
    // ID's 50000th of the day, which appears in the first status line.
    usage.write("[Usage]\r\nDay=" + today + "\r\n" + key + "=49999\r\n");
    usage.close();

    const QStringList statuses = test::RecordJob(job)->statuses;

    const QStringList searches = standIn.searches(2);
    ASSERT_EQ(searches.size(), 2);
    EXPECT_TRUE(searches[0].contains("appid=e2e-app&"));  // its 50,000th of the day
    EXPECT_TRUE(searches[1].contains("appid=e2e-two&"));  // moved on before a refusal
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.first().contains(QStringLiteral("本日のリクエスト 50000回")))
        << statuses.first().toStdString();
    EXPECT_FALSE(statuses.last().contains(QStringLiteral("本日のリクエスト")));
    for (const QString& status : statuses) {
        EXPECT_FALSE(status.contains("e2e-app")) << "IDs are never shown";
    }

    // With its only ID at the day's limit, a job sends nothing and says why.
    job.appIds = {"e2e-app"};
    job.csvPath = dir.filePath("none.csv");
    const JobOutcome outcome = test::RunJob(job);
    EXPECT_EQ(outcome.result, JobResult::AppIdsRefused);
    EXPECT_EQ(standIn.searches().size(), 2);
}
