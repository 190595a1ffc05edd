/*
 * Runs TMyThread jobs end to end against local httplib servers and checks what they send and leave
 * behind. It inspects the request targets and user agents, and the signals gathered by
 * test::JobRecord: resets, steps, statuses, hit counts and outcomes. It also reads back the CSV or
 * workbook bytes, the image folder and the resume record. The fixture gives each test a temporary
 * folder and a default server, and UnithreadHitsTest adds a marketplace server with two hits per
 * genre, one failing genre and images. Some tests stop the worker from a status signal over
 * Qt::DirectConnection, so the stop lands on the worker's thread at a known point, and pauses are
 * observed through the job's pause seam instead of being slept.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../support/Platform.h"
#include "../support/QuickJob.h"
#include "../support/RunToEnd.h"
#include "../support/TestServer.h"
#include "../support/TimeScale.h"
#include "../support/Workbook.h"
#include "job/JobProgress.h"
#include "job/Unithread.h"

using namespace kobarin;
using kobarin::test::Bound;

namespace {

// Plants a one-byte file under the given name; only the name matters to the tests.
void WriteFileIn(const QString& folder, const QString& name) {
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// The folder listing and the expected list are both sorted, so the comparison ignores listing
// order.
QStringList Sorted(QStringList names) {
    names.sort();
    return names;
}

// Rows read as level, genre id and name, and each entry's path joins its parents' names. So
// selection index 4 resolves to 1358, shown as 食品 > 野菜 > きのこ.
GenreCatalog SmallCatalog() {
    return GenreCatalog::FromRows(
        {"0:2498:食品", "1:41952:非常用食品", "1:4744:野菜", "2:1357:その他", "2:1358:きのこ"});
}

class UnithreadTest : public ::testing::Test {
protected:
    // Every job writes out.csv in the test's own folder, which csvBytes reads back; a missing file
    // reads as empty.
    JobSpec baseJob(const std::string& endpoint) {
        return test::QuickJob(QString::fromStdString(endpoint), QStringLiteral("test-app-id"),
                              dir.filePath(QStringLiteral("out.csv")));
    }
    // Images into a folder of this test's own, which exists.
    void saveImagesIntoDir(JobSpec& s) {
        s.saveImages = true;
        s.imageDir = dir.filePath(QStringLiteral("img"));
        ASSERT_TRUE(QDir().mkpath(s.imageDir));
    }
    QByteArray csvBytes() {
        QFile file(dir.filePath(QStringLiteral("out.csv")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    test::TestServer server;
};

}  // namespace

TEST_F(UnithreadTest, AllGenresSendsOneRequestWithoutGenreAndWritesTheHeader) {
    JobSpec s = baseJob(server.url("/ShoppingWebService/V3/itemSearch"));
    s.allGenres = true;
    // The second argument is the job id, which comes back on the end signal.
    const auto recorded = test::RecordJob(s, 7);
    const test::JobRecord& rec = *recorded;

    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 1u);
    // With all genres selected, no genre_category_id is sent, and the app id comes first after
    // "?&".
    EXPECT_EQ(targets[0],
              "/ShoppingWebService/V3/itemSearch?&appid=test-app-id&results=50&sort=-score");
    EXPECT_EQ(rec.resets, QList<int>{1});
    EXPECT_EQ(rec.steps, 1);
    ASSERT_EQ(rec.statuses.size(), 1);
    EXPECT_TRUE(rec.statuses[0].startsWith(QStringLiteral("全てのジャンル : ")));
    ASSERT_EQ(rec.ends.size(), 1);
    EXPECT_EQ(rec.endIds[0], 7u);
    EXPECT_EQ(rec.ends[0].result, JobResult::NoRows);
    // 411 bytes is the header alone; later tests use this size to show that no row was written.
    EXPECT_EQ(csvBytes().size(), 411);
}

TEST_F(UnithreadTest, GenreListRequestsEachUsableEntryInOrderAndCountsEveryEntry) {
    JobSpec s = baseJob(server.url("/api"));
    // "x" is not a usable index, yet it still counts: there are three resets and three steps but
    // only two requests.
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,x,4,"));
    const auto recorded = test::RecordJob(s);
    const test::JobRecord& rec = *recorded;

    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_TRUE(targets[0].ends_with("&results=50&sort=-score&genre_category_id=41952"));
    EXPECT_TRUE(targets[1].ends_with("&genre_category_id=1358"));
    EXPECT_EQ(rec.resets, QList<int>{3});
    EXPECT_EQ(rec.steps, 3);
    ASSERT_EQ(rec.statuses.size(), 2);
    EXPECT_TRUE(rec.statuses[0].startsWith(QStringLiteral("食品 > 非常用食品 : ")));
    EXPECT_TRUE(rec.statuses[1].startsWith(QStringLiteral("食品 > 野菜 > きのこ : ")));
}

TEST_F(UnithreadTest, StopEndsThePauseAtOnceAndRequestsNoFurtherGenre) {
    JobSpec s = baseJob(server.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,4,"));
    s.requestPauseMs = 600000;  // only a stop can end this pause
    s.retryWaitMs = 0;
    TMyThread worker(1, s);
    test::JobRecord rec;
    rec.attach(worker);
    worker.start();
    // Waiting for the first request puts the worker in the long pause that follows it when the
    // stop arrives.
    server.waitForTargets(1);
    ASSERT_EQ(server.targets().size(), 1u);
    worker.requestStop();
    ASSERT_TRUE(worker.wait(Bound(10000)));
    // No second genre was requested and only one step was taken, so the stop ended the pause
    // instead of letting it run out.
    EXPECT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(rec.steps, 1);
    ASSERT_EQ(rec.ends.size(), 1);
    EXPECT_EQ(csvBytes().size(), 411);  // the file is closed whole
}

TEST_F(UnithreadTest, ACsvThatCannotBeCreatedStillEndsTheJobWithAReason) {
    JobSpec s = baseJob(server.url("/api"));
    s.allGenres = true;
    // The folder does not exist, so the file cannot be made, and the job ends before any request.
    s.csvPath = dir.filePath(QStringLiteral("missing/out.csv"));
    const auto recorded = test::RecordJob(s, 3);
    const test::JobRecord& rec = *recorded;
    EXPECT_TRUE(server.targets().empty());
    ASSERT_EQ(rec.ends.size(), 1);
    EXPECT_EQ(rec.ends[0].result, JobResult::CsvFailed);
    EXPECT_TRUE(rec.ends[0].errorMessage.contains(QStringLiteral("out.csv")));
}

namespace {

// Two hits per genre; genre 1358 answers 500. Images are served under /img/.
void Marketplace(const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/img/")) {
        res.set_content("\xFF\xD8\xFF\xE0jpeg", "image/jpeg");
        return;
    }
    const std::string genre = req.get_param_value("genre_category_id");
    if (genre == "1358") {
        res.status = 500;
        res.set_content(R"({"Error":{"Message":"boom"}})", "application/json");
        return;
    }
    // Image addresses point back at this server through the Host header, so downloads land on the
    // same test server.
    const std::string host = "http://" + req.get_header_value("Host");
    // The item name holds a comma and a space, so the CSV must quote the field.
    auto hit = [&](const std::string& code) {
        return R"({"code":")" + code + R"(","name":"名前, )" + code + R"(","image":{"medium":")" +
               host + "/img/g/" + code + R"("}})";
    };
    res.set_content(R"({"totalResultsAvailable":2,"hits":[)" + hit(genre + "-a") + "," +
                        hit(genre + "-b") + "]}",
                    "application/json");
}

}  // namespace

class UnithreadHitsTest : public UnithreadTest {
protected:
    UnithreadHitsTest() : market(Marketplace) {}
    test::TestServer market;
};

TEST_F(UnithreadHitsTest, EveryHitBecomesOneRowAndItsImageIsSaved) {
    JobSpec s = baseJob(market.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,"));
    s.imagePauseMs = 0;
    saveImagesIntoDir(s);
    const auto recorded = test::RecordJob(s);
    const test::JobRecord& rec = *recorded;

    ASSERT_EQ(rec.ends.size(), 1);
    EXPECT_EQ(rec.ends[0].result, JobResult::Rows);
    // Two genres with two hits each give four rows and four images.
    EXPECT_EQ(rec.ends[0].rowsWritten, 4);
    EXPECT_EQ(rec.ends[0].imagesSaved, 4);
    EXPECT_EQ(rec.ends[0].failedGenres, 0);
    const QList<QByteArray> lines = csvBytes().split('\n');
    ASSERT_EQ(lines.size(), 6);  // header, four rows, and the empty rest after the last CR LF
    // Rows follow entry order, then hit order: 41952's first hit leads and 1357's second ends the
    // file.
    EXPECT_TRUE(lines[1].startsWith("\"41952-a\",\""));
    EXPECT_TRUE(lines[4].startsWith("\"1357-b\",\""));
    EXPECT_TRUE(QFile::exists(QDir(s.imageDir).filePath("41952-a.jpg")));
    EXPECT_EQ(QDir(s.imageDir).entryList(QDir::Files).size(), 4);  // no temporary left over
    EXPECT_TRUE(
        rec.statuses.contains(QStringLiteral("食品 > 野菜 > その他 : 2/2件 取得・画像保存中...")));
}

TEST_F(UnithreadHitsTest, AFailedGenreIsCountedAndOnlyFailuresGiveCodeNine) {
    JobSpec s = baseJob(market.url("/api"));
    // Entries 1 and 4: 41952 answers normally, while 1358 answers 500 until its retries run out.
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,4,"));
    {
        const auto recorded = test::RecordJob(s);
        const test::JobRecord& rec = *recorded;
        EXPECT_EQ(rec.ends[0].result, JobResult::Rows);
        EXPECT_EQ(rec.ends[0].rowsWritten, 2);
        EXPECT_EQ(rec.ends[0].failedGenres, 1);
        EXPECT_EQ(rec.ends[0].failedGenrePaths,
                  QStringList{QStringLiteral("食品 > 野菜 > きのこ")});
        // Two entries: the bar steps per entry and moves with the hits inside each.
        EXPECT_EQ(rec.steps, 2);
        // A hit report of 2 of 2 shows the bar moving with hits inside the first entry.
        EXPECT_TRUE(rec.hits.contains({2, 2}));
        // The retry line reads 0 seconds, following this job's retry wait, and (2/2) marks the
        // last allowed retry.
        EXPECT_TRUE(rec.statuses.contains(QStringLiteral(
            "食品 > 野菜 > きのこ : サーバーエラー (HTTP 500) のため0秒後に再試行します (2/2)")));
    }
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("4,"));
    const auto recorded = test::RecordJob(s, 2);
    const test::JobRecord& rec = *recorded;
    // When the only genre fails and nothing is written, the outcome is Unreachable and the file
    // keeps only its header.
    EXPECT_EQ(rec.ends[0].result, JobResult::Unreachable);
    EXPECT_EQ(csvBytes().size(), 411);
}

TEST_F(UnithreadHitsTest, NoHitOfAResponseThatArrivesAfterTheStopIsWritten) {
    JobSpec s = baseJob(market.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,"));
    // The stop is sent as soon as the first request is seen, usually before its answer arrives;
    // rows from that late answer must not be written.
    s.requestPauseMs = 600000;
    s.retryWaitMs = 0;
    TMyThread worker(1, s);
    test::JobRecord rec;
    rec.attach(worker);
    worker.start();
    market.waitForTargets(1);
    worker.requestStop();
    ASSERT_TRUE(worker.wait(Bound(10000)));
    EXPECT_EQ(rec.ends[0].rowsWritten, 0);
    EXPECT_EQ(csvBytes().size(), 411);
}

TEST_F(UnithreadTest, TheHitWalkEndsAtTheReportedTotal) {
    // This server reports a total of 1 but returns two hits, so the walk must stop at the reported
    // total.
    test::TestServer server2([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"totalResultsAvailable":1,"hits":[{"code":"a"},{"code":"b"}]})",
                        "application/json");
    });
    JobSpec jobSpec = baseJob(server2.url("/api"));
    jobSpec.allGenres = true;
    const auto recorded = test::RecordJob(jobSpec);
    EXPECT_EQ(recorded->ends[0].rowsWritten, 1);
    EXPECT_EQ(recorded->statuses, QStringList{QStringLiteral("全てのジャンル : 1/1件 取得中...")});
}

TEST_F(UnithreadHitsTest, AnImageTheFolderRefusesIsCountedAndLeavesNoFile) {
    JobSpec jobSpec = baseJob(market.url("/api"));
    jobSpec.genres = SmallCatalog().resolveSelection(QStringLiteral("1,"));
    jobSpec.saveImages = true;
    jobSpec.imageDir = dir.filePath(QStringLiteral("img"));
    jobSpec.imagePauseMs = 0;
    // A folder already holds the first image's name, so that file cannot be written.
    ASSERT_TRUE(QDir().mkpath(QDir(jobSpec.imageDir).filePath("41952-a.jpg")));
    const auto recorded = test::RecordJob(jobSpec);
    EXPECT_EQ(recorded->ends[0].rowsWritten, 2);
    EXPECT_EQ(recorded->ends[0].imagesSaved, 1);
    EXPECT_EQ(recorded->ends[0].imagesNotWritten, 1);
    // Only the second image remains, and the blocked save leaves no temporary file behind.
    EXPECT_EQ(QDir(jobSpec.imageDir).entryList(QDir::Files), QStringList{"41952-b.jpg"});
}

TEST_F(UnithreadHitsTest, SkipDuplicatesWritesEachItemCodeOnce) {
    JobSpec jobSpec = baseJob(market.url("/api"));
    jobSpec.genres =
        SmallCatalog().resolveSelection(QStringLiteral("1,1,"));  // the same genre twice
    EXPECT_EQ(test::RecordJob(jobSpec)->ends[0].rowsWritten, 4);
    jobSpec.options.skipDuplicates = true;
    // With skipDuplicates on, the repeated genre's codes are already written, so its rows are
    // dropped.
    EXPECT_EQ(test::RecordJob(jobSpec)->ends[0].rowsWritten, 2);
}

TEST_F(UnithreadTest, AUtf8FileStartsWithItsMarkAndKeepsEveryCharacter) {
    test::TestServer emoji([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"totalResultsAvailable":1,"hits":[{"code":"e1","name":"笑顔😀と〜"}]})",
                        "application/json");
    });
    JobSpec jobSpec = baseJob(emoji.url("/api"));
    jobSpec.allGenres = true;
    jobSpec.options.utf8 = true;
    test::RecordJob(jobSpec);
    const QByteArray bytes = csvBytes();
    // The file opens with the UTF-8 byte-order mark, followed by the header's first field.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"商品コード\",\""));
    EXPECT_TRUE(bytes.contains("\"e1\",\"笑顔😀と〜\","));
    // The emoji survives intact, and the row ends with a comma before CR LF.
    EXPECT_TRUE(bytes.endsWith("\",\r\n"));
}

namespace {

// Every wait a job makes, seen through the job's pause seam instead of spent.
struct PauseLog {
    // The lock guards the appends, which come from the job's thread.
    std::mutex mutex;
    QList<int> waits;
    // The returned callable captures this, so the PauseLog must outlive the job that calls it.
    std::function<void(int)> seam() {
        return [this](int ms) {
            std::lock_guard guard(mutex);
            waits.append(ms);
        };
    }
};

}  // namespace

TEST_F(UnithreadHitsTest, TheDefaultPausesFollowEveryRequestFailedOrNotAndEveryImageTried) {
    JobSpec s = baseJob(market.url("/api"));
    // A default JobSpec supplies the shipped pause lengths, which the expected waits below show as
    // 2000 ms after a request and 300 ms after an image.
    const JobSpec defaults;
    s.requestPauseMs = defaults.requestPauseMs;
    s.imagePauseMs = defaults.imagePauseMs;
    // With no retries, the failing genre makes exactly one request.
    s.maxRetries = 0;
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,4,"));  // 1358 answers 500
    saveImagesIntoDir(s);
    PauseLog log;
    s.pause = log.seam();
    const auto recorded = test::RecordJob(s);
    EXPECT_EQ(recorded->ends[0].imagesSaved, 2);
    EXPECT_EQ(recorded->ends[0].failedGenres, 1);
    // The waits are 2000 after 41952's page, 300 after each of its two images, then 2000 after
    // 1358's failed request.
    EXPECT_EQ(log.waits, (QList<int>{2000, 300, 300, 2000}));
}

TEST_F(UnithreadTest, ImagesPauseOnlyAfterADownloadWasTriedAndSendThePlainAgent) {
    test::TestServer shop([](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/img/")) {
            res.set_content("\xFF\xD8\xFF\xE0jpeg", "image/jpeg");
            return;
        }
        const std::string img = "http://" + req.get_header_value("Host") + "/img/";
        // Four hits: one with no code, one with an ftp address, one with a served image, and one
        // at port 1, where the connection is refused.
        res.set_content(R"({"totalResultsAvailable":4,"hits":[)"
                        R"({"code":"","image":{"medium":")" +
                            img +
                            R"(a"}},)"
                            R"({"code":"ftp","image":{"medium":"ftp://127.0.0.1/b.jpg"}},)"
                            R"({"code":"ok","image":{"medium":")" +
                            img +
                            R"(c"}},)"
                            R"({"code":"gone","image":{"medium":"http://127.0.0.1:1/d.jpg"}}]})",
                        "application/json");
    });
    JobSpec s = baseJob(shop.url("/api"));
    s.allGenres = true;
    s.imagePauseMs = 300;
    saveImagesIntoDir(s);
    PauseLog log;
    s.pause = log.seam();
    const auto recorded = test::RecordJob(s);
    EXPECT_EQ(recorded->ends[0].rowsWritten, 4);
    EXPECT_EQ(recorded->ends[0].imagesSaved, 1);
    // The search's pause, then one for each download tried: "ok" and the refused "gone".
    EXPECT_EQ(log.waits, (QList<int>{0, 300, 300}));
    const auto targets = shop.targets();
    const auto agents = shop.agents();
    // Only two requests reach this server: the search and the one served image.
    ASSERT_EQ(targets.size(), 2u);
    // The search carries a browser-style agent, while the image download carries the plain one.
    EXPECT_TRUE(agents[0].starts_with("Mozilla/5.0 (Windows NT ")) << agents[0];
    EXPECT_EQ(targets[1], "/img/c");
    EXPECT_EQ(agents[1], "Kobarin");
}

TEST_F(UnithreadHitsTest, AStopInTheMiddleOfAPageWritesTheRowButNotItsImage) {
    JobSpec s = baseJob(market.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,"));
    s.imagePauseMs = 0;
    saveImagesIntoDir(s);
    TMyThread worker(1, s);
    test::JobRecord rec;
    rec.attach(worker);
    // The stop arrives as the second hit is announced, before its row is made.
    QObject::connect(
        &worker, &TMyThread::ShowStatus, &worker,
        [&worker](const QString& text) {
            // The direct connection runs this on the worker's thread while it announces the hit,
            // so the stop is seen before that hit's image is fetched.
            if (text.endsWith(QStringLiteral("2/2件 取得・画像保存中..."))) {
                worker.requestStop();
            }
        },
        Qt::DirectConnection);
    worker.start();
    ASSERT_TRUE(worker.wait(Bound(10000)));
    ASSERT_EQ(rec.ends.size(), 1);
    // Both rows are written, but only the first image is saved.
    EXPECT_EQ(rec.ends[0].rowsWritten, 2);
    EXPECT_EQ(rec.ends[0].imagesSaved, 1);
    EXPECT_EQ(QDir(s.imageDir).entryList(QDir::Files), QStringList{"41952-a.jpg"});
    EXPECT_EQ(market.targets().size(), 2u);  // the page and the first image; no next genre
    const QList<QByteArray> lines = csvBytes().split('\n');
    // The file splits into the header, two rows and the empty rest after the final CR LF.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith("\"41952-b\",\""));
}

TEST_F(UnithreadTest, AWorkbookJobPutsEachSavedPictureInItsListingsRow) {
    // Skipped off Linux, since reading the workbook back needs Python.
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    test::TestServer shop([](const httplib::Request& req, httplib::Response& res) {
        // Only p1's image exists and the others answer 404, so exactly one picture is expected.
        if (req.path == "/img/l/p1") {
            res.set_content(test::kSmallPng.toStdString(), "image/png");
            return;
        }
        if (req.path.starts_with("/img/")) {
            res.status = 404;
            return;
        }
        const std::string host = "http://" + req.get_header_value("Host");
        auto hit = [&](const std::string& code) {
            return R"({"code":")" + code + R"(","janCode":"0123456789012","image":{"medium":")" +
                   host + "/img/g/" + code + R"("}})";
        };
        res.set_content(R"({"totalResultsAvailable":3,"hits":[)" + hit("p0") + "," + hit("p1") +
                            "," + hit("p2") + "]}",
                        "application/json");
    });
    JobSpec jobSpec = baseJob(shop.url("/api"));
    jobSpec.allGenres = true;
    // The .xlsx extension makes the job write a workbook instead of a CSV.
    jobSpec.csvPath = dir.filePath(QStringLiteral("out.xlsx"));
    jobSpec.saveImages = true;
    jobSpec.imageDir = dir.filePath(QStringLiteral("img"));
    jobSpec.imagePauseMs = 0;
    ASSERT_TRUE(QDir().mkpath(jobSpec.imageDir));
    const auto recorded = test::RecordJob(jobSpec);
    ASSERT_EQ(recorded->ends.size(), 1);
    EXPECT_EQ(recorded->ends[0].result, JobResult::Rows);
    EXPECT_EQ(recorded->ends[0].rowsWritten, 3);

    QString report;
    const QJsonObject book = test::ReadWorkbook(jobSpec.csvPath, &report);
    ASSERT_FALSE(book.isEmpty()) << report.toStdString();
    const QJsonArray cells = book["cells"].toArray();
    // Four rows: the header plus three listings.
    ASSERT_EQ(cells.size(), 4);
    // Row index 2 holds p1, and each row's cells are offset by one, hence 1 + kCode.
    EXPECT_EQ(cells[2].toArray()[1 + kCode].toArray()[1].toString(), QStringLiteral("p1"));
    EXPECT_EQ(cells[2].toArray()[1 + kJanCode].toArray()[1].toString(),
              QStringLiteral("0123456789012"));
    const QJsonArray pictures = book["pictures"].toArray();
    ASSERT_EQ(pictures.size(), 1);
    // The one picture sits in p1's row, at index 2.
    EXPECT_EQ(pictures[0].toObject()["row"].toInt(), 2);
}

TEST_F(UnithreadTest, AWorkbookThatCannotBeCreatedEndsTheJobLikeAFailedCsv) {
    JobSpec jobSpec = baseJob(server.url("/api"));
    jobSpec.allGenres = true;
    // As with a CSV, a missing folder ends the job before any request, and the error names the
    // file.
    jobSpec.csvPath = dir.filePath(QStringLiteral("missing/out.xlsx"));
    const auto recorded = test::RecordJob(jobSpec);
    ASSERT_EQ(recorded->ends.size(), 1);
    EXPECT_EQ(recorded->ends[0].result, JobResult::CsvFailed);
    EXPECT_TRUE(recorded->ends[0].errorMessage.contains(QStringLiteral("out.xlsx")));
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(UnithreadTest, TheFormulaGuardIsTheJobsOptionAndOffByDefault) {
    test::TestServer crafted([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"totalResultsAvailable":1,"hits":[{"code":"f1","name":"=1+1"}]})",
                        "application/json");
    });
    JobSpec jobSpec = baseJob(crafted.url("/api"));
    jobSpec.allGenres = true;
    test::RecordJob(jobSpec);
    // With the guard off, the formula-like name is written verbatim.
    EXPECT_TRUE(csvBytes().contains("\r\n\"f1\",\"=1+1\",")) << csvBytes().toStdString();
    jobSpec.options.csvFormulaGuard = true;
    test::RecordJob(jobSpec);
    // With the guard on, the name is prefixed with an apostrophe.
    EXPECT_TRUE(csvBytes().contains("\r\n\"f1\",\"'=1+1\",")) << csvBytes().toStdString();
}

namespace {

// One genre of 120 hits, served 50 a page from the page's "start" on.
void PagedGenre(const httplib::Request& req, httplib::Response& res) {
    // Missing parameters default to start 1 and 50 results, and hits stop at 120.
    const int start = req.has_param("start") ? std::stoi(req.get_param_value("start")) : 1;
    const int results = req.has_param("results") ? std::stoi(req.get_param_value("results")) : 50;
    std::string hits;
    for (int i = start; i < start + results && i <= 120; ++i) {
        hits +=
            std::string(hits.empty() ? "" : ",") + R"({"code":"c)" + std::to_string(i) + R"("})";
    }
    res.set_content(R"({"totalResultsAvailable":120,"hits":[)" + hits + "]}", "application/json");
}

}  // namespace

// A job of one entry moves the bar by hits against what it will take: the hits-per-genre
// setting bounds the reported total; the bar starts empty until the first answer.
TEST_F(UnithreadTest, OneEntryJobsReportHitsAgainstWhatTheyWillTake) {
    test::TestServer paged(PagedGenre);
    struct Case {
        bool allGenres;
        int maxHits;
        int goal;
    };
    // All genres capped at 50 report 50, and one genre capped at 100 reports 100. A cap of 0
    // leaves no limit, so the server's 120 becomes the goal.
    for (const Case& c : {Case{true, 50, 50}, Case{false, 100, 100}, Case{false, 0, 120}}) {
        JobSpec s = baseJob(paged.url("/api"));
        s.allGenres = c.allGenres;
        if (!c.allGenres) {
            s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,"));
        }
        s.options.maxHits = c.maxHits;
        const auto recorded = test::RecordJob(s);
        const test::JobRecord& rec = *recorded;
        SCOPED_TRACE(c.maxHits);
        EXPECT_EQ(rec.steps, 1);  // the genre step stays for the command line's count
        ASSERT_GE(rec.hits.size(), 2);
        EXPECT_EQ(rec.hits.last(), std::make_pair(c.goal, c.goal));
        // Even the first report already carries the goal as its total.
        EXPECT_EQ(rec.hits.first().second, c.goal);
        for (qsizetype i = 1; i < rec.hits.size(); ++i) {
            EXPECT_EQ(rec.hits[i].second, c.goal);
            // The done count never falls from one report to the next.
            EXPECT_GE(rec.hits[i].first, rec.hits[i - 1].first);
        }
    }
}

// Ctrl+C or Cancel while an answer is on its way interrupts the genre: it is not counted or
// named as failed, and a later run asks for it again.
TEST_F(UnithreadTest, AStopDuringATransferInterruptsTheGenreWithoutFailingIt) {
    std::atomic<bool> released{false};
    // Answers for genre 1357 are held for up to 6000 × 10 ms = 60 s unless released.
    test::TestServer slow([&released](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("genre_category_id") == "1357") {
            for (int i = 0; i < 6000 && !released; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        res.set_content(R"({"totalResultsAvailable":1,"hits":[{"code":"x"}]})", "application/json");
    });
    // The destructor sets the flag when the test returns, even after a failed ASSERT, so the held
    // request ends.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{released};
    JobSpec s = baseJob(slow.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,4,"));
    TMyThread worker(1, s);
    test::JobRecord rec;
    rec.attach(worker);
    worker.start();
    // The second request is 1357's, which is held mid-transfer when the stop arrives.
    ASSERT_TRUE(slow.waitForTargets(2));
    worker.requestStop();
    ASSERT_TRUE(worker.wait(60000));
    ASSERT_EQ(rec.ends.size(), 1);
    // Only 41952's one row is written.
    EXPECT_EQ(rec.ends[0].rowsWritten, 1);
    EXPECT_EQ(rec.ends[0].failedGenres, 0);
    EXPECT_TRUE(rec.ends[0].failedGenrePaths.isEmpty())
        << rec.ends[0].failedGenrePaths.join(';').toStdString();
    EXPECT_TRUE(rec.ends[0].resumable);
    const auto state = ResumableState(s);
    ASSERT_TRUE(state) << state.error().toStdString();
    EXPECT_EQ(state.value().entry, 1) << "the interrupted genre is the one to go on with";
}

namespace {

// Runs the job until the status line reaches `path`'s rows, then stops it there.
std::unique_ptr<test::JobRecord> StopAt(const JobSpec& s, const QString& path) {
    // The record is kept on the heap so it can be returned after the worker it was attached to is
    // gone.
    auto rec = std::make_unique<test::JobRecord>();
    TMyThread worker(1, s);
    rec->attach(worker);
    QObject::connect(
        &worker, &TMyThread::ShowStatus, &worker,
        [&worker, path](const QString& text) {
            // Matching the path plus " : " catches both the hit lines and the retry lines of that
            // entry.
            if (text.startsWith(path + QStringLiteral(" : "))) {
                worker.requestStop();
            }
        },
        Qt::DirectConnection);
    worker.start();
    EXPECT_TRUE(worker.wait(60000));
    return rec;
}

}  // namespace

// The summary of a job that went on after an interruption still names the genres that failed
// before it.
TEST_F(UnithreadHitsTest, AResumedJobStillNamesTheGenresThatFailedBeforeTheInterruption) {
    JobSpec s = baseJob(market.url("/api"));
    // The order is 41952, then 1358, then 1357, so the failure happens before the stop at 1357's
    // first status.
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,4,3,"));  // 1358 answers 500
    const QStringList failed = {QStringLiteral("食品 > 野菜 > きのこ")};
    const auto stopped = StopAt(s, QStringLiteral("食品 > 野菜 > その他"));
    ASSERT_EQ(stopped->ends.size(), 1);
    EXPECT_EQ(stopped->ends[0].failedGenrePaths, failed);
    const auto state = ResumableState(s);
    ASSERT_TRUE(state) << state.error().toStdString();
    // The resumed job takes the saved state, which includes the failed paths.
    s.resumeFrom = state.value();
    // The bar of the job going on starts where the record says: the entries finished before
    // the stop count as done before the first listing of the rest is reported.
    TMyThread worker(2, s);
    // This worker's signals also drive a JobProgress directly, to capture the first value shown.
    test::JobRecord record;
    record.attach(worker);
    JobProgress progress;
    int firstShown = -1;
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        &worker, &TMyThread::ResetProgress, &worker, [&](int n) { progress.reset(n); }, direct);
    QObject::connect(
        &worker, &TMyThread::StepProgress, &worker, [&] { progress.beginEntry(); }, direct);
    QObject::connect(
        &worker, &TMyThread::HitProgress, &worker,
        [&](int done, int total) {
            progress.hits(done, total);
            // Only the progress value at the first hit report is kept.
            firstShown = firstShown < 0 ? progress.value() : firstShown;
        },
        direct);
    worker.start();
    ASSERT_TRUE(worker.wait(Bound(60000)));
    // Two entries were finished before the stop, so the first value shown is at least two entries'
    // worth of units.
    EXPECT_GE(firstShown, 2 * JobProgress::kUnitsPerEntry);
    ASSERT_EQ(record.ends.size(), 1);
    const JobOutcome& resumed = record.ends[0];
    EXPECT_EQ(resumed.failedGenres, 1);
    EXPECT_EQ(resumed.failedGenrePaths, failed);
    // Across both runs, 41952 and 1357 give two rows each, making four.
    EXPECT_EQ(resumed.rowsWritten, 4);
    // A finished job removes its resume record and its log.
    EXPECT_FALSE(QFile::exists(ResumePathFor(s.csvPath)));
    EXPECT_FALSE(QFile::exists(ResumeLogPathFor(s.csvPath)));
}

// A kill while an image was being saved leaves its temporary file; the next job into that
// folder, new or going on, removes such files and nothing else.
TEST_F(UnithreadHitsTest, AJobRemovesTheTemporaryFilesOfCutImageSavesAndNothingElse) {
    JobSpec s = baseJob(market.url("/api"));
    s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,"));
    saveImagesIntoDir(s);
    // Of all planted names, only these two should be removed; each name in others differs from
    // them in one detail and must stay.
    const QStringList leftovers = {"41952-a.jpg.x1b2c3.kbrtmp", "other.jpg.abcdef.kbrtmp"};
    const QStringList others = {"notes.txt",
                                "41952-a.jpg.AbCdEf",
                                "own.jpg.kbrtmp",
                                "own.jpg.abcdefg.kbrtmp",
                                "own.png.abcdef.kbrtmp",
                                "own.jpg.abcdef.kbrtmp.txt"};
    const auto place = [&](const QStringList& names) {
        for (const QString& name : names) {
            WriteFileIn(s.imageDir, name);
        }
    };
    const QStringList whole = {"1357-a.jpg", "1357-b.jpg", "41952-a.jpg", "41952-b.jpg"};
    // A new job, then one going on after a stop.
    place(leftovers + others);
    // RunJob runs the job to its end.
    test::RunJob(s);
    EXPECT_EQ(Sorted(QDir(s.imageDir).entryList(QDir::Files)), Sorted(whole + others))
        << "a new job";
    // The stopped run keeps its resume data, and planting the leftovers again tests their removal
    // by a resumed job.
    StopAt(s, QStringLiteral("食品 > 野菜 > その他"));
    place(leftovers);
    const auto state = ResumableState(s);
    ASSERT_TRUE(state) << state.error().toStdString();
    s.resumeFrom = state.value();
    test::RunJob(s);
    EXPECT_EQ(Sorted(QDir(s.imageDir).entryList(QDir::Files)), Sorted(whole + others))
        << "a job going on";
}

// The same item code can come with two image addresses (an image changed between two genres'
// pages). Streams fetching ahead save images in any order; the folder must still end as one
// stream writing row by row leaves it: the first row's image when duplicates are dropped, the
// last row's when every row is written.
TEST_F(UnithreadTest, WithIdsAtOnceACodeWithTwoImageAddressesEndsAsWithOneId) {
    std::atomic<bool> secondImageServed{false};
    test::TestServer shop([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/img/")) {
            secondImageServed = secondImageServed || req.path == "/img/b";
            res.set_content("image at " + req.path, "image/jpeg");
            return;
        }
        const std::string genre = req.get_param_value("genre_category_id");
        // The first genre answers only once the second genre's image is saved ahead of it.
        for (int i = 0; i < 1000 && genre == "41952" && !secondImageServed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string host = "http://" + req.get_header_value("Host");
        // Both genres return the same code, "dup", with different image addresses.
        const std::string image = host + (genre == "41952" ? "/img/a" : "/img/b");
        res.set_content(R"({"totalResultsAvailable":1,"hits":[{"code":"dup","image":{"medium":")" +
                            image + R"("}}]})",
                        "application/json");
    });
    for (const bool skipDuplicates : {true, false}) {
        SCOPED_TRACE(skipDuplicates);
        std::map<int, QByteArray> images;
        for (const int ids : {1, 2}) {
            JobSpec s = baseJob(shop.url("/api"));
            s.genres = SmallCatalog().resolveSelection(QStringLiteral("1,3,"));
            s.appIds = {QStringLiteral("id-1"), QStringLiteral("id-2")};
            s.options.parallelIds = ids;
            s.options.skipDuplicates = skipDuplicates;
            saveImagesIntoDir(s);
            QFile::remove(QDir(s.imageDir).filePath("dup.jpg"));
            // With one stream the wait is skipped, since that stream fetches in order anyway.
            secondImageServed = ids == 1;  // one stream fetches in order
            const JobOutcome outcome = test::RunJob(s);
            EXPECT_EQ(outcome.rowsWritten, skipDuplicates ? 1 : 2);
            QFile image(QDir(s.imageDir).filePath("dup.jpg"));
            ASSERT_TRUE(image.open(QIODevice::ReadOnly));
            images[ids] = image.readAll();
        }
        // Dropping duplicates keeps the first row's image, /img/a, while writing every row leaves
        // the last one, /img/b.
        EXPECT_EQ(images[1], skipDuplicates ? "image at /img/a" : "image at /img/b");
        // Two streams must end with the same bytes as one stream.
        EXPECT_EQ(images[2], images[1]);
    }
}
