#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <limits>
#include <map>

#include "../support/Platform.h"
#include "../support/StandIn.h"
#include "../support/TestServer.h"
#include "../support/TimeScale.h"
#include "CliProcess.h"
#include "genres/Uniresrc.h"
#include "text/Codepage.h"

namespace {

using kobarin::test::Bound;
using kobarin::test::Deadline;
using kobarin::test::StandIn;

// Stays -1 when the program does not finish within the wait, so any expected exit code then fails.
struct CliRun {
    int exitCode = -1;
    QString err;
};

class CliTest : public ::testing::Test {
public:
    // Removed with its contents when the test ends, so every file a test names lives and dies with
    // it.
    QTemporaryDir dir;

    QString file(const char* name) const { return dir.filePath(name); }

    // A settings file as Windows writes it: CP932 and CR LF.
    void writeSettings(const QString& text) {
        // Always kbr.ini in the test's folder, the file that start hands to the program.
        QFile f(file("kbr.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString crlf = text;
        // The text must use bare line feeds; a CR LF already in it would become CR CR LF.
        crlf.replace("\n", "\r\n");
        f.write(kobarin::Codepage::ToCp932(crlf));
    }
    QString apiSection(const StandIn& standIn) const {
        return "[Api]\nEndpoint=" + standIn.endpoint() + "\nAppId1=e2e-app\n";
    }
    void start(QProcess& p, const QStringList& args, int requestPauseMs = 0) {
        // A failed start is a fatal failure that returns only from this helper; run then waits on
        // a process that never started and reports -1.
        ASSERT_TRUE(kobarin::test::StartCli(p, file("kbr.ini"), args, requestPauseMs));
    }
    CliRun run(const QStringList& args, int requestPauseMs = 0) {
        QProcess p;
        start(p, args, requestPauseMs);
        CliRun r;
        if (p.waitForFinished(Bound(60000))) {
            r.exitCode = p.exitCode();
        }
        // Read even after a timed-out wait, so a hung run's messages still reach the failure
        // output.
        r.err = kobarin::test::ProgramText(p.readAllStandardError());
        return r;
    }
};

}  // namespace

// Exit code 0 for rows written, 1 for a search that finds nothing and 3 for a site that cannot be
// reached.
TEST_F(CliTest, RowsNothingAndAnUnreachableSiteHaveTheirExitCodes) {
    StandIn standIn(file("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    writeSettings("[Config]\nWord=限定\n" + apiSection(standIn));
    QDir().mkpath(file("img"));
    // The regular expression demands at least one row and one image: [1-9]\d* matches 1 or 12 but
    // never 0.
    CliRun rows = run({"--out", file("out"), "--genres", "41952", "--images", file("img")});
    EXPECT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_TRUE(
        rows.err.contains(QRegularExpression("genres requested: 1, rows written: [1-9]\\d*, "
                                             "images saved: [1-9]\\d*, genres failed: 0")))
        << rows.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("out.csv")));
    std::string report;
    EXPECT_TRUE(kobarin::test::CsvMatchesServed(file("out.csv"), file("served.jsonl"), &report))
        << report;

    writeSettings("[Config]\nWord=見つからない言葉\n" + apiSection(standIn));
    EXPECT_EQ(run({"--out", file("none.csv"), "--all-genres"}).exitCode, 1);

    writeSettings("[Api]\nEndpoint=http://127.0.0.1:1/x\nAppId1=e2e-app\n");
    EXPECT_EQ(run({"--out", file("refused.csv"), "--all-genres", "--quiet"}).exitCode, 3);
    // The summary names the genres that failed.
    const CliRun refused =
        run({"--out", file("refused.csv"), "--genres", "37019,41952", "--quiet"});
    // Both genres fail; the summary names each by its path joined with " > " and separates them
    // with "; ", in the order asked.
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains(
        "failed genres: ファッション > レディースファッション > コート; 食品 > 非常用食品\n"))
        << refused.err.toStdString();
}

// Every check made before searching fails with exit code 2 and a message that says which check
// failed.
TEST_F(CliTest, UsageAndStartChecksExitWithTwoAndSayWhy) {
    StandIn standIn(file("served.jsonl"));
    // A seven-digit JAN code, which the last case's message rejects.
    writeSettings("[Config]\nJanCode=1234567\n" + apiSection(standIn));
    const std::pair<QStringList, QString> cases[] = {
        {{"--all-genres"}, "--out FILE is required"},
        {{"--out", file("x"), "--bogus"}, "unknown or incomplete option: --bogus"},
        {{"--out", file("x"), "--genres", "37019,999999"}, "unknown genre ID: 999999"},
        {{"--out", file("x"), "--genres", "13457"}, "unknown genre ID: 13457"},  // a top genre
        {{"--out", file("x"), "--all-genres"}, "JANコードは8桁または13桁の値を入力してください。"},
    };
    // Each case starts the program anew on the same settings.
    for (const auto& [args, message] : cases) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    }
    writeSettings("[Config]\n" + apiSection(standIn));
    // Neither a word nor genres: only the message is checked here, not the exit code.
    EXPECT_TRUE(run({"--out", file("x")}).err.contains("ジャンルを1つ以上選択してください。"));
    // No [Api] section, so AppId1 is missing and the message names that key.
    writeSettings("[Config]\nWord=a\n");
    const CliRun noId = run({"--out", file("x"), "--all-genres"});
    EXPECT_EQ(noId.exitCode, 2);
    EXPECT_TRUE(noId.err.contains("AppId1"));
    EXPECT_TRUE(standIn.searches().isEmpty());
}

// Exit code 4 when the output file cannot be written, before any search is made.
TEST_F(CliTest, ACsvThatCannotBeWrittenExitsWithFour) {
    StandIn standIn(file("served.jsonl"));
    writeSettings(apiSection(standIn));
    // A CSV that cannot be created is all there is to say: no summary of genres never asked for.
    const CliRun missing = run({"--out", file("missing-folder/out.csv"), "--all-genres"});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_TRUE(missing.err.contains("out.csv")) << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains("genres requested")) << missing.err.toStdString();
    EXPECT_TRUE(standIn.searches().isEmpty());
    // A folder under the CSV's name; the message says the name is in use.
    QDir().mkpath(file("busy.csv"));  // a name that cannot be deleted
    const CliRun busy = run({"--out", file("busy.csv"), "--all-genres"});
    EXPECT_EQ(busy.exitCode, 4);
    EXPECT_TRUE(busy.err.contains("使用中"));
}

// Ctrl+C ends the run with exit code 130 and leaves a CSV of whole rows only.
TEST_F(CliTest, CtrlCStopsLikeCancelAndKeepsWholeRows) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"));
    writeSettings(apiSection(standIn));
    QProcess p;
    // A 600000 ms pause between requests keeps the second search from coming before the Ctrl+C.
    start(p, {"--out", file("out.csv"), "--genres", "37019,41952,5314"}, 600000);
    ASSERT_EQ(standIn.searches(1).size(), 1);
    kobarin::test::CtrlC(p.processId());
    ASSERT_TRUE(p.waitForFinished(Bound(10000)));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(standIn.searches().size(), 1);
    QFile csv(file("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // Splitting on LF leaves CR at the end of each row and an empty element after the final CR LF;
    // the loop skips the header (index 0) and that empty tail, so 3 rows give indexes 1 to 3.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith("\",\r")) << i;  // each row whole
    }
}

// The settings exactly as the window saves them must give the same requests the window sends.
TEST_F(CliTest, AWindowsSettingsFileGivesTheRequestsTheWindowWouldSend) {
    StandIn standIn(file("served.jsonl"));
    // One character per genre of the tree; a '1' chooses that genre, and the three chosen
    // positions, in increasing order, give the three genre IDs expected at the end of the
    // requests.
    QString treeList(3825, u'0');
    treeList[2] = u'1';     // コート
    treeList[516] = u'1';   // 非常用食品
    treeList[3060] = u'1';  // R&B under 邦楽
    writeSettings(
        "; saved by Kobarin\n[Config]\nWord=青 bag\nShopCode=\nJanCode=\nPrice1=5000\n"
        "Price2=1000\nStock=1\nCond=2\nTarget=0\nPostage=2\nSort=1\nImageDir=\n"
        "CheckImage=0\nTreeList=" +
        treeList + "\n\n" + apiSection(standIn));
    // This word finds nothing, so the exit code is 1; only the requests matter here.
    EXPECT_EQ(run({"--out", file("out.csv")}).exitCode, 1);
    // Price1=5000 and Price2=1000 arrive as price_from=1000 and price_to=5000, the smaller as the
    // lower bound; "青 bag" arrives UTF-8 percent-encoded with + for the space.
    const QString tail =
        "&appid=e2e-app&results=50&query=%E9%9D%92+bag&price_from=1000&price_to=5000"
        "&in_stock=true&condition=used&shipping=free%2Cconditional_free&sort=%2Bprice"
        "&genre_category_id=";
    const QString base = "/ShoppingWebService/V3/itemSearch?";
    // The first three searches, in the order the genres were chosen.
    EXPECT_EQ(standIn.searches(3),
              (QStringList{base + tail + "37019", base + tail + "41952", base + tail + "5314"}));
}

TEST_F(CliTest, HelpAndVersion) {
    EXPECT_EQ(run({"--help"}).exitCode, 0);
    QProcess p;
    // Started without the settings file or the test environment; the version goes to standard
    // output.
    p.start(QStringLiteral(KOBARIN_CLI), {"--version"});
    ASSERT_TRUE(p.waitForFinished(Bound(10000)));
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("kobarin-cli "));
}

// Exit code 4 when writing fails mid-genre, with the CSV cut back to whole rows.
TEST_F(CliTest, AWriteErrorKeepsOnlyWholeRowsAndExitsWithFour) {
    KOBARIN_LINUX_ONLY("a file-size limit (ulimit)");
    StandIn standIn(file("served.jsonl"));
    writeSettings(apiSection(standIn));
    // A file-size limit of 8 KiB: the CSV fills up in the middle of the first genre.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOBARIN_LOCAL_REQUEST_PAUSE_MS", "0");
    p.setProcessEnvironment(env);
    // Bash counts ulimit -f in 1024-byte blocks, so the limit is 8192 bytes; exec replaces the
    // shell, so the exit code is the program's own and "$0" is its path.
    p.start("bash",
            {"-c", "ulimit -f 8; exec \"$0\" \"$@\"", QStringLiteral(KOBARIN_CLI), "--settings",
             file("kbr.ini"), "--out", file("out.csv"), "--genres", "37019,41952"});
    ASSERT_TRUE(p.waitForFinished(Bound(60000)));
    EXPECT_EQ(p.exitCode(), 4);
    EXPECT_TRUE(kobarin::test::ProgramText(p.readAllStandardError())
                    .contains("CSVファイルに書き込めませんでした"));
    QFile csv(file("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_LE(bytes.size(), 8192);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = bytes.split('\n');
    // More than three elements means the header, at least two rows and the empty tail.
    EXPECT_GT(lines.size(), 3);
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith("\",\r")) << i;
    }
}

// Exit code 4 when a workbook cannot be written whole, with no file of its name left behind.
TEST_F(CliTest, AWorkbookThatCannotBeWrittenWholeExitsWithFourAndLeavesNoFile) {
    KOBARIN_LINUX_ONLY("a file-size limit (ulimit)");
    // A file-size limit of 512 KiB: the packed workbook (about 200 KiB) would fit, but the rows
    // the writing library keeps in its temporary files (about 2 MiB) do not.
    StandIn standIn(file("served.jsonl"), {"--genre-size", "37019=1000"});
    writeSettings(apiSection(standIn));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOBARIN_LOCAL_REQUEST_PAUSE_MS", "0");
    p.setProcessEnvironment(env);
    // ulimit -f 512 gives 524288 bytes.
    p.start("bash", {"-c", "ulimit -f 512; exec \"$0\" \"$@\"", QStringLiteral(KOBARIN_CLI),
                     "--settings", file("kbr.ini"), "--out", file("out.xlsx"), "--genres", "37019",
                     "--max-hits", "1000"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = kobarin::test::ProgramText(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains("Excelブックに書き込めませんでした")) << err.toStdString();
    // Neither the workbook nor any file starting with its name, hidden ones included, remains.
    EXPECT_TRUE(QDir(dir.path()).entryList({"out.xlsx*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A genre of 1200 listings fetched whole, written as UTF-8 with every row once.
TEST_F(CliTest, AWholeGenreInUtf8WithoutDuplicates) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"), {"--genre-size", "37019=1200"});
    writeSettings(apiSection(standIn));
    const CliRun r = run(
        {"--out", file("all.csv"), "--genres", "37019", "--max-hits", "all", "--encoding", "utf8"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("rows written: 1200,")) << r.err.toStdString();
    QFile csv(file("all.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The three bytes of the UTF-8 byte order mark.
    EXPECT_TRUE(csv.read(3) == "\xEF\xBB\xBF");
    std::string report;
    EXPECT_TRUE(kobarin::test::CsvMatchesServed(file("all.csv"), file("served.jsonl"), &report,
                                                {"--unique", "--utf8"}))
        << report;
    // --max-hits 5000 is refused as a usage error.
    EXPECT_EQ(run({"--out", file("x"), "--all-genres", "--max-hits", "5000"}).exitCode, 2);
}

namespace {

// An unreadable or missing file reads as empty, so its count of lines is 0.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until the stand-in's record of arrivals holds more than `lines` searches, or the
// program has ended.
bool WaitForArrivals(const QString& arrivals, qsizetype lines, QProcess& program) {
    // Polls in steps of about 10 ms; waitForFinished returns sooner once the program ends. True
    // also when the program ended, so callers check the outcome themselves; false only when 30 s
    // pass. The count must exceed lines, not reach it.
    for (const QDeadlineTimer deadline = Deadline(30000); !deadline.hasExpired();) {
        if (ReadFile(arrivals).count('\n') > lines || program.state() == QProcess::NotRunning) {
            return true;
        }
        program.waitForFinished(10);
    }
    return false;
}

// Runs a job whole, then again cut at random moments (Ctrl+C and kill -9 in turn) and
// resumed each time: the file ends as the whole one, with at most one page asked again per
// stream and cut.
void CutAtRandomAndResume(CliTest& test, StandIn& standIn, const QStringList& job, int streams) {
    const QString arrivals = test.file("arrivals.txt");
    // The undisturbed run gives the expected file and the baseline count of searches.
    ASSERT_EQ(test.run(QStringList{"--out", test.file("whole.csv")} + job).exitCode, 0);
    const int wholeRequests = static_cast<int>(standIn.searches().size());
    // Enough searches that the random cuts fall in the middle of the job.
    ASSERT_GT(wholeRequests, 20);
    // A finished job leaves no resume record.
    EXPECT_FALSE(QFile::exists(test.file("whole.csv.resume")));

    // A fixed seed, so the same cut moments come in every test run.
    std::srand(1213);
    const QStringList cut = QStringList{"--out", test.file("cut.csv")} + job;
    int interruptions = 0;
    // Runs until one round ends with the whole file; more than 100 rounds fails the test.
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 100);
        // Without a record (killed before its first one) the job simply starts again.
        const bool resume = QFile::exists(test.file("cut.csv.resume"));
        // Counted before the start, so the wait below covers this run's arrivals alone.
        const qsizetype arrived = ReadFile(arrivals).count('\n');
        QProcess p;
        test.start(p, resume ? cut + QStringList{"--resume"} : cut, 40);
        // However slow the program (sanitizers), each run gets to read and keep a page: a
        // stream's second request follows the keeping of its first page.
        ASSERT_TRUE(WaitForArrivals(arrivals, arrived + streams, p));
        // The cut lands 50 to 349 ms after the wait.
        QThread::msleep(static_cast<unsigned long>(50 + std::rand() % 300));
        const auto pid = static_cast<pid_t>(p.processId());  // 0 once it has ended
        // Odd rounds get Ctrl+C, even rounds (round 0 included) get kill; a program already ended,
        // with pid 0, gets neither.
        if (pid > 0 && round % 2 == 1) {
            kobarin::test::CtrlC(pid);
        } else if (pid > 0) {
            p.kill();  // kill -9: nothing of the program runs after it
        }
        ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(Bound(20000)));
        // Whole means no resume record left and the same bytes as the undisturbed run.
        const bool whole = !QFile::exists(test.file("cut.csv.resume")) &&
                           ReadFile(test.file("cut.csv")) == ReadFile(test.file("whole.csv"));
        if (whole) {
            break;  // the job ended before the signal came
        }
        ++interruptions;
        // Only a Ctrl+C run exits normally; a killed one is a crash exit whose code and output are
        // not checked.
        if (p.exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(p.exitCode(), 130);
            EXPECT_TRUE(kobarin::test::ProgramText(p.readAllStandardError()).contains("--resume"));
        }
    }
    EXPECT_GT(interruptions, 2);
    EXPECT_FALSE(QFile::exists(test.file("cut.csv.resume")));
    EXPECT_FALSE(QFileInfo::exists(test.file("cut.csv.pages"))) << "the spooled pages go too";
    EXPECT_EQ(ReadFile(test.file("cut.csv")), ReadFile(test.file("whole.csv")));
    // Searches made by the cut runs alone. With a whole run of 30 and cut runs totalling 32 after
    // 3 cuts of one stream, the excess of 2 is within 3.
    const int requests = static_cast<int>(standIn.searches().size()) - wholeRequests;
    EXPECT_LE(requests - wholeRequests, interruptions * streams)
        << "at most one page again per stream and cut";
}

// Per application ID, the shortest time between two of its searches in the stand-in's record
// of arrivals ("ID milliseconds" lines), from line `from` on.
std::map<QString, qint64> ShortestGaps(const QByteArray& arrivals, qsizetype from) {
    // The last arrival time per ID, from which each next gap is taken.
    std::map<QString, qint64> last;
    std::map<QString, qint64> shortest;
    const QList<QByteArray> lines = arrivals.split('\n');
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(' ');
        // Skips lines without exactly two fields, such as the empty one after the final line feed.
        if (fields.size() != 2) {
            continue;
        }
        const QString id = QString::fromUtf8(fields.at(0));
        const qint64 at = fields.at(1).toLongLong();
        if (last.count(id) != 0) {
            const qint64 gap = at - last[id];
            // For app-2 at 100, 135 and 170 ms: max, then min(max, 35) = 35, then min(35, 35) =
            // 35.
            shortest[id] = shortest.count(id) != 0 ? std::min(shortest[id], gap) : gap;
        } else {
            // An ID seen only once keeps the largest value and so passes any lower bound on its
            // gap.
            shortest[id] = std::numeric_limits<qint64>::max();
        }
        last[id] = at;
    }
    return shortest;
}

// The CSV's bytes with the stand-in's port taken out of its image addresses, to compare the
// files of jobs against different stand-ins.
QByteArray WithoutPorts(QByteArray csv) {
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:\\d+"));
    // Latin-1 maps each byte to one character and back, so CP932 bytes pass the ASCII-only
    // replacement unchanged.
    return QString::fromLatin1(csv).replace(port, QStringLiteral("127.0.0.1")).toLatin1();
}

// File names mapped to their bytes, without subfolders; two maps are equal only when the same
// names hold the same bytes.
std::map<QString, QByteArray> FilesIn(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        files[name] = ReadFile(folder + "/" + name);
    }
    return files;
}

}  // namespace

TEST_F(CliTest, AJobCutByCtrlCOrKillGoesOnWithResumeToTheFileOfAnUndisturbedRun) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"),
                    {"--genre-size", "37019=1800", "--arrivals", file("arrivals.txt")});
    ASSERT_TRUE(standIn.ok());
    // MaxHits=0 and SkipDuplicates=1 in the settings; the job runs on one ID, so one page again
    // per cut is allowed.
    writeSettings("[Options]\nMaxHits=0\nSkipDuplicates=1\n" + apiSection(standIn));
    CutAtRandomAndResume(*this, standIn, {"--genres", "37019,41952", "--quiet"}, 1);
}

// Two IDs at once over seven genres: up to two pages may be asked again per cut.
TEST_F(CliTest, AJobOfTwoIdsAtOnceCutAtRandomGoesOnToTheFileOfAnUndisturbedRun) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"),
                    {"--appid", "second-app", "--genre-size", "37019=2500", "--genre-size",
                     "41952=900", "--arrivals", file("arrivals.txt")});
    ASSERT_TRUE(standIn.ok());
    writeSettings("[Options]\nMaxHits=0\nParallelIds=2\n" + apiSection(standIn) +
                  "AppId2=second-app\n");
    CutAtRandomAndResume(*this, standIn,
                         {"--genres", "41952,37019,5314,23531,3148,9071,31585", "--quiet"}, 2);
}

// A resume may change the number of IDs between runs, and a damaged spooled page must not spoil
// the file.
TEST_F(CliTest, RunsWithAnotherNumberOfIdsAndADamagedSpoolStillEndInTheWholeFile) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"),
                    {"--appid", "second-app", "--genre-size", "37019=2500", "--genre-size",
                     "41952=1500", "--arrivals", file("arrivals.txt")});
    ASSERT_TRUE(standIn.ok());
    writeSettings("[Options]\nMaxHits=0\n" + apiSection(standIn) + "AppId2=second-app\n");
    const QStringList job = {"--genres", "41952,37019,5314,23531,3148", "--quiet"};
    ASSERT_EQ(run(QStringList{"--out", file("whole.csv")} + job).exitCode, 0);
    const QStringList cut = QStringList{"--out", file("cut.csv")} + job;
    // Two IDs, then one (which fetches anew what the two had fetched ahead), then two again
    // over pages of which some no longer follow the record, one of them cut short.
    for (const QString streams : {"2", "1", "2"}) {
        SCOPED_TRACE(streams.toStdString());
        QProcess p;
        const bool resume = QFile::exists(file("cut.csv.resume"));
        const qsizetype arrived = ReadFile(file("arrivals.txt")).count('\n');
        start(p,
              cut + QStringList{"--parallel-ids", streams} +
                  (resume ? QStringList{"--resume"} : QStringList()),
              40);
        ASSERT_TRUE(WaitForArrivals(file("arrivals.txt"), arrived + 8, p));
        const auto pid = static_cast<pid_t>(p.processId());  // 0 once it has ended
        ASSERT_GT(pid, 0) << p.readAllStandardError().toStdString();
        kobarin::test::CtrlC(pid);
        ASSERT_TRUE(p.waitForFinished(Bound(20000)));
        // Each cut run must still be running when the Ctrl+C comes, or the loop would prove
        // nothing.
        ASSERT_EQ(p.exitCode(), 130) << "the job is long enough to be cut three times";
    }
    // Entries in name order; the last one gets a further page cut off in the middle of its answer.
    const QStringList spooled =
        QDir(file("cut.csv.pages")).entryList({"entry-*"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(spooled.isEmpty());
    QFile last(file("cut.csv.pages/") + spooled.last());
    ASSERT_TRUE(last.open(QIODevice::Append));
    last.write("Page 1 100 0 0 0 1 0 0 5000\n{\"totalResults");
    last.close();
    // The final resume must end in the bytes of the undisturbed run and remove the spool folder.
    const CliRun r = run(cut + QStringList{"--parallel-ids", "2", "--resume"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFile(file("cut.csv")), ReadFile(file("whole.csv")));
    EXPECT_FALSE(QFileInfo::exists(file("cut.csv.pages")));
}

// The same job with 1, 2 and 4 IDs at once: same CSV and images, and no ID's searches closer
// together than the pause.
TEST_F(CliTest, SeveralIdsAtOnceWriteTheFilesOfOneAndNoIdIsAskedFasterThanThePause) {
    StandIn standIn(file("served.jsonl"),
                    {"--appid", "app-2", "--appid", "app-3", "--appid", "app-4", "--genre-size",
                     "37019=1200", "--arrivals", file("arrivals.txt")});
    ASSERT_TRUE(standIn.ok());
    writeSettings("[Options]\nMaxHits=0\n" + apiSection(standIn) +
                  "AppId2=app-2\nAppId3=app-3\nAppId4=app-4\n");
    constexpr int kPauseMs = 30;
    const QStringList job = {"--genres", "23531,37019,41952,5314,3148,9071,31585,47140", "--quiet"};
    for (const int streams : {1, 2, 4}) {
        SCOPED_TRACE(streams);
        const QString n = QString::number(streams);
        // Arrivals before this run, so the gaps cover this run's searches only.
        const qsizetype from = ReadFile(file("arrivals.txt")).count('\n');
        ASSERT_TRUE(QDir().mkpath(file("img" + n.toUtf8())));
        const CliRun r = run(QStringList{"--out", file("out" + n.toUtf8() + ".csv"), "--images",
                                         file("img" + n.toUtf8()), "--parallel-ids", n} +
                                 job,
                             kPauseMs);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file("out" + n.toUtf8() + ".csv.pages")));
        const auto gaps = ShortestGaps(ReadFile(file("arrivals.txt")), from);
        // Exactly as many IDs appear as streams were asked for.
        EXPECT_EQ(gaps.size(), static_cast<std::size_t>(streams)) << "one ID per stream";
        for (const auto& [id, gap] : gaps) {
            EXPECT_GE(gap, kPauseMs) << id.toStdString();
        }
        if (streams > 1) {
            EXPECT_EQ(ReadFile(file("out" + n.toUtf8() + ".csv")), ReadFile(file("out1.csv")));
            EXPECT_EQ(FilesIn(file("img" + n.toUtf8())), FilesIn(file("img1")));
        }
    }
    // More than 100 images, so the comparisons of image folders cover real files.
    EXPECT_GT(FilesIn(file("img1")).size(), std::size_t{100});
}

TEST_F(CliTest, WithIdsAtOnceA100ListingRefusalFallsBackInEveryStreamAndLosesNoPage) {
    StandIn standIn(file("served.jsonl"), {"--appid", "app-2", "--results-max", "50"});
    const QString settings = apiSection(standIn) + "AppId2=app-2\n";
    const QStringList job = {"--genres", "23531,37019,41952,5314,3148,9071", "--max-hits", "200"};
    writeSettings(settings);
    // The first run meets the refusal and writes PageSize=50 into kbr.ini.
    const CliRun one = run(QStringList{"--out", file("one.csv")} + job);
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    writeSettings(settings);  // 100 a request again, so that both streams meet the refusal
    const CliRun two = run(QStringList{"--out", file("two.csv"), "--parallel-ids", "2"} + job);
    ASSERT_EQ(two.exitCode, 0) << two.err.toStdString();
    // No genre failed although both streams met the refusal.
    EXPECT_TRUE(two.err.contains("genres failed: 0")) << two.err.toStdString();
    // The setting is written again by the two-stream run.
    EXPECT_TRUE(ReadFile(file("kbr.ini")).contains("PageSize=50\r\n"));
    EXPECT_EQ(ReadFile(file("two.csv")), ReadFile(file("one.csv")));
}

// Images fetched ahead of the writer before a cut go to the folder given to the run that writes
// their rows.
TEST_F(CliTest, WithIdsAtOnceImagesFetchedAheadGoToTheFolderOfTheRunThatWritesTheirRows) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    // The first genre is long, so the other stream fetches the later ones (and their images)
    // ahead of the writer while it is still on the first.
    StandIn standIn(file("served.jsonl"), {"--appid", "app-2", "--genre-size", "37019=1500",
                                           "--arrivals", file("arrivals.txt")});
    writeSettings("[Options]\nMaxHits=0\n" + apiSection(standIn) + "AppId2=app-2\n");
    const QStringList job = {"--out",          file("out.csv"),
                             "--genres",       "23531,37019,41952,5314,3148,9071,31585,47140",
                             "--parallel-ids", "2"};
    ASSERT_TRUE(QDir().mkpath(file("first")) && QDir().mkpath(file("second")));
    QProcess p;
    start(p, job + QStringList{"--images", file("first")}, 40);
    // The cut comes after more than 10 searches.
    ASSERT_TRUE(WaitForArrivals(file("arrivals.txt"), 10, p));
    const auto pid = static_cast<pid_t>(p.processId());
    ASSERT_GT(pid, 0);
    kobarin::test::CtrlC(pid);
    ASSERT_TRUE(p.waitForFinished(Bound(20000)));
    ASSERT_EQ(p.exitCode(), 130);
    ASSERT_FALSE(QDir(file("out.csv.pages")).isEmpty()) << "pages wait ahead of the writer";
    // Rows of the cut run, the header not counted.
    const qsizetype firstRows = ReadFile(file("out.csv")).count('\n') - 1;

    const CliRun rest = run(job + QStringList{"--images", file("second"), "--resume"});
    ASSERT_EQ(rest.exitCode, 0) << rest.err.toStdString();
    const QList<QByteArray> lines = ReadFile(file("out.csv")).split('\n');
    const auto second = FilesIn(file("second"));
    // At least three rows written by the resumed run, besides the header and the empty tail.
    ASSERT_GT(lines.size(), firstRows + 3);
    for (qsizetype i = firstRows + 1; i < lines.size() - 1; ++i) {
        // The first field with its quotes removed: a row starting "abc-1", expects abc-1.jpg in
        // second.
        const QString code = QString::fromLatin1(lines.at(i)).section(',', 0, 0).remove('"');
        EXPECT_EQ(second.count(code + ".jpg"), 1u) << code.toStdString();
    }
}

// A refused ID hands its work to the others; with all refused the job stops and is resumed later.
TEST_F(CliTest, WithIdsAtOnceARefusedIdLeavesItsWorkToTheOthersAndAllRefusedStopsToResume) {
    const QStringList job = {"--genres", "23531,37019,41952,5314,3148,9071,31585,47140,31120,30902",
                             "--parallel-ids", "2", "--quiet"};
    const QString ids = "AppId1=e2e-app\nAppId2=app-2\nAppId3=app-3\n";
    {
        StandIn whole(file("served.jsonl"), {"--appid", "app-2", "--appid", "app-3"});
        writeSettings("[Api]\nEndpoint=" + whole.endpoint() + "\n" + ids);
        ASSERT_EQ(run(QStringList{"--out", file("whole.csv")} + job).exitCode, 0);
    }
    {
        // Four searches per ID and day: whichever stream loses its IDs, the others go on.
        StandIn limited(file("served.jsonl"),
                        {"--appid", "app-2", "--appid", "app-3", "--refuse-after", "4"});
        writeSettings("[Api]\nEndpoint=" + limited.endpoint() + "\n" + ids);
        const CliRun r = run(QStringList{"--out", file("moved.csv")} + job);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(WithoutPorts(ReadFile(file("moved.csv"))),
                  WithoutPorts(ReadFile(file("whole.csv"))));
    }
    {
        // Three a day are not enough for ten genres: the job stops to go on the next day.
        StandIn today(file("served.jsonl"),
                      {"--appid", "app-2", "--appid", "app-3", "--refuse-after", "3"});
        writeSettings("[Api]\nEndpoint=" + today.endpoint() + "\n" + ids);
        const CliRun r = run(QStringList{"--out", file("later.csv")} + job);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.err.contains("アプリケーションIDが受け付けられませんでした。"));
        // Three IDs with three accepted searches each make 9, plus one refused request per ID.
        EXPECT_LE(today.searches().size(), 9 + 3) << "each ID's refusal ends its stream";
    }
    StandIn nextDay(file("served.jsonl"), {"--appid", "app-2", "--appid", "app-3"});
    writeSettings("[Api]\nEndpoint=" + nextDay.endpoint() + "\n" + ids);
    const CliRun r = run(QStringList{"--out", file("later.csv"), "--resume"} + job);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(WithoutPorts(ReadFile(file("later.csv"))), WithoutPorts(ReadFile(file("whole.csv"))));
    // Only the genres left over are asked for.
    EXPECT_LE(nextDay.searches().size(), 3) << "what was fetched is not asked again";
}

// --resume needs a record of the same job, and a refused resume changes nothing.
TEST_F(CliTest, ResumeRefusesARecordOfAnotherJobAndAMissingOne) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"));
    writeSettings("[Config]\nWord=限定\n" + apiSection(standIn));
    // No record at all: exit code 2 with a message about the resume information.
    const CliRun none = run({"--out", file("out.csv"), "--genres", "41952", "--resume"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("再開情報")) << none.err.toStdString();

    QProcess p;
    start(p, {"--out", file("out.csv"), "--genres", "41952,37019,5314"}, 600000);
    ASSERT_EQ(standIn.searches(1).size(), 1);
    // Waits up to 10 s for the record to appear before the Ctrl+C.
    for (const QDeadlineTimer deadline = Deadline(10000);
         !QFile::exists(file("out.csv.resume")) && !deadline.hasExpired();) {
        QThread::msleep(50);
    }
    kobarin::test::CtrlC(p.processId());
    ASSERT_TRUE(p.waitForFinished(Bound(10000)));
    ASSERT_TRUE(QFile::exists(file("out.csv.resume")));
    const QByteArray kept = ReadFile(file("out.csv"));

    // Another word makes another job, so the record is refused.
    writeSettings("[Config]\nWord=別の言葉\n" + apiSection(standIn));
    const CliRun other =
        run({"--out", file("out.csv"), "--genres", "41952,37019,5314", "--resume"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_TRUE(other.err.contains("別の条件やジャンル")) << other.err.toStdString();
    EXPECT_EQ(ReadFile(file("out.csv")), kept) << "a refused resume leaves the file alone";

    // The same conditions with the formula guard turned on would end the file half one way.
    writeSettings("[Config]\nWord=限定\n" + apiSection(standIn));
    // Same word, but --csv-formula-guard would change how rows are written, so it is refused too.
    const CliRun guarded = run({"--out", file("out.csv"), "--genres", "41952,37019,5314",
                                "--csv-formula-guard", "--resume"});
    EXPECT_EQ(guarded.exitCode, 2);
    EXPECT_TRUE(guarded.err.contains("別の条件やジャンル")) << guarded.err.toStdString();
    EXPECT_EQ(ReadFile(file("out.csv")), kept);
    EXPECT_EQ(standIn.searches().size(), 1);
}

// Ctrl+C while an answer is on its way interrupts that genre: it is neither counted nor named
// as failed. The genre that did fail before is still named once the job has gone on.
TEST_F(CliTest, AnInterruptedGenreIsNotAFailedOneAndAResumeStillNamesTheFailedOnes) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"), {"--fail-genre", "37019", "--stall-every", "4"});
    writeSettings(apiSection(standIn));
    const QStringList job = {"--out", file("out.csv"), "--genres", "37019,41952"};
    const QString coat = "failed genres: ファッション > レディースファッション > コート\n";
    QProcess p;
    start(p, job);
    // Three tries of the failing genre, then the next genre's answer, which stalls.
    ASSERT_EQ(standIn.searches(4).size(), 4);
    kobarin::test::CtrlC(p.processId());
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 130);
    const QString interrupted = kobarin::test::ProgramText(p.readAllStandardError());
    // Only the failed genre counts; the one interrupted while its answer stalled does not.
    EXPECT_TRUE(interrupted.contains("genres failed: 1\n")) << interrupted.toStdString();
    EXPECT_TRUE(interrupted.contains(coat)) << interrupted.toStdString();

    const CliRun resumed = run(job + QStringList{"--resume"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // The resumed run still counts and names the genre that failed before.
    EXPECT_TRUE(resumed.err.contains("genres failed: 1\n")) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains(coat)) << resumed.err.toStdString();
}

// Two programs writing the same file would interleave their rows: the second is refused, new
// or going on, and touches nothing of the file or its record.
TEST_F(CliTest, ASecondProgramIntoTheSameFileIsRefusedAndTouchesNothingOfIt) {
    // The first program waits in a 600000 ms pause, holding the file, while the second one tries.
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    StandIn standIn(file("served.jsonl"));
    writeSettings(apiSection(standIn));
    const QStringList job = {"--out", file("out.csv"), "--genres", "41952,37019,5314"};
    QProcess first;
    start(first, job, 600000);
    ASSERT_EQ(standIn.searches(1).size(), 1);
    // Up to 200 tries of 50 ms, 10 s in all.
    for (int i = 0; i < 200 && !QFile::exists(file("out.csv.resume")); ++i) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFile::exists(file("out.csv.resume")));
    const QByteArray rows = ReadFile(file("out.csv"));
    const QByteArray record = ReadFile(file("out.csv.resume"));
    // Refused both as a new job and as a resume, with exit code 4.
    for (const QStringList& extra : {QStringList(), QStringList{"--resume"}}) {
        const CliRun second = run(job + extra);
        EXPECT_EQ(second.exitCode, 4) << extra.join(' ').toStdString();
        EXPECT_TRUE(second.err.contains("別のKobarin")) << second.err.toStdString();
        EXPECT_EQ(ReadFile(file("out.csv")), rows);
        EXPECT_EQ(ReadFile(file("out.csv.resume")), record);
    }
    EXPECT_EQ(standIn.searches().size(), 1);
    kobarin::test::CtrlC(first.processId());
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 130);
    // After the first has stopped, the resume runs through and removes the lock file.
    const CliRun after = run(job + QStringList{"--resume"});
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_FALSE(QFile::exists(file("out.csv.lock")));
}

// Refusal of every ID gives exit code 3 and a message that never shows the IDs.
TEST_F(CliTest, EveryIdRefusedExitsWithThreeAndTheMessage) {
    StandIn standIn(file("served.jsonl"));
    // AppId1 and AppId3 without AppId2: two IDs.
    writeSettings("[Api]\nEndpoint=" + standIn.endpoint() +
                  "\nAppId1=wrong-one\nAppId3=wrong-two\n");
    const CliRun refused = run({"--out", file("out.csv"), "--genres", "41952,37019,5314"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains("アプリケーションIDが受け付けられませんでした。"));
    EXPECT_FALSE(refused.err.contains("wrong-")) << "IDs are never shown";
    EXPECT_EQ(standIn.searches().size(), 2) << "one request per ID, then the job stops";
}

// The refusal of 100 listings per request is saved in the settings and spares later jobs the
// refused request.
TEST_F(CliTest, A100ListingRefusalIsRememberedForLaterJobs) {
    StandIn standIn(file("served.jsonl"), {"--results-max", "50"});
    writeSettings(apiSection(standIn));
    EXPECT_EQ(run({"--out", file("a.csv"), "--genres", "37019", "--max-hits", "200"}).exitCode, 0);
    // Written in the [Options] section with CR LF, as the settings file is read.
    EXPECT_TRUE(ReadFile(file("kbr.ini")).contains("[Options]\r\nPageSize=50\r\n"));
    const int before = static_cast<int>(standIn.searches().size());
    EXPECT_EQ(run({"--out", file("b.csv"), "--genres", "37019", "--max-hits", "200"}).exitCode, 0);
    const QStringList later = standIn.searches().mid(before);
    ASSERT_FALSE(later.isEmpty());
    // No later request asks for 100 listings, and the file is the same.
    EXPECT_TRUE(later.filter("&results=100").isEmpty());
    EXPECT_EQ(ReadFile(file("a.csv")), ReadFile(file("b.csv")));
}

// --update-genres writes genres.txt beside the settings; a table with a bad line is reported by
// file name and line.
TEST_F(CliTest, UpdateGenresWritesTheTableBesideTheSettingsAndABadOneIsReported) {
    StandIn standIn(file("served.jsonl"), {"--max-items", "20"});
    writeSettings(apiSection(standIn) + "CategoryEndpoint=" + standIn.categoryEndpoint() + "\n");
    const CliRun update = run({"--update-genres"});
    EXPECT_EQ(update.exitCode, 0) << update.err.toStdString();
    // Request count and method are read from the summary.
    EXPECT_TRUE(update.err.contains("requests: 353,")) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains("method: category"));
    QByteArray table;
    // The built-in table, one line per row with LF endings.
    for (int i = 0; i < kobarin::kGenreTableRows; ++i) {
        table += kobarin::GenreRow(i).toUtf8() + "\n";
    }
    QFile written(file("genres.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), table);  // the stand-in's tree is the built-in one
    written.close();

    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    // A two-line table whose second line the job reports as faulty.
    written.write("0:2498:食品\n2:41952:非常用食品\n");
    written.close();
    const CliRun job = run({"--out", file("out.csv"), "--genres", "41952"});
    EXPECT_TRUE(job.err.contains("genres.txt")) << job.err.toStdString();
    EXPECT_TRUE(job.err.contains(QStringLiteral("2 行目")));
    // The first search still asks for genre 41952, the last parameter of its request.
    EXPECT_EQ(standIn.searches(1).value(0).section("genre_category_id=", 1), "41952");
}

// A genre update keeps its partial work through a service outage and through a table name that
// cannot be written.
TEST_F(CliTest, UpdateGenresKeepsItsWorkThroughAnOutageAndATableThatCannotBeWritten) {
    StandIn standIn(file("served.jsonl"), {"--max-items", "20", "--category-outage", "40:3"});
    writeSettings(apiSection(standIn) + "CategoryEndpoint=" + standIn.categoryEndpoint() + "\n");
    const QString partial = file("genres.txt.partial");
    // A passing outage of the category search: unreachable, to go on by category search.
    const CliRun outage = run({"--update-genres", "--quiet"});
    EXPECT_EQ(outage.exitCode, 3) << outage.err.toStdString();
    EXPECT_TRUE(outage.err.contains("requests: 40,")) << outage.err.toStdString();
    EXPECT_TRUE(QFile::exists(partial));

    // A folder holds the table's name: the table cannot be written, the work is kept.
    ASSERT_TRUE(QDir(dir.path()).mkdir("genres.txt"));
    const CliRun blocked = run({"--update-genres", "--quiet"});
    EXPECT_EQ(blocked.exitCode, 4) << blocked.err.toStdString();
    EXPECT_TRUE(blocked.err.contains("requests: 354,")) << blocked.err.toStdString();
    EXPECT_TRUE(blocked.err.contains("method: category"));
    EXPECT_TRUE(QFile::exists(partial));

    // Once the name is free the table is written without asking again.
    ASSERT_TRUE(QDir(dir.path()).rmdir("genres.txt"));
    // The same request count as the blocked run, and the partial file is removed once the table is
    // written.
    const CliRun written = run({"--update-genres", "--quiet"});
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_TRUE(written.err.contains("requests: 354,")) << written.err.toStdString();
    QByteArray table;
    for (int i = 0; i < kobarin::kGenreTableRows; ++i) {
        table += kobarin::GenreRow(i).toUtf8() + "\n";
    }
    EXPECT_EQ(ReadFile(file("genres.txt")), table);
    EXPECT_FALSE(QFile::exists(partial));
}

// Postage 1 allows only free shipping; 2 also allows conditional free shipping.
TEST_F(CliTest, EachShippingChoiceFiltersOnTheServicesOwnValues) {
    StandIn standIn(file("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    const std::pair<int, QStringList> cases[] = {
        {1, {"送料無料"}},
        {2, {"送料無料", "条件付き送料無料"}},
    };
    for (const auto& [postage, allowed] : cases) {
        writeSettings(QStringLiteral("[Config]\nPostage=%1\n").arg(postage) + apiSection(standIn));
        const CliRun r = run({"--out", file("ship.csv"), "--genres", "37019,41952"});
        ASSERT_EQ(r.exitCode, 0) << postage << r.err.toStdString();
        QFile csv(file("ship.csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        ASSERT_GT(lines.size(), 2);
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            // Splitting on "," leaves a quote only on the first and last fields, so field 13 is
            // the bare shipping value.
            const QString shipping =
                kobarin::Codepage::FromCp932(lines[i]).split(QStringLiteral("\",\"")).value(13);
            EXPECT_TRUE(allowed.contains(shipping)) << postage << " " << shipping.toStdString();
        }
    }
}

// Image requests carry the Kobarin agent; searches draw from the agent list, and three searches
// give entries 0, 0 and 4.
TEST_F(CliTest, OnlySearchesDrawUserAgentsSoTheFirstThreeAreEntriesZeroZeroFour) {
    KOBARIN_LINUX_ONLY("Python");
    kobarin::test::TestServer shop([](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/img/")) {
            // A few bytes that start like a JPEG are enough for an image here.
            res.set_content("\xFF\xD8\xFF\xE0jpeg", "image/jpeg");
            return;
        }
        const std::string genre = req.get_param_value("genre_category_id");
        const std::string img = "http://" + req.get_header_value("Host") + "/img/" + genre;
        // Two hits per genre, whose image addresses point back at this server, so three genres
        // give six images.
        res.set_content(R"({"totalResultsAvailable":2,"hits":[{"code":")" + genre +
                            R"(-a","image":{"medium":")" + img + R"(a"}},{"code":")" + genre +
                            R"(-b","image":{"medium":")" + img + R"(b"}}]})",
                        "application/json");
    });
    writeSettings(QString::fromStdString("[Api]\nEndpoint=" + shop.url("/api") + "\nAppId1=x\n"));
    ASSERT_TRUE(QDir().mkpath(file("img")));
    const CliRun r =
        run({"--out", file("ua.csv"), "--genres", "37019,41952,5314", "--images", file("img")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::string entry0 =
        "Mozilla/5.0 (Windows NT 6.2; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063";
    const std::string entry4 =
        "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/58.0.3029.110 Safari/537.36 Edge/16.16299";
    std::vector<std::string> searches;
    int images = 0;
    const auto targets = shop.targets();
    const auto agents = shop.agents();
    // Targets and agents are recorded in the same order, so index i pairs each request with its
    // agent.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].starts_with("/img/")) {
            ++images;
            EXPECT_EQ(agents[i], "Kobarin") << targets[i];
        } else {
            searches.push_back(agents[i]);
        }
    }
    EXPECT_EQ(images, 6);
    EXPECT_EQ(searches, (std::vector<std::string>{entry0, entry0, entry4}));
}

// The rows of a workbook as openpyxl reads them, or -1 when it cannot read it.
int WorkbookRows(const QString& path) {
    QProcess reader;
    reader.start(
        "/usr/bin/python3",
        {"-c", "import openpyxl, sys; print(openpyxl.load_workbook(sys.argv[1]).active.max_row)",
         path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        return -1;
    }
    return reader.readAllStandardOutput().trimmed().toInt();
}

// Ctrl+C on a workbook job exits with 130 and leaves a whole, readable workbook and no spooled
// pages.
TEST_F(CliTest, CtrlCOnAWorkbookJobExitsWith130AndKeepsAWholeBookOfItsRowsAndNoPages) {
    KOBARIN_LINUX_ONLY("Ctrl+C of another program");
    // With one stream the job waits in its pause, and another program takes the name meanwhile;
    // with two, pages wait ahead of the writer that no later run can use.
    StandIn standIn(file("served.jsonl"), {"--appid", "app-2", "--genre-size", "37019=1500",
                                           "--arrivals", file("arrivals.txt")});
    writeSettings(apiSection(standIn) + "AppId2=app-2\n");
    struct Case {
        const char* out;
        QStringList args;
        int pauseMs;
        int arrivals;  // searches to wait for before the interrupt
        const char* keptAs;
    };
    // The first case waits in a long pause on one ID while the test takes its name, so the book
    // goes to "one (2).xlsx"; the second, on two IDs, keeps its own name.
    const Case cases[] = {
        {"one.xlsx", {"--genres", "37019,41952,5314"}, 600000, 1, "one (2).xlsx"},
        {"two.xlsx",
         {"--genres", "37019,41952,5314,3148,9071", "--max-hits", "all", "--parallel-ids", "2"},
         40,
         10,
         "two.xlsx"},
    };
    for (const Case& c : cases) {
        const qsizetype before = ReadFile(file("arrivals.txt")).count('\n');
        QProcess p;
        start(p, QStringList{"--out", file(c.out)} + c.args, c.pauseMs);
        // WaitForArrivals waits for more than its count, so the minus one makes it wait for
        // exactly c.arrivals new searches.
        ASSERT_TRUE(WaitForArrivals(file("arrivals.txt"), before + c.arrivals - 1, p));
        if (QString::fromUtf8(c.keptAs) != QString::fromUtf8(c.out)) {
            // An empty file under the output's name, made while the program waits.
            QFile taken(file(c.out));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
        const auto pid = static_cast<pid_t>(p.processId());
        ASSERT_GT(pid, 0) << c.out;
        kobarin::test::CtrlC(pid);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString err = kobarin::test::ProgramText(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
        const QString book = file(c.keptAs);
        if (QString::fromUtf8(c.keptAs) != QString::fromUtf8(c.out)) {
            EXPECT_TRUE(err.contains("the workbook was saved as " + book)) << err.toStdString();
        }
        EXPECT_TRUE(err.contains("the workbook " + book +
                                 " holds only the rows fetched before the interruption"))
            << err.toStdString();
        // A book readable to openpyxl with at least one row.
        EXPECT_GE(WorkbookRows(book), 1) << "a whole workbook: " << c.keptAs;
        EXPECT_FALSE(QFileInfo::exists(file(c.out) + ".pages")) << c.out;
        // No temporary file is left in the folder.
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).isEmpty());
    }
    EXPECT_TRUE(ReadFile(file("one.xlsx")).isEmpty()) << "the other program's file stays";
}

// An .xlsx output holds the CSV's values and each picture; --format xlsx adds the extension.
TEST_F(CliTest, AnXlsxOutIsAWorkbookHoldingTheCsvValuesAndEachPicture) {
    StandIn standIn(file("served.jsonl"));
    ASSERT_TRUE(standIn.ok());
    writeSettings("[Config]\nWord=限定\n" + apiSection(standIn));
    QDir().mkpath(file("img"));
    const CliRun rows =
        run({"--out", file("out.xlsx"), "--genres", "41952", "--images", file("img")});
    ASSERT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("out.xlsx")));
    // No CSV is written beside the workbook.
    EXPECT_FALSE(QFile::exists(file("out.xlsx.csv")));
    std::string report;
    EXPECT_TRUE(kobarin::test::CsvMatchesServed(file("out.xlsx"), file("served.jsonl"), &report,
                                                {"--images", file("img")}))
        << report;

    StandIn second(file("served2.jsonl"));
    writeSettings("[Config]\nWord=限定\n" + apiSection(second));
    // --format xlsx turns "book" into book.xlsx.
    EXPECT_EQ(run({"--out", file("book"), "--format", "xlsx", "--all-genres"}).exitCode, 0);
    EXPECT_TRUE(kobarin::test::CsvMatchesServed(file("book.xlsx"), file("served2.jsonl"), &report))
        << report;

    EXPECT_EQ(run({"--out", file("missing-folder/out.xlsx"), "--all-genres"}).exitCode, 4);
    // An unknown format is a usage error with exit code 2.
    EXPECT_EQ(run({"--out", file("x"), "--format", "ods", "--all-genres"}).exitCode, 2);
}
