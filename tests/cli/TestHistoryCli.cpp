/*
 * Runs the command-line program as a child process against a StandIn endpoint and checks what its
 * history database and changes file record between runs. The helpers read the program's CP932 CSVs
 * back into rows keyed by listing code, work out from two output files alone the changes the
 * program ought to report, and read single values straight from the SQLite file. The fixture gives
 * each test one temporary folder, and day() rewrites kbr.ini for the given StandIn before a run
 * that writes name.csv and records into one h.sqlite, so runs within a test build on each other's
 * history.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "../support/Platform.h"
#include "../support/StandIn.h"
#include "../support/TimeScale.h"
#include "CliProcess.h"
#include "text/Codepage.h"

namespace {

using kobarin::test::Bound;
using kobarin::test::Deadline;
using kobarin::test::StandIn;

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// instead of failing here.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The values of each data line of a CSV in the job's conventions (CP932, every value quoted).
QList<QStringList> CsvLines(const QString& path) {
    const QString text = kobarin::Codepage::FromCp932(ReadFile(path));
    QList<QStringList> lines;
    // Rows are split on CRLF and mid(1) drops the header line; the row test shows the writer
    // writes a CRLF inside a value as a space, so a value never splits a row here.
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts).mid(1)) {
        QStringList values;
        QString value;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // Inside quotes a doubled quote stands for one literal quote, and the second one is
            // skipped.
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                value += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                values.append(value);
                value.clear();
            } else {
                value += c;
            }
        }
        // Every value is followed by a comma, so the text after the last comma is empty and is not
        // taken as one more value: "a1","x", gives [a1, x].
        if (!value.isEmpty()) {
            values.append(value);
        }
        lines.append(values);
    }
    return lines;
}

// Keys the data rows by column 0, the listing code; if a code appears twice, the later row
// replaces the earlier.
std::map<QString, QStringList> ByCode(const QString& csv) {
    std::map<QString, QStringList> rows;
    for (const QStringList& row : CsvLines(csv)) {
        rows[row.value(0)] = row;
    }
    return rows;
}

// The price a buyer pays: column 6, the sale price, when it is set, else column 5, the regular
// price; an empty or non-numeric value converts to 0.
qint64 BuyerPrice(const QStringList& row) {
    return (row.value(6).isEmpty() ? row.value(5) : row.value(6)).toLongLong();
}

// What changed between two CSVs of the same job, as "kind code" lines, worked out from the
// files alone: the changes every part of both runs read whole must show.
QStringList ExpectedChanges(const QString& before, const QString& after) {
    const auto was = ByCode(before);
    const auto is = ByCode(after);
    QStringList changes;
    for (const auto& [code, row] : is) {
        const auto old = was.find(code);
        if (old == was.end()) {
            changes.append("新規 " + code);
            continue;
        }
        const QStringList& o = old->second;
        // count marks where this code's changes begin, so the content change below is added only
        // when neither a price nor a stock change was.
        const qsizetype count = changes.size();
        if (BuyerPrice(o) != BuyerPrice(row)) {
            // Example: 1000 before with no sale price and a sale price of 900 now gives 値下がり; 900
            // before and 1000 now gives 値上がり.
            changes.append((BuyerPrice(row) < BuyerPrice(o) ? "値下がり " : "値上がり ") + code);
        }
        // Columns 11, 12 and 13 are stock, condition and shipping in the header order, and []
        // needs every row to have at least 14 values; any stock value other than 在庫あり counts as
        // out of stock.
        if (o[11] != row[11]) {
            changes.append((row[11] == "在庫あり" ? "在庫復活 " : "在庫切れ ") + code);
        }
        if (changes.size() == count && (o[1] != row[1] || o[12] != row[12] || o[13] != row[13])) {
            changes.append("内容変更 " + code);
        }
    }
    // Codes found only in the earlier file are listed as ended (掲載終了).
    for (const auto& [code, row] : was) {
        if (!is.count(code)) {
            changes.append("掲載終了 " + code);
        }
    }
    // Sorted so the list compares equal to ReportedChanges whatever order either side produced.
    changes.sort();
    return changes;
}

// Takes kind and code from the first two columns of the changes CSV and sorts them, for comparison
// with ExpectedChanges.
QStringList ReportedChanges(const QString& changesCsv) {
    QStringList changes;
    for (const QStringList& row : CsvLines(changesCsv)) {
        changes.append(row.value(0) + ' ' + row.value(1));
    }
    changes.sort();
    return changes;
}

// Builds the summary line the program is expected to print; each kind is matched at the start of a
// line and followed by a space, and 在庫復活 and 内容変更 are not part of the line.
QString CountsLine(const QStringList& changes) {
    auto count = [&](const char* kind) {
        return changes.filter(QRegularExpression(QStringLiteral("^") + kind + ' ')).size();
    };
    return QStringLiteral("新規 %1件、値下がり %2件、値上がり %3件、在庫切れ %4件、掲載終了 %5件")
        .arg(count("新規"))
        .arg(count("値下がり"))
        .arg(count("値上がり"))
        .arg(count("在庫切れ"))
        .arg(count("掲載終了"));
}

// A value the library itself reads from the file.
QString Query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing file is not created; a failure to open,
    // prepare or step leaves the result empty, which fails the comparison that uses it.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// exitCode stays -1 when the program does not end within the wait, so such a run fails any check
// for 0, 1 or 2.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Genre 37019 has 150 listings and 41952 has 80, so a first recorded day reports 230 new ones.
const QStringList kSizes = {"--genre-size", "37019=150", "--genre-size", "41952=80"};
// A limit of 1000 hits is above both sizes, so with these options alone neither genre is cut.
const QStringList kGenres = {"--genres", "37019,41952", "--max-hits", "1000"};

class HistoryCliTest : public ::testing::Test {
public:
    // One temporary folder per test; every file the program reads or writes is here and is removed
    // with it.
    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.filePath(name); }

    // Rewrites kbr.ini with CRLF line ends, pointing the program at this StandIn's endpoint; more
    // appends further sections, as the history-setting test does.
    void writeSettings(const StandIn& standIn, const QString& more = QString()) {
        QFile f(file("kbr.ini"));
        // An ASSERT here only returns from this helper, but the fatal failure is still recorded
        // for the test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            ("[Api]\r\nEndpoint=" + standIn.endpoint() + "\r\nAppId1=e2e-app\r\n" + more).toUtf8());
    }
    void start(QProcess& p, const QStringList& args, int requestPauseMs = 0) {
        ASSERT_TRUE(kobarin::test::StartCli(p, file("kbr.ini"), args, requestPauseMs));
    }
    // Waits at most Bound(60000) for the program, then collects both outputs even when it did not
    // end.
    CliRun finish(QProcess& p) {
        CliRun r;
        if (p.waitForFinished(Bound(60000))) {
            r.exitCode = p.exitCode();
        }
        r.out = kobarin::test::ProgramText(p.readAllStandardOutput());
        r.err = kobarin::test::ProgramText(p.readAllStandardError());
        return r;
    }
    CliRun run(const QStringList& args, int requestPauseMs = 0) {
        QProcess p;
        start(p, args, requestPauseMs);
        return finish(p);
    }
    // A run of the two genres on the stand-in's day into `name`.csv, recorded in the history.
    CliRun day(StandIn& standIn, const QString& name, const QStringList& more = {}) {
        writeSettings(standIn);
        return run(QStringList{"--out", file(name), "--history", file("h.sqlite"), "--quiet"} +
                   kGenres + more);
    }
};

}  // namespace

TEST_F(HistoryCliTest, TheChangesOfADayAreExactlyThoseOfTheCatalogueAndADayWithoutChangeAddsNone) {
    StandIn day0(file("served0.jsonl"), kSizes);
    StandIn day1(file("served1.jsonl"), kSizes + QStringList{"--day", "1", "--seed", "1"});
    ASSERT_TRUE(day0.ok() && day1.ok());
    // The first day has no history yet, so all 230 listings must show as new and nothing else.
    const CliRun first = day(day0, "day0");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(
        first.err.contains("新規 230件、値下がり 0件、値上がり 0件、在庫切れ 0件、掲載終了 0件"))
        << first.err.toStdString();
    const CliRun second = day(day1, "day1");
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();

    // The expectation comes from the two CSVs alone, without looking at the database.
    const QStringList expected = ExpectedChanges(file("day0.csv"), file("day1.csv"));
    // Keeps the comparison from passing on nothing: day 1 with seed 1 must produce at least one
    // change of each of these kinds.
    for (const char* kind :
         {"新規 ", "値下がり ", "値上がり ", "在庫復活 ", "在庫切れ ", "掲載終了 "}) {
        EXPECT_FALSE(expected.filter(QString::fromUtf8(kind)).isEmpty()) << "the day has " << kind;
    }
    EXPECT_EQ(ReportedChanges(file("day1.changes.csv")), expected);
    // The newline makes the counts end the line instead of being followed by further text.
    EXPECT_TRUE(second.err.contains(CountsLine(expected) + "\n")) << second.err.toStdString();

    // A listing's change points, as the two files have its values.
    const QString cheaper =
        expected.filter(QRegularExpression("^値下がり ")).first().section(' ', 1);
    // The code of the first price drop; its history is expected as three lines, whose second and
    // third hold, in tab-separated fields 1 and 2, the regular and sale price (CSV columns 5 and
    // 6) of day 0 and day 1.
    const CliRun points = run({"--history-of", cheaper, "--history", file("h.sqlite")});
    EXPECT_EQ(points.exitCode, 0) << points.err.toStdString();
    const QStringList lines = points.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << points.out.toStdString();
    EXPECT_EQ(lines[1].section('\t', 1, 2), ByCode(file("day0.csv"))[cheaper].mid(5, 2).join('\t'));
    EXPECT_EQ(lines[2].section('\t', 1, 2), ByCode(file("day1.csv"))[cheaper].mid(5, 2).join('\t'));
    // An unknown code ends with exit code 1.
    EXPECT_EQ(run({"--history-of", "no-such-code", "--history", file("h.sqlite")}).exitCode, 1);

    // The observation count taken before repeating day 1 shows that an unchanged day adds no
    // observation rows.
    const QString observations = Query(file("h.sqlite"), "SELECT count(*) FROM observation");
    const CliRun same = day(day1, "again");
    ASSERT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_TRUE(
        same.err.contains("新規 0件、値下がり 0件、値上がり 0件、在庫切れ 0件、掲載終了 0件"));
    // CsvLines drops the first line, so an empty result means the changes file holds at most a
    // header.
    EXPECT_TRUE(CsvLines(file("again.changes.csv")).isEmpty());
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(*) FROM observation"), observations);
}

TEST_F(HistoryCliTest, AFailedOrCutGenreProvesNothingGoneWhileAWholeOneDoes) {
    StandIn day0(file("served0.jsonl"), kSizes);
    StandIn failing(file("served1.jsonl"),
                    kSizes + QStringList{"--day", "1", "--fail-genre", "41952"});
    StandIn day3(file("served2.jsonl"), kSizes + QStringList{"--day", "3"});
    ASSERT_TRUE(day0.ok() && failing.ok() && day3.ok());
    // provesNothing and proves are matched as substrings of listing codes, which the test expects
    // to contain _genre-.
    struct Case {
        const char* name;
        StandIn* second;
        QStringList options;
        const char* provesNothing;  // the genre whose missing listings are not reported
        const char* proves;
    };
    // In the failed case genre 41952 fails on day 1; in the cut case --max-hits 100 stops genre
    // 37019 at 100 of its 150 listings on both days, while 41952's 80 fit.
    const QList<Case> cases = {
        {"failed", &failing, {}, "_41952-", "_37019-"},
        {"cut", &day3, {"--max-hits", "100"}, "_37019-", "_41952-"},  // 150 listings, 100 taken
    };
    for (const Case& c : cases) {
        // Each case starts from a new history, so its second run compares only with its own first
        // day.
        QFile::remove(file("h.sqlite"));
        ASSERT_EQ(day(day0, QString(c.name) + "0", c.options).exitCode, 0) << c.name;
        const CliRun second = day(*c.second, c.name, c.options);
        const QStringList gone = ReportedChanges(file(QString(c.name) + ".changes.csv"))
                                     .filter(QRegularExpression("^掲載終了 "));
        // No ended listing that is reported may belong to the genre that failed or was cut.
        EXPECT_TRUE(gone.filter(c.provesNothing).isEmpty()) << c.name << second.err.toStdString();
        // Listings of that genre are missing, so there was something not to report.
        EXPECT_FALSE(
            ExpectedChanges(file(QString(c.name) + "0.csv"), file(c.name + QString(".csv")))
                .filter(QRegularExpression("^掲載終了 "))
                .filter(c.provesNothing)
                .isEmpty())
            << c.name;
        // The whole genre's ended listings must be reported exactly, and there must be some, so
        // the equality is not met by two empty lists.
        const QStringList missing =
            ExpectedChanges(file(QString(c.name) + "0.csv"), file(c.name + QString(".csv")))
                .filter(QRegularExpression("^掲載終了 "))
                .filter(c.proves);
        EXPECT_FALSE(missing.isEmpty()) << c.name;
        EXPECT_EQ(gone, missing) << c.name;
    }
}

TEST_F(HistoryCliTest,
       AKilledRecordedRunLeavesASoundFileAndGoesOnAsOneRunRecordingEachListingOnce) {
    // 500 and 300 listings make 800 in all; the test watches arrivals.txt grow by lines to know
    // that pages are coming in.
    StandIn standIn(file("served.jsonl"), {"--genre-size", "37019=500", "--genre-size", "41952=300",
                                           "--arrivals", file("arrivals.txt")});
    ASSERT_TRUE(standIn.ok());
    writeSettings(standIn);
    const QStringList job =
        QStringList{"--out", file("out.csv"), "--history", file("h.sqlite"), "--quiet"} + kGenres;
    int kills = 0;
    // Each round adds --resume while out.csv.resume exists; at most 50 rounds are tried, and the
    // first normal exit ends them.
    for (int round = 0; round < 50; ++round) {
        const bool resume = QFile::exists(file("out.csv.resume"));
        const qsizetype arrived = ReadFile(file("arrivals.txt")).count('\n');
        QProcess p;
        // A 30 ms pause between requests slows the run so that it can be caught partway.
        start(p, resume ? job + QStringList{"--resume"} : job, 30);
        // Killed once a few pages are in, twice; then left to its end.
        bool running = true;
        // Polls every 10 ms and kills the program once three more arrival lines appear than at the
        // round's start; after two kills, when it ends, or after 30 seconds, the run is left to
        // finish.
        for (const QDeadlineTimer deadline = Deadline(30000);
             kills < 2 && running && !deadline.hasExpired();) {
            if (ReadFile(file("arrivals.txt")).count('\n') >= arrived + 3) {
                p.kill();  // kill -9: nothing of the program runs after it
                ++kills;
                break;
            }
            running = !p.waitForFinished(10);
        }
        const CliRun r = finish(p);
        // After every round, killed or not, the database must pass SQLite's integrity check.
        EXPECT_EQ(Query(file("h.sqlite"), "PRAGMA integrity_check"), "ok");
        // A killed program ends with a crash exit, so only a normal exit stops the rounds.
        if (p.exitStatus() == QProcess::NormalExit) {
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            break;
        }
    }
    // The two killed runs and the last one must count as one finished run, with each of the 800
    // listings observed once and reported once as new.
    EXPECT_EQ(kills, 2);
    EXPECT_FALSE(QFile::exists(file("out.csv.resume")));
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(*) FROM run"), "1");
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(*) FROM run WHERE finished = 1"), "1");
    const auto rows = ByCode(file("out.csv"));
    ASSERT_EQ(rows.size(), 800u);
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(*) FROM observation"), "800");
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(DISTINCT listing) FROM observation"), "800");
    QStringList fresh;
    for (const auto& [code, row] : rows) {
        fresh.append("新規 " + code);
    }
    EXPECT_EQ(ReportedChanges(file("out.changes.csv")), fresh);
}

TEST_F(HistoryCliTest, TwoProgramsOnOneDatabaseWaitForEachOtherAndLeaveItSound) {
    StandIn standIn(file("served.jsonl"), kSizes);
    ASSERT_TRUE(standIn.ok());
    ASSERT_EQ(day(standIn, "first").exitCode, 0);
    // A third program holds the write lock while both start.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file("h.sqlite").toUtf8().constData(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QProcess a;
    QProcess b;
    start(a,
          QStringList{"--out", file("a.csv"), "--history", file("h.sqlite"), "--quiet"} + kGenres);
    start(b, {"--out", file("b.csv"), "--history", file("h.sqlite"), "--quiet", "--genres", "41952",
              "--max-hits", "100"});
    a.waitForFinished(500);  // time to meet the lock; a program that did not wait ends meanwhile
    // Releasing the lock lets both waiting programs go on.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const CliRun ra = finish(a);
    const CliRun rb = finish(b);
    EXPECT_EQ(ra.exitCode, 0) << ra.err.toStdString();
    EXPECT_EQ(rb.exitCode, 0) << rb.err.toStdString();
    // a reads the same genres as the first run and so reports nothing new; b reads only 41952, and
    // the test expects its 80 listings to be reported as new.
    EXPECT_TRUE(ra.err.contains("新規 0件、値下がり 0件")) << ra.err.toStdString();
    EXPECT_TRUE(rb.err.contains("新規 80件、")) << rb.err.toStdString();
    EXPECT_EQ(Query(file("h.sqlite"), "PRAGMA integrity_check"), "ok");
    // Three finished runs: the first, a and b.
    EXPECT_EQ(Query(file("h.sqlite"), "SELECT count(*) FROM run WHERE finished = 1"), "3");
}

TEST_F(HistoryCliTest, ADamagedOrNewerDatabaseExitsWithTwoAndIsLeftAsItIsAndSoIsTheOutput) {
    StandIn standIn(file("served.jsonl"), kSizes);
    ASSERT_TRUE(standIn.ok());
    ASSERT_EQ(day(standIn, "first").exitCode, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file("h.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    // TRUNCATE moves everything from the WAL into the main file and empties the log, so the bytes
    // read next hold the whole database.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // In the SQLite header user_version is a four-byte big-endian integer at offsets 60 to 63, so
    // byte 63 is its lowest byte.
    QByteArray newer = ReadFile(file("h.sqlite"));
    newer[63] = 7;  // user_version
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // 9000 bytes of one repeated value have no SQLite header, so that file is damaged; the other
    // is the real database with only its version changed.
    for (const Case& c : {Case{"damaged.sqlite", QByteArray(9000, '\x11'), "壊れています"},
                          Case{"newer.sqlite", newer, "新しい版"}}) {
        QFile f(file(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // out.csv is preset to earlier to show that the program leaves its output as it was when
        // the history cannot be used.
        QFile out(file("out.csv"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("earlier");
        out.close();
        const CliRun r =
            run(QStringList{"--out", file("out.csv"), "--history", file(c.name)} + kGenres);
        // In both cases the program must exit with 2, name the file by its native path, and leave
        // both files unchanged byte for byte.
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(file(c.name)))) << r.err.toStdString();
        EXPECT_EQ(ReadFile(file(c.name)), c.bytes) << c.name;
        EXPECT_EQ(ReadFile(file("out.csv")), "earlier") << c.name;
    }
}

TEST_F(HistoryCliTest, WithHistoryOffNoFileChangesAndTheSettingsSwitchItOnBesideThem) {
    StandIn standIn(file("served.jsonl"), kSizes);
    ASSERT_TRUE(standIn.ok());
    ASSERT_EQ(day(standIn, "recorded").exitCode, 0);
    // Files of the folder and bytes of the database before a run without --history.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    const QByteArray history = ReadFile(file("h.sqlite"));
    ASSERT_EQ(run(QStringList{"--out", file("plain.csv"), "--quiet"} + kGenres).exitCode, 0);
    // The output equals the recorded run's byte for byte, so recording does not alter the main
    // CSV.
    EXPECT_EQ(ReadFile(file("plain.csv")), ReadFile(file("recorded.csv")));
    QStringList after = QDir(dir.path()).entryList(QDir::Files);
    after.removeAll("plain.csv");
    // No file besides plain.csv appears, neither a changes file nor a database.
    EXPECT_EQ(after, before) << "no changes file, no database";
    EXPECT_EQ(ReadFile(file("h.sqlite")), history);

    // With Enabled=1 under [History] and no --history option, the test expects
    // kobarin-history.sqlite in the settings folder and a changes file beside on.csv; the database
    // is new, so all 230 listings are new.
    writeSettings(standIn, "[History]\r\nEnabled=1\r\n");
    const CliRun on = run(QStringList{"--out", file("on.csv")} + kGenres);
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("kobarin-history.sqlite")));
    EXPECT_TRUE(on.err.contains("新規 230件")) << on.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("on.changes.csv")));
}

TEST_F(HistoryCliTest, AWorkbookTakesTheChangesAsItsSecondSheetInTheChangesFilesOrder) {
    // Runs only on Linux, since the workbook is read by /usr/bin/python3 with openpyxl below.
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    StandIn day0(file("served0.jsonl"), kSizes);
    StandIn day1(file("served1.jsonl"), kSizes + QStringList{"--day", "1"});
    ASSERT_TRUE(day0.ok() && day1.ok());
    // CSV runs of both days produce the changes file that the workbook is compared with.
    for (const char* name : {"csv0", "csv1"}) {
        ASSERT_EQ(day(QString(name) == "csv0" ? day0 : day1, name).exitCode, 0);
    }
    // The history is moved aside and its WAL and shared-memory files removed, so the workbook runs
    // start from an empty history and see the same two days.
    QFile::rename(file("h.sqlite"), file("csv.sqlite"));
    QFile::remove(file("h.sqlite-wal"));
    QFile::remove(file("h.sqlite-shm"));
    ASSERT_EQ(day(day0, "book0.xlsx").exitCode, 0);
    const CliRun second = day(day1, "book1.xlsx");
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    // A workbook output gets no changes CSV; its changes go into the workbook.
    EXPECT_FALSE(QFile::exists(file("book1.changes.csv")));

    QProcess read;
    // The script prints the sheet names joined by |, then for each row of the second sheet its
    // first two cells and the type name of its fifth, or nothing when that cell is empty.
    read.start("/usr/bin/python3",
               {"-c",
                "import openpyxl, sys\n"
                "book = openpyxl.load_workbook(sys.argv[1])\n"
                "print('|'.join(book.sheetnames))\n"
                "for row in book.worksheets[1].iter_rows(values_only=True):\n"
                "    print(row[0], row[1], type(row[4]).__name__ if row[4] is not None else '')\n",
                file("book1.xlsx")});
    ASSERT_TRUE(read.waitForFinished(Bound(60000)));
    const QStringList lines =
        QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2) << read.readAllStandardError().toStdString();
    // section('|', 1) is everything after the first name, so this also requires exactly two
    // sheets.
    EXPECT_EQ(lines[0].section('|', 1), "前回との違い");
    // The header row of the second sheet: kind, code, and a text cell in the fifth column.
    EXPECT_EQ(lines[1], "区分 商品コード str");
    QStringList inCsv;
    for (const QStringList& row : CsvLines(file("csv1.changes.csv"))) {
        inCsv.append(row[0] + ' ' + row[1]);
    }
    QStringList inBook;
    for (const QString& line : lines.mid(2)) {
        inBook.append(line.section(' ', 0, 1));
        // Apart from new listings, the fifth column must hold a number, not text.
        if (!line.startsWith("新規")) {
            EXPECT_EQ(line.section(' ', 2), "int") << "prices are numbers: " << line.toStdString();
        }
    }
    // Compared without sorting: the book's rows must come in the same order as the changes CSV.
    EXPECT_EQ(inBook, inCsv);
}
