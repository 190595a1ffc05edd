#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "../support/Platform.h"
#include "../support/QuickJob.h"
#include "../support/RunToEnd.h"
#include "../support/StandIn.h"
#include "../support/TimeScale.h"
#include "genres/Uniresrc.h"
#include "job/Unithread.h"

using namespace kobarin;
using kobarin::test::Bound;

namespace {

using test::CsvMatchesServed;
using test::QuickJob;
using test::RunJob;
using test::StandIn;

// A job over two genres of the stand-in's catalogue, both stocked.
JobSpec TwoGenreJob(const StandIn& standIn, const QTemporaryDir& dir) {
    // QuickJob fills in the endpoint, a single app ID and the CSV path, so only the genre
    // selection is set here. Tests that want one genre call removeLast, which leaves the first
    // one, 37019 as the logged searches show.
    JobSpec jobSpec = QuickJob(standIn.endpoint(), "e2e-app", dir.filePath("out.csv"));
    jobSpec.genres = BuiltInGenreCatalog().resolveSelection("2,516,");  // コート, 非常用食品
    return jobSpec;
}

qint64 FileSize(const QString& path) {
    // QFileInfo reports 0 for a file that does not exist, so a missing CSV and an empty one look
    // alike here.
    return QFileInfo(path).size();
}

}  // namespace

TEST(EndToEnd, AllGenresJobWritesEveryServedHitOnceAndSavesItsImage) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    StandIn standIn(served);
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = QuickJob(standIn.endpoint(), "e2e-app", dir.filePath("out.csv"));
    jobSpec.allGenres = true;
    jobSpec.saveImages = true;
    jobSpec.imageDir = dir.filePath("img");
    ASSERT_TRUE(QDir().mkpath(jobSpec.imageDir));

    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.result, JobResult::Rows);
    EXPECT_EQ(outcome.rowsWritten, 50);
    EXPECT_EQ(outcome.imagesSaved, 50);
    EXPECT_EQ(QDir(jobSpec.imageDir).entryList(QDir::Files).size(), 50);

    std::string report;
    EXPECT_TRUE(CsvMatchesServed(jobSpec.csvPath, served, &report)) << report;
}

TEST(EndToEnd, ARefusedConnectionGivesCodeNineAndAnUnknownAppIdStopsTheJob) {
    QTemporaryDir dir;
    JobSpec jobSpec = QuickJob("http://127.0.0.1:1/ShoppingWebService/V3/itemSearch", "x",
                               dir.filePath("out.csv"));
    jobSpec.allGenres = true;
    EXPECT_EQ(RunJob(jobSpec).result, JobResult::Unreachable);

    StandIn standIn(dir.filePath("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    jobSpec.endpoint = standIn.endpoint();
    jobSpec.appIds = {"not-registered"};
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.result, JobResult::AppIdsRefused);
    EXPECT_TRUE(outcome.errorMessage.startsWith(
        QStringLiteral("アプリケーションIDが受け付けられませんでした。")));
    // A refused ID ends the whole job instead of being counted against each genre, so failedGenres
    // stays 0.
    EXPECT_EQ(outcome.failedGenres, 0);
}

TEST(EndToEnd, AGenreThatKeepsFailingLeavesTheOthersRowsAndIsCounted) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    // As the searches checked below show, genre 37019 is answered once while the failing genre
    // 41952 is asked three times before it counts as failed. The other genre's rows still reach
    // the CSV and the result stays Rows.
    StandIn standIn(served, {"--fail-genre", "41952"});
    ASSERT_TRUE(standIn.ok());
    const JobOutcome outcome = RunJob(TwoGenreJob(standIn, dir));
    EXPECT_EQ(outcome.result, JobResult::Rows);
    EXPECT_GT(outcome.rowsWritten, 0);
    EXPECT_EQ(outcome.failedGenres, 1);
    const QStringList searches = standIn.searches(4);
    ASSERT_EQ(searches.size(), 4);  // the failing genre was tried three times in all
    EXPECT_TRUE(searches[0].endsWith("&genre_category_id=37019"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(searches[i].endsWith("&genre_category_id=41952"));
    }
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), served, &report)) << report;
}

TEST(EndToEnd, PassingFailuresAreRetriedAndNothingIsLost) {
    const QStringList faults[] = {
        {"--fail-every", "2"},          // the second search fails, its retry succeeds
        {"--cut-every", "2"},           // a body broken off halfway, then whole
        {"--min-interval-ms", "1500"},  // 429 with Retry-After: 2 on the second genre
    };
    // In each case the fault lets a retry through, so every case expects exactly three searches:
    // one per genre plus one repeat, with no failed genre and a CSV that matches what was served.
    for (const QStringList& fault : faults) {
        QTemporaryDir dir;
        const QString served = dir.filePath("served.jsonl");
        StandIn standIn(served, fault);
        ASSERT_TRUE(standIn.ok());
        const JobOutcome outcome = RunJob(TwoGenreJob(standIn, dir));
        EXPECT_EQ(outcome.failedGenres, 0) << fault.join(' ').toStdString();
        EXPECT_EQ(outcome.result, JobResult::Rows);
        EXPECT_EQ(standIn.searches(3).size(), 3);
        std::string report;
        EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), served, &report)) << report;
    }
}

TEST(EndToEnd, AnswersThatStayBrokenWriteNoRowsAndCountAsFailures) {
    const std::pair<QStringList, int> faults[] = {
        {{"--cut-every", "1"}, 2},
        {{"--invalid-json-every", "1"}, 2},  // a 200 answer is not retried, just refused
        {{"--min-interval-ms", "600000", "--no-retry-after"}, 1},
    };
    for (const auto& [fault, failed] : faults) {
        QTemporaryDir dir;
        const QString served = dir.filePath("served.jsonl");
        StandIn standIn(served, fault);
        ASSERT_TRUE(standIn.ok());
        JobSpec jobSpec = TwoGenreJob(standIn, dir);
        // With no wait set for a rate-limited answer, the 429 case without Retry-After ends
        // quickly and does not hold up the loop.
        jobSpec.rateLimitWaitMs = 0;
        const JobOutcome outcome = RunJob(jobSpec);
        EXPECT_EQ(outcome.failedGenres, failed) << fault.join(' ').toStdString();
        // Two failed genres means nothing at all was fetched, which is reported as Unreachable. In
        // the rate-limit case only the second search is refused, so the first genre's rows keep
        // the result at Rows.
        EXPECT_EQ(outcome.result, failed == 2 ? JobResult::Unreachable : JobResult::Rows);
        std::string report;
        // Even when genres fail, the CSV must hold only rows that were served, with nothing from
        // the broken answers.
        EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), served, &report)) << report;
    }
}

TEST(EndToEnd, ASlowTrickleStillArrivesWhole) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    StandIn standIn(served, {"--trickle-ms", "1"});
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.genres.removeLast();
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_GT(outcome.rowsWritten, 0);
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(jobSpec.csvPath, served, &report)) << report;
}

TEST(EndToEnd, AStopEndsAStalledTransferAtOnce) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), {"--stall-every", "1", "--stall-seconds", "600"});
    ASSERT_TRUE(standIn.ok());
    // The worker thread is started directly instead of through RunJob, so that the test can call
    // requestStop while the 600-second stall holds the transfer open.
    TMyThread worker(1, TwoGenreJob(standIn, dir));
    worker.start();
    ASSERT_EQ(standIn.searches(1).size(), 1);  // the transfer has begun and hangs halfway
    worker.requestStop();
    // wait returning within the bound shows that the stop cut the transfer short instead of
    // sitting out the stall. The search count staying at 1 shows that no further genre was asked
    // after the stop.
    EXPECT_TRUE(worker.wait(Bound(10000)));
    EXPECT_EQ(standIn.searches().size(), 1);
    EXPECT_EQ(FileSize(dir.filePath("out.csv")), 411);
}

TEST(EndToEnd, HttpsIsServedAndAnUntrustedCertificateIsRefused) {
    // Wine's Schannel accepts what a real Windows refuses: only Linux can show the refusal.
    KOBARIN_LINUX_ONLY("a TLS stand-in and a certificate check that means something");
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                              "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(Bound(60000)));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    StandIn standIn(dir.filePath("served.jsonl"), {"--cert", cert, "--key", key});
    ASSERT_TRUE(standIn.ok());
    ASSERT_TRUE(standIn.endpoint().startsWith("https://"));

    // Trusted explicitly, the stand-in answers over TLS...
    QProcess curl;
    // The body goes to /dev/null and -w prints only the HTTP status code, so stdout is exactly
    // "200" when TLS with the given CA succeeds.
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", cert,
                        standIn.endpoint() + "?appid=e2e-app"});
    ASSERT_TRUE(curl.waitForFinished(Bound(30000)));
    EXPECT_EQ(curl.readAllStandardOutput(), "200");

    // ...while the program, which trusts only the system's authorities, refuses it.
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.result, JobResult::Unreachable);
    EXPECT_EQ(outcome.failedGenres, 2);
    EXPECT_EQ(standIn.searches(1).size(), 1);  // only curl's request got through
}

TEST(EndToEnd, ATwentyMegabyteAnswerIsReadWhole) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    // Each answer is padded to about 20 MB. With one genre left, the body has to be read and
    // parsed completely for the rows to match.
    StandIn standIn(served, {"--pad-mb", "20"});
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.genres.removeLast();
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.failedGenres, 0);
    EXPECT_GT(outcome.rowsWritten, 0);
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(jobSpec.csvPath, served, &report)) << report;
}

TEST(EndToEnd, HostileCodesAndAddressesNeverLeaveTheImageFolder) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    StandIn standIn(served, {"--hostile"});
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.genres.removeLast();
    jobSpec.saveImages = true;
    // The image folder sits two levels below dir/a, so a name that climbs out of it would land in
    // dir/a, which is checked after the run.
    jobSpec.imageDir = dir.filePath("a/b/img");
    ASSERT_TRUE(QDir().mkpath(jobSpec.imageDir));
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_GT(outcome.rowsWritten, 4);
    EXPECT_EQ(outcome.imagesSaved, outcome.rowsWritten - 4);  // file, ftp, unreachable, no code
    const QStringList names = QDir(jobSpec.imageDir).entryList(QDir::Files);
    EXPECT_TRUE(names.contains("_CON.jpg") == false);  // its address was ftp: nothing fetched
    for (const QString& name : names) {
        // No saved name may contain a slash or begin with the Windows device name CON followed by
        // a dot, and every name is capped at 104 characters.
        EXPECT_FALSE(name.contains('/') || name.startsWith("CON.")) << name.toStdString();
        EXPECT_LE(name.size(), 104);
    }
    // dir/a/x and dir/a/x.jpg are where a code climbing two levels up from the image folder would
    // end, and dir/a itself must hold no files at all.
    EXPECT_FALSE(QFile::exists(dir.filePath("a/x")));
    EXPECT_FALSE(QFile::exists(dir.filePath("a/x.jpg")));
    EXPECT_EQ(QDir(dir.filePath("a")).entryList(QDir::Files).size(), 0);
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(jobSpec.csvPath, served, &report)) << report;
}

TEST(EndToEnd, ATransferThatStallsFailsAfterTheStallLimit) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), {"--stall-every", "1", "--stall-seconds", "600"});
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.genres.removeLast();
    // With a one-second stall limit and no retries, the stalled answer is given up and counted as
    // the only failed genre, and nothing is fetched.
    jobSpec.stallSeconds = 1;
    jobSpec.maxRetries = 0;
    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.result, JobResult::Unreachable);
    EXPECT_EQ(outcome.failedGenres, 1);
}

namespace {

// One genre (コート, 37019) of a given size, fetched with the given options.
struct PagedRun {
    JobOutcome outcome;
    QStringList searches;
};

PagedRun RunSizedGenre(const QTemporaryDir& dir, int size, const JobOptions& options,
                       const QStringList& extraFaults = {}) {
    StandIn standIn(
        dir.filePath("served.jsonl"),
        QStringList{"--genre-size", QStringLiteral("37019=%1").arg(size)} + extraFaults);
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.genres.removeLast();
    jobSpec.options = options;
    PagedRun run;
    run.outcome = RunJob(jobSpec);
    run.searches = standIn.searches();
    return run;
}

}  // namespace

TEST(EndToEnd, MorePagesAreFetchedWithStartAfterResults) {
    QTemporaryDir dir;
    JobOptions options;
    options.maxHits = 200;
    options.pageSize = 50;  // as after the service refused 100 a request
    // At 50 a page, 130 listings take searches at start 1 (sent without a start parameter), 51 and
    // 101. The third search returns the last 30, so rowsWritten is 130.
    const PagedRun run = RunSizedGenre(dir, 130, options);
    EXPECT_EQ(run.outcome.rowsWritten, 130);
    ASSERT_EQ(run.searches.size(), 3);
    const QString base = "/ShoppingWebService/V3/itemSearch?&appid=e2e-app&results=50";
    EXPECT_EQ(run.searches[0], base + "&sort=-score&genre_category_id=37019");
    EXPECT_EQ(run.searches[1], base + "&start=51&sort=-score&genre_category_id=37019");
    EXPECT_EQ(run.searches[2], base + "&start=101&sort=-score&genre_category_id=37019");
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), dir.filePath("served.jsonl"), &report))
        << report;
}

// 1,000 asked for and 1,000 fetched: nothing the user wanted was left out, so nothing is
// reported as beyond the cap (only the all-hits mode promises more).
TEST(EndToEnd, TheApiCapStopsPagingAndASetNumberFetchedWholeIsNotReported) {
    QTemporaryDir dir;
    JobOptions options;
    options.maxHits = 1000;
    options.pageSize = 50;
    // The genre holds 2500 listings but 1000 were asked for: 1000 / 50 = 20 pages, the last of
    // which starts at 19 × 50 + 1 = 951.
    const PagedRun run = RunSizedGenre(dir, 2500, options);
    EXPECT_EQ(run.outcome.rowsWritten, 1000);
    EXPECT_EQ(run.searches.size(), 20);
    EXPECT_TRUE(run.searches.last().contains("&start=951&"));
    EXPECT_EQ(run.outcome.cappedGenres, 0);
}

TEST(EndToEnd, AllHitsSplitsByPriceAndWritesEveryListingOnce) {
    QTemporaryDir dir;
    JobOptions options;
    options.maxHits = JobOptions::kAllHits;
    // All 2500 listings are wanted, more than the 1000 that paging reaches, so the genre is split
    // by price. searches[1] is the first price slice, so the split begins after one plain search.
    // CsvMatchesServed is given --unique.
    const PagedRun run = RunSizedGenre(dir, 2500, options);
    EXPECT_EQ(run.outcome.rowsWritten, 2500);
    EXPECT_EQ(run.outcome.cappedGenres, 0);
    EXPECT_EQ(run.outcome.failedGenres, 0);
    EXPECT_TRUE(run.searches[1].contains("&price_from=0&price_to="));  // the first price slice
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(dir.filePath("out.csv"), dir.filePath("served.jsonl"), &report,
                                 {"--unique"}))
        << report;
}

TEST(EndToEnd, TheDefaultOptionsSendTheClassicSingleRequest) {
    QTemporaryDir dir;
    // Default JobOptions send one request of 50 without a start parameter, so 50 of the 2500
    // listings are written. As with a set number fetched whole, no genre is reported as capped.
    const PagedRun run = RunSizedGenre(dir, 2500, JobOptions{});
    EXPECT_EQ(run.outcome.rowsWritten, 50);
    ASSERT_EQ(run.searches.size(), 1);
    EXPECT_EQ(run.searches[0],
              "/ShoppingWebService/V3/"
              "itemSearch?&appid=e2e-app&results=50&sort=-score&genre_category_id=37019");
    EXPECT_EQ(run.outcome.cappedGenres, 0);
}

TEST(EndToEnd, OddlySpelledAnswersKeepEveryRow) {
    QTemporaryDir dir;
    const QString served = dir.filePath("served.jsonl");
    StandIn standIn(served, {"--odd-answers"});
    ASSERT_TRUE(standIn.ok());
    JobSpec jobSpec = TwoGenreJob(standIn, dir);
    jobSpec.saveImages = true;
    jobSpec.imageDir = dir.filePath("img");
    jobSpec.imagePauseMs = 0;
    ASSERT_TRUE(QDir().mkpath(jobSpec.imageDir));

    const JobOutcome outcome = RunJob(jobSpec);
    EXPECT_EQ(outcome.failedGenres, 0);
    EXPECT_GT(outcome.rowsWritten, 6);
    EXPECT_EQ(outcome.imagesSaved, outcome.rowsWritten);
    std::string report;
    EXPECT_TRUE(CsvMatchesServed(jobSpec.csvPath, served, &report)) << report;

    // The third hit of each page has an item code with spaces inside; its image keeps them.
    QFile csv(jobSpec.csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The CSV must contain no NUL byte, whatever the odd answers carried.
    EXPECT_FALSE(bytes.contains('\0'));
    const QStringList spaced =
        QDir(jobSpec.imageDir).entryList({QStringLiteral("* *.jpg")}, QDir::Files);
    EXPECT_EQ(spaced.size(), 2) << spaced.join(u',').toStdString();
}

TEST(StandIn, ABadOptionValueIsAnsweredWithTheUsage) {
    const QStringList cases[] = {
        {"--appid", "a", "--port", "x"},
        {"--appid", "a", "--fail-every", "3x"},
        {"--appid", "a", "--genre-size", "1=z"},
        {"--appid", "a", "--seed"},
    };
    for (const QStringList& args : cases) {
        QProcess standIn;
        standIn.start(KOBARIN_STANDIN, args);
        ASSERT_TRUE(standIn.waitForFinished(Bound(30000)));
        EXPECT_EQ(standIn.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        EXPECT_EQ(standIn.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(standIn.readAllStandardError().startsWith("usage: kobarin-standin"));
    }
}
