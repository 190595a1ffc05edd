/*
 * Exercises the price-history store end to end. A fixture opens the SQLite file through
 * HistoryDatabase and wraps it in a HistoryRecorder. Each call then drives one run through
 * beginRun, recordPage for each entry's rows, entryDone and endRun, and the tests compare the
 * changes that endRun returns with the kinds expected. Between runs the fixture can delete or
 * shorten the kept watch_state row, and the parameterized suite repeats each run test in all three
 * ways, so results must not depend on that state. Helpers read and alter the file directly through
 * the sqlite3 API to check counts, damage bytes or load an older schema, and the last tests check
 * the packing helpers for ids, watch state and the code index on their own.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <random>

#include "history/ChangesFile.h"
#include "history/CodeIndex.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/ListingHistory.h"
#include "history/Sightings.h"
#include "history/WatchState.h"
#include "text/Codepage.h"

using namespace kobarin;

namespace {

// Name, store, URL and condition are derived from the code alone, so two calls with the same
// arguments give equal rows. Sale defaults to empty and stock to the in-stock text, and the tests
// change a listing only through price, sale, stock or name.
ItemRow Listing(const QString& code, const QString& price, const QString& sale = QString(),
                const QString& stock = QStringLiteral("在庫あり")) {
    ItemRow row;
    row[kCode] = code;
    row[kName] = QStringLiteral("品 ") + code;
    row[kStoreName] = QStringLiteral("店");
    row[kItemUrl] = QStringLiteral("https://example.test/") + code;
    row[kDefaultPrice] = price;
    row[kDiscountedPrice] = sale;
    row[kInStock] = stock;
    row[kCondition] = QStringLiteral("新品");
    return row;
}

// An unreadable file gives an empty array, so a comparison with expected bytes fails instead of
// throwing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A value of the file, read with the library itself rather than through the code under test.
qint64 Count(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // -1 stays when the statement fails to prepare or returns no row, so a failed query never
    // matches a real count.
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// Changes the file with the library itself, as another program would.
void Exec(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // A failing statement is reported with SQLite's own message, but the test goes on.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// What a run finds of its watch as it begins: the state the run before kept, none (as after a
// program that wrote beside it), or one cut short.
enum class KeptState { Kept, None, Cut };

// Each test gets a fresh temporary directory, removed with the fixture, so the database path
// starts absent. kept stays Kept for the plain TEST_F tests and is set by HistoryRunTest for the
// parameterized ones.
class HistoryTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString path = dir.filePath("history.sqlite");
    KeptState kept = KeptState::Kept;

    // Opens the file anew on every call, as a separate program start would. A failed open is
    // reported and gives a null recorder.
    std::unique_ptr<HistoryRecorder> recorder() {
        auto db = HistoryDatabase::open(path);
        EXPECT_TRUE(db) << db.error().toStdString();
        return db ? std::make_unique<HistoryRecorder>(std::move(db.value())) : nullptr;
    }

    // One run of a watch: the pages of each entry, and whether each entry was read whole.
    QList<ListingChange> run(const std::map<int, std::vector<ItemRow>>& pages,
                             const std::map<int, bool>& complete, bool resumed = false,
                             bool finished = true) {
        // The state is changed only when an earlier run has left a file. None leaves the
        // watch_state table empty, and Cut shortens the stored state by three characters, leaving
        // it cut short.
        if (QFile::exists(path) && kept == KeptState::None) {
            Exec(path, "DELETE FROM watch_state");
        } else if (QFile::exists(path) && kept == KeptState::Cut) {
            Exec(path, "UPDATE watch_state SET state = substr(state, 1, length(state) - 3)");
        }
        // Every page is recorded, in entry order, before any entry is marked done; resumed and
        // finished go straight to beginRun and endRun.
        auto history = recorder();
        EXPECT_TRUE(history->beginRun("watch", resumed));
        for (const auto& [entry, rows] : pages) {
            EXPECT_TRUE(history->recordPage(rows, entry));
        }
        for (const auto& [entry, whole] : complete) {
            EXPECT_TRUE(history->entryDone(entry, whole));
        }
        auto changes = history->endRun(finished);
        EXPECT_TRUE(changes);
        // With None the row was deleted before this run, so this also shows that the run writes a
        // new one.
        EXPECT_EQ(Count(path, "SELECT count(*) FROM watch_state"), 1)
            << "a run that no other program wrote beside keeps the watch's state";
        // After a failed endRun, already reported above, an empty list is returned.
        return changes ? changes.value() : QList<ListingChange>();
    }
};

// The runs of a watch come to the same changes whichever way each finds the watch as it begins.
class HistoryRunTest : public HistoryTest, public ::testing::WithParamInterface<KeptState> {
public:
    // GetParam is read in the constructor so that kept is set before any test body calls run.
    HistoryRunTest() { kept = GetParam(); }
};

// Names each instance by its KeptState rather than by its index.
std::string KeptStateName(const ::testing::TestParamInfo<KeptState>& info) {
    switch (info.param) {
        case KeptState::Kept:
            return "Kept";
        case KeptState::None:
            return "None";
        case KeptState::Cut:
            return "Cut";
    }
    return "";
}

// Each TEST_P below therefore runs three times, once for each KeptState.
INSTANTIATE_TEST_SUITE_P(StateKeptNoneOrCut, HistoryRunTest,
                         ::testing::Values(KeptState::Kept, KeptState::None, KeptState::Cut),
                         KeptStateName);

// A code reported twice fails the EXPECT, so comparing this map also checks that a run gives at
// most one change per listing.
std::map<QString, ChangeKind> KindsByCode(const QList<ListingChange>& changes) {
    std::map<QString, ChangeKind> kinds;
    for (const ListingChange& c : changes) {
        EXPECT_TRUE(kinds.emplace(c.code, c.kind).second) << c.code.toStdString();
    }
    return kinds;
}

}  // namespace

// The first run records the baseline. The second changes one listing per kind, while "same" comes
// back unchanged and must give nothing. "renamed" keeps its price and stock and changes only its
// name, which gives Altered.
TEST_P(HistoryRunTest, EachKindOfChangeAndNothingElseAndASecondSameRunAddsNoPoint) {
    const QString out = QStringLiteral("在庫無し");
    run({{0,
          {Listing("same", "1000"), Listing("cheaper", "1000"), Listing("dearer", "1000"),
           Listing("sale", "1000"), Listing("restock", "500", {}, out), Listing("soldout", "500"),
           Listing("gone", "700"), Listing("renamed", "300")}}},
        {{0, true}});
    ItemRow renamed = Listing("renamed", "300");
    renamed[kName] = QStringLiteral("新しい名前");
    ItemRow reviewed = Listing("same", "1000");
    const std::vector<ItemRow> second = {reviewed,
                                         Listing("cheaper", "900"),
                                         Listing("dearer", "1200"),
                                         Listing("sale", "1000", "800"),
                                         Listing("restock", "500"),
                                         Listing("soldout", "500", {}, out),
                                         renamed,
                                         Listing("fresh", "100")};
    const QList<ListingChange> changes = run({{0, second}}, {{0, true}});
    const std::map<QString, ChangeKind> expected = {
        {"cheaper", ChangeKind::Cheaper}, {"dearer", ChangeKind::Dearer},
        {"sale", ChangeKind::Cheaper},    {"restock", ChangeKind::Restocked},
        {"soldout", ChangeKind::SoldOut}, {"gone", ChangeKind::Gone},
        {"renamed", ChangeKind::Altered}, {"fresh", ChangeKind::New}};
    EXPECT_EQ(KindsByCode(changes), expected);
    for (const ListingChange& c : changes) {
        if (c.code == "sale") {  // the buyer pays the sale price
            EXPECT_EQ(c.before, 1000);
            EXPECT_EQ(c.after, 800);
        }
        // A gone listing has no price now but keeps its last price and the time it was last seen.
        if (c.code == "gone") {
            EXPECT_EQ(c.before, 700);
            EXPECT_FALSE(c.after);
            EXPECT_FALSE(c.beforeSeen.isEmpty());
        }
    }
    // The summary counts only New, Cheaper, Dearer, SoldOut and Gone: Restocked and Altered are in
    // the list but not in this text. "sale" counts with "cheaper", which makes two.
    EXPECT_EQ(ChangeCountsText(changes),
              QStringLiteral("新規 1件、値下がり 2件、値上がり 1件、在庫切れ 1件、掲載終了 1件"));

    // A third run identical to the second must report nothing and add no observation rows, though
    // it still adds a run, making three in all.
    const qint64 points = Count(path, "SELECT count(*) FROM observation");
    EXPECT_TRUE(run({{0, second}}, {{0, true}}).isEmpty());
    EXPECT_EQ(Count(path, "SELECT count(*) FROM observation"), points);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM run"), 3);
}

// Whether "b", absent in the second run from entry 0, counts as gone depends on entry 0 being read
// whole in both runs. "c", absent from entry 1, which both runs read whole, is gone in every case.
TEST_P(HistoryRunTest, OnlyAnEntryReadWholeInBothRunsProvesAListingGone) {
    struct Case {
        bool before;
        bool now;
        bool gone;
    };
    for (const Case c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        // Each case starts with no file, and the WAL and shared-memory files are removed too, so
        // nothing of the previous case remains.
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        run({{0, {Listing("a", "100"), Listing("b", "100")}}, {1, {Listing("c", "100")}}},
            {{0, c.before}, {1, true}});
        // "b" is missing from entry 0, "c" from entry 1, which both runs read whole.
        const std::map<QString, ChangeKind> kinds =
            KindsByCode(run({{0, {Listing("a", "100")}}, {1, {}}}, {{0, c.now}, {1, true}}));
        EXPECT_EQ(kinds.count("b"), c.gone ? 1u : 0u) << c.before << c.now;
        EXPECT_EQ(kinds.count("c"), 1u);
    }
}

namespace {

// Every value of each change, in one order, to compare two readings of the same run.
QStringList Described(const QList<ListingChange>& changes) {
    // Absent prices print as "-", so a missing value and zero stay distinct.
    auto number = [](std::optional<qint64> n) { return n ? QString::number(*n) : QString("-"); };
    QStringList lines;
    for (const ListingChange& c : changes) {
        lines.append(QStringList{QString::number(static_cast<int>(c.kind)), c.code, c.name, c.store,
                                 c.url, number(c.before), number(c.after), c.beforeSeen}
                         .join(u'|'));
    }
    // Sorting makes the comparison independent of the order in which the changes come.
    lines.sort();
    return lines;
}

}  // namespace

// The 履歴 dialog shows a run's changes read back later: the same as its end gave for the
// changes file, gone ones included and an entry not read whole proving nothing.
TEST_P(HistoryRunTest, TheLastRunsChangesReadLaterAreTheOnesItsEndGave) {
    // Entry 1 holds "capped". The second run leaves entry 1 empty and not read whole, so "capped"
    // must not be reported gone, while "gone" in entry 0 is.
    run({{0, {Listing("cheaper", "1000"), Listing("soldout", "500"), Listing("gone", "700")}},
         {1, {Listing("capped", "100")}}},
        {{0, true}, {1, true}});
    // The renamed listing is also out of stock. It gives a single SoldOut change, and that change
    // carries the new name.
    ItemRow renamed = Listing("soldout", "500", {}, QStringLiteral("在庫無し"));
    renamed[kName] = QStringLiteral("新しい名前");
    const QList<ListingChange> ended =
        run({{0, {Listing("cheaper", "900", "850"), renamed, Listing("fresh", "300")}}, {1, {}}},
            {{0, true}, {1, false}});
    const std::map<QString, ChangeKind> expected = {{"cheaper", ChangeKind::Cheaper},
                                                    {"soldout", ChangeKind::SoldOut},
                                                    {"fresh", ChangeKind::New},
                                                    {"gone", ChangeKind::Gone}};
    EXPECT_EQ(KindsByCode(ended), expected);

    // The last run is read back through a separate open of the file, not through the recorder that
    // wrote it.
    auto db = HistoryDatabase::open(path);
    ASSERT_TRUE(db);
    const auto last = LastRunChanges(*db.value(), "watch");
    ASSERT_TRUE(last) << last.error().toStdString();
    ASSERT_TRUE(last.value());
    EXPECT_TRUE(last.value()->ofWatch);
    EXPECT_FALSE(last.value()->started.isEmpty());
    // Described covers every field regardless of order, so the list read back must equal what
    // endRun returned.
    EXPECT_EQ(Described(last.value()->changes), Described(ended));
    for (const ListingChange& c : last.value()->changes) {
        if (c.code == "gone") {
            EXPECT_EQ(c.name, QStringLiteral("品 gone"));
            EXPECT_EQ(c.url, QStringLiteral("https://example.test/gone"));
            EXPECT_EQ(c.before, 700);
            EXPECT_FALSE(c.beforeSeen.isEmpty());
        }
        if (c.code == "soldout") {
            EXPECT_EQ(c.name, QStringLiteral("新しい名前"));
        }
    }
}

// There are three calls: a baseline, a run stopped after one page with finished false and no entry
// done, and a resumed run. Only two runs are stored, so the resumed call continues the stopped
// run, and "a" is compared with the baseline, 100 then 90, which gives Cheaper.
TEST_P(HistoryRunTest, AResumedRunStaysOneRunAndRecordsEachListingOnce) {
    run({{0, {Listing("a", "100"), Listing("b", "100")}}}, {{0, true}});
    // Interrupted after its first page, then resumed: the page is fetched again.
    run({{0, {Listing("a", "90")}}}, {}, false, false);
    const QList<ListingChange> changes =
        run({{0, {Listing("a", "80"), Listing("c", "100")}}}, {{0, true}}, true);
    const std::map<QString, ChangeKind> expected = {
        {"a", ChangeKind::Cheaper}, {"b", ChangeKind::Gone}, {"c", ChangeKind::New}};
    EXPECT_EQ(KindsByCode(changes), expected);
    for (const ListingChange& c : changes) {
        if (c.code == "a") {
            EXPECT_EQ(c.after, 90) << "the first sighting of the run counts";
        }
    }
    // The price 80 seen on resuming adds no point. "a" has exactly two observations: 100 from the
    // baseline and 90 from the run's first sighting.
    EXPECT_EQ(Count(path, "SELECT count(*) FROM run"), 2);
    EXPECT_EQ(Count(path,
                    "SELECT count(*) FROM observation o JOIN listing l ON l.id = o.listing "
                    "WHERE l.code = 'a'"),
              2);
    auto db = HistoryDatabase::open(path);
    ASSERT_TRUE(db);
    // The points come back oldest first, matching the order they were recorded.
    const auto points = ListingHistoryOf(*db.value(), "a");
    ASSERT_TRUE(points);
    ASSERT_EQ(points.value().size(), 2);
    EXPECT_EQ(points.value()[0].price, "100");
    EXPECT_EQ(points.value()[1].price, "90");
}

// A program killed mid-run leaves no end: what its pages recorded must count when the run is
// resumed, though the run before kept a state of the watch that knows nothing of them.
TEST_P(HistoryRunTest, ARunKilledBeforeItsEndIsResumedWithWhatItsPagesRecorded) {
    run({{0, {Listing("a", "100"), Listing("b", "100")}}}, {{0, true}});
    {
        // This recorder is destroyed after one page, with no entryDone or endRun, as when the
        // program is killed. Its sighting of "b" is all it leaves.
        auto killed = recorder();
        ASSERT_TRUE(killed->beginRun("watch", false));
        ASSERT_TRUE(killed->recordPage(std::vector{Listing("b", "100")}, 0));
    }
    EXPECT_TRUE(run({{0, {Listing("a", "100")}}}, {{0, true}}, true).isEmpty())
        << "b was seen in this run before it was killed";
}

// Two programs recording one watch at once: neither may keep a state of the watch that leaves
// out what the other recorded.
TEST_F(HistoryTest, TwoProgramsRecordingOneWatchAtOnceKeepNoStateThatMissesTheOthers) {
    // Both recorders begin before either one records. The second finishes first, then the first,
    // which never saw "b", ends last.
    run({{0, {Listing("a", "100")}}}, {{0, true}});
    {
        auto first = recorder();
        auto second = recorder();
        ASSERT_TRUE(first->beginRun("watch", false));
        ASSERT_TRUE(second->beginRun("watch", false));
        ASSERT_TRUE(second->recordPage(std::vector{Listing("a", "100"), Listing("b", "100")}, 0));
        ASSERT_TRUE(second->entryDone(0, true));
        ASSERT_TRUE(second->endRun(true));
        ASSERT_TRUE(first->recordPage(std::vector{Listing("a", "100")}, 0));
        ASSERT_TRUE(first->entryDone(0, true));
        ASSERT_TRUE(first->endRun(true));
    }
    // The second run is the later one: "b", which it saw in an entry read whole, is gone now.
    const std::map<QString, ChangeKind> gone = {{"b", ChangeKind::Gone}};
    // A new run sees only "a". Getting Gone for "b" shows that the state left by the first
    // recorder's end still holds what the second recorded.
    EXPECT_EQ(KindsByCode(run({{0, {Listing("a", "100")}}}, {{0, true}})), gone);
}

TEST_F(HistoryTest, ADamagedOrNewerOrForeignFileIsReportedAndLeftAsItIs) {
    // Two listings are recorded so that the listings' code index holds a known code to damage
    // later.
    run({{0, {Listing("a", "100"), Listing("listing-in-the-index", "100")}}}, {{0, true}});
    {
        // Folded back into the file, so that a copy of it is the whole database.
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // A TRUNCATE checkpoint also empties the -wal file, so each byte copy below needs no
        // companion file.
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const QByteArray sound = ReadAll(path);
    // The file must reach past byte 4096 for the second page, at that page size, to exist.
    ASSERT_GT(sound.size(), 4096);
    QByteArray torn = sound;
    // Twelve bytes starting at offset 4096 are overwritten.
    for (qsizetype i = 4096; i < 4096 + 12; ++i) {
        torn[i] = '\x5a';  // the second page's header
    }
    // A page of the listings' index that reads well but no longer matches their table.
    QByteArray unindexed = sound;
    // Root pages are numbered from 1, so page N covers bytes (N-1)*pageSize up to N*pageSize. With
    // a page size of 4096 and root page 3, the search starts at byte 8192 and the match must fall
    // before 12288.
    const qint64 pageSize = Count(path, "PRAGMA page_size");
    const qint64 indexPage =
        Count(path, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_listing_1'");
    ASSERT_GT(indexPage, 1);
    const qsizetype inIndex = unindexed.indexOf("listing-in-the-index", (indexPage - 1) * pageSize);
    ASSERT_TRUE(inIndex >= 0 && inIndex < indexPage * pageSize);
    // The code is 20 characters long, so offset 19 is its final "x", which becomes "y" in the
    // index page only, while the table's copy stays as it was.
    unindexed[inIndex + 19] = 'y';
    QByteArray newer = sound;
    // Bytes 60 to 63 of an SQLite header hold user_version as a big-endian integer, and these four
    // set it to 9.
    newer[60] = 0;
    newer[61] = 0;
    newer[62] = 0;
    newer[63] = 9;  // user_version
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // Each case is written to its own file. Each must fail to open with the expected text and with
    // the file's path in the error, and must leave its bytes unchanged.
    const QList<Case> cases = {
        {"garbage", QByteArray(8192, 'x'), "壊れています"},
        {"torn page", torn, "壊れています"},
        {"index unlike its table", unindexed, "壊れています"},
        {"newer", newer, "新しい版"},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(c.name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const auto opened = HistoryDatabase::open(file);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_TRUE(opened.error().contains(QString::fromUtf8(c.says))) << c.name;
        // The path is compared in native separators, as the message shows it.
        EXPECT_TRUE(opened.error().contains(QDir::toNativeSeparators(file))) << c.name;
        EXPECT_EQ(ReadAll(file), c.bytes) << c.name;
    }
    // Another program's database is not taken over.
    const QString foreign = dir.filePath("foreign.sqlite");
    // A database holding only another program's table must be refused without being changed. The
    // sound history file is opened last to show that the failed opens left it usable.
    sqlite3* db = nullptr;
    sqlite3_open(foreign.toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const QByteArray theirs = ReadAll(foreign);
    const auto opened = HistoryDatabase::open(foreign);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains(QStringLiteral("履歴データベースではありません")));
    EXPECT_EQ(ReadAll(foreign), theirs);
    EXPECT_TRUE(HistoryDatabase::open(path)) << "the sound file still opens";
}

// Four changes go in out of order. The file must list New first, then Cheaper, then Gone, with the
// two Cheaper rows ordered by percent: "big" is (500-1000)/1000 = -50.0 and comes before "small"
// at (950-1000)/1000 = -5.0.
TEST_F(HistoryTest, TheChangesFileIsACsvOfTheJobsConventionsSortedByKindThenPercent) {
    auto change = [](ChangeKind kind, const char* code, std::optional<qint64> before,
                     std::optional<qint64> after) {
        ListingChange c;
        c.kind = kind;
        c.code = code;
        // A name starting with "=" is expected with a leading apostrophe in every row.
        c.name = QStringLiteral("=名前〜");
        c.store = "s";
        c.url = "u";
        c.before = before;
        c.after = after;
        // Only a change with a before price gets a before time.
        c.beforeSeen = before ? "2026-01-02 03:04:05" : "";
        return c;
    };
    const QList<ListingChange> changes = {
        change(ChangeKind::Gone, "g", 500, std::nullopt),
        change(ChangeKind::Cheaper, "small", 1000, 950),
        change(ChangeKind::New, "n", std::nullopt, 300),
        change(ChangeKind::Cheaper, "big", 1000, 500),
    };
    const QString file = dir.filePath("out.changes.csv");
    ASSERT_TRUE(WriteChangesFile(file, changes, CsvEncoding::ShiftJis, true));
    // Every field is quoted. The header ends in CRLF, and each data row ends in a comma before
    // CRLF. Empty fields appear where a change has no before price, difference or percent.
    const QString expected = QStringLiteral(
        "\"区分\",\"商品コード\",\"商品名\",\"ストア名\",\"前回の価格\",\"今回の価格\",\"差額\","
        "\"差率(%)\",\"前回の確認日時\",\"商品URL\"\r\n"
        "\"新規\",\"n\",\"'=名前〜\",\"s\",\"\",\"300\",\"\",\"\",\"\",\"u\",\r\n"
        "\"値下がり\",\"big\",\"'=名前〜\",\"s\",\"1000\",\"500\",\"-500\",\"-50.0\","
        "\"2026-01-02 03:04:05\",\"u\",\r\n"
        "\"値下がり\",\"small\",\"'=名前〜\",\"s\",\"1000\",\"950\",\"-50\",\"-5.0\","
        "\"2026-01-02 03:04:05\",\"u\",\r\n"
        "\"掲載終了\",\"g\",\"'=名前〜\",\"s\",\"500\",\"\",\"\",\"\",\"2026-01-02 03:04:05\","
        "\"u\",\r\n");
    // The whole file is compared byte for byte with the CP932 encoding of the expected text.
    EXPECT_EQ(ReadAll(file), Codepage::ToCp932(expected));
    // Whatever the extension or its case, it is replaced by ".changes.csv".
    EXPECT_EQ(ChangesPathFor("/d/out.CSV"), "/d/out.changes.csv");
    EXPECT_EQ(ChangesPathFor("/d/book.xlsx"), "/d/book.changes.csv");
}

namespace {

// Rows of a query, each as its values' texts, read with the library itself.
QList<QStringList> Rows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    // Every column is read as text. A NULL value comes back as an empty string, since
    // sqlite3_column_text returns null for it.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QList<QStringList> rows;
    // A statement that fails to prepare gives no rows, not an error.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                row.append(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
            }
            rows.append(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

}  // namespace

TEST_F(HistoryTest, AFileOfTheFirstVersionIsMigratedWithEveryValueAsItWas) {
    {
        // The first-version file is built by running the fixture's SQL. Its points, latest values
        // and gone listings are then read with plain SQL before the open migrates it.
        QFile fixture(QStringLiteral(KOBARIN_HISTORY_V1));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, fixture.readAll().constData(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_EQ(Count(path, "PRAGMA user_version"), 1);
    // What the first version holds: each listing's change points and its latest values.
    const QList<QStringList> points =
        Rows(path,
             "SELECT l.code, o.seen, o.price, o.sale_price, o.points, o.stock FROM observation o "
             "JOIN listing l ON l.id = o.listing ORDER BY l.code, o.rowid");
    const QList<QStringList> latest =
        Rows(path,
             "SELECT code, name, store, url, price, sale_price, points, stock, review_count, "
             "review_rate, condition, shipping, last_seen FROM listing "
             "WHERE last_run = (SELECT max(id) FROM run) ORDER BY code");
    // The first watch key in the file is the one whose last run is read back and continued.
    const QString watch = Rows(path, "SELECT key FROM watch").value(0).value(0);
    // What the first version showed as gone in its last run: listings the run before saw last,
    // in an entry both read whole.
    const QList<QStringList> gone =
        Rows(path,
             "SELECT l.code FROM listing l WHERE l.last_run = (SELECT max(id) FROM run WHERE id < "
             "(SELECT max(id) FROM run)) AND EXISTS(SELECT 1 FROM run_entry WHERE run = l.last_run "
             "AND entry = l.entry AND complete = 1) AND EXISTS(SELECT 1 FROM run_entry WHERE run = "
             "(SELECT max(id) FROM run) AND entry = l.entry AND complete = 1) ORDER BY l.code");
    // The fixture must hold at least one gone listing, more points than listings, and more than
    // two listings in the last run, so that one can be left out and one made cheaper below.
    ASSERT_FALSE(gone.isEmpty());
    ASSERT_GT(points.size(), latest.size());
    ASSERT_GT(latest.size(), 2);

    // Opening migrates the file in place to kSchemaVersion.
    auto opened = HistoryDatabase::open(path);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    EXPECT_EQ(Count(path, "PRAGMA user_version"), HistoryDatabase::kSchemaVersion);
    QStringList codes;
    // Codes are collected in the order the points query gave, so the rebuilt list follows the same
    // code-then-row order.
    for (const QStringList& p : points) {
        if (!codes.contains(p[0])) {
            codes.append(p[0]);
        }
    }
    QList<QStringList> migrated;
    for (const QString& code : codes) {
        const auto history = ListingHistoryOf(*opened.value(), code);
        ASSERT_TRUE(history);
        for (const ListingPoint& p : history.value()) {
            migrated.append({code, p.seen, p.price, p.salePrice, p.points, p.stock});
        }
    }
    // Each listing's migrated history must match the first version's points value for value.
    EXPECT_EQ(migrated, points);
    // The last run's changes still show them.
    const auto last = LastRunChanges(*opened.value(), watch);
    ASSERT_TRUE(last && last.value());
    QList<QStringList> goneNow;
    for (const ListingChange& c : last.value()->changes) {
        if (c.kind == ChangeKind::Gone) {
            goneNow.append({c.code});
            EXPECT_TRUE(c.before && !c.beforeSeen.isEmpty()) << c.code.toStdString();
        }
    }
    // The gone listings of the last run, read through the new schema, must match what the first
    // version's query gives.
    EXPECT_EQ(goneNow, gone);

    // The next run sees the last run's listings as they were, but one cheaper and one gone:
    // only those two are changes, so every value read back as it was written.
    HistoryRecorder history(std::move(opened.value()));
    ASSERT_TRUE(history.beginRun(watch, false));
    std::vector<ItemRow> rows;
    // Every listing of the last run except the first is sent with its stored values, all as entry
    // 0, so the one left out becomes Gone.
    for (const QStringList& v : latest.mid(1)) {
        ItemRow row;
        row[kCode] = v[0];
        row[kName] = v[1];
        row[kStoreName] = v[2];
        row[kItemUrl] = v[3];
        row[kDefaultPrice] = v[4];
        row[kDiscountedPrice] = v[5];
        row[kPointAmount] = v[6];
        row[kInStock] = v[7];
        row[kReviewCount] = v[8];
        row[kReviewRate] = v[9];
        row[kCondition] = v[10];
        row[kShipping] = v[11];
        rows.push_back(row);
    }
    const QString cheaper = latest[1][0];
    // The first row sent, latest[1], drops to a price of 1 with no sale price, so it is Cheaper.
    rows.front()[kDefaultPrice] = "1";
    rows.front()[kDiscountedPrice].clear();
    const qint64 before = Count(path, "SELECT count(*) FROM observation");
    ASSERT_TRUE(history.recordPage(rows, 0));
    ASSERT_TRUE(history.entryDone(0, true));
    const auto changes = history.endRun(true);
    ASSERT_TRUE(changes);
    const std::map<QString, ChangeKind> expected = {{latest[0][0], ChangeKind::Gone},
                                                    {cheaper, ChangeKind::Cheaper}};
    EXPECT_EQ(KindsByCode(changes.value()), expected);
    for (const ListingChange& c : changes.value()) {
        const QStringList& was = c.code == cheaper ? latest[1] : latest[0];
        // The before price is the sale price when the first version stored one, and the regular
        // price otherwise.
        EXPECT_EQ(c.before, (was[5].isEmpty() ? was[4] : was[5]).toLongLong());
        EXPECT_EQ(c.beforeSeen, was[12]);
        EXPECT_EQ(c.name, was[1]);
    }
    // Only the cheaper listing gains an observation, since every other listing sent matches its
    // stored values.
    EXPECT_EQ(Count(path, "SELECT count(*) FROM observation"), before + 1);
    // SQLite's integrity_check returns the single row "ok" for a sound file.
    EXPECT_EQ(Rows(path, "PRAGMA integrity_check"), QList<QStringList>{{"ok"}});
}

// A listing seen as it was leaves no row of its own, only its page's sightings. Those of the
// runs before the previous one are folded into the listings' rows and let go: a listing keeps
// its last sighting, and one missing after a sighting is still found gone.
TEST_P(HistoryRunTest, SightingsOfOlderRunsAreFoldedIntoTheListingsAndLetGo) {
    // Entry 0 holds "a" and "gone", and entry 1 holds "away". The same pages are sent in the first
    // two runs.
    const std::map<int, std::vector<ItemRow>> all = {
        {0, {Listing("a", "100"), Listing("gone", "100")}}, {1, {Listing("away", "500")}}};
    run(all, {{0, true}, {1, true}});
    run(all, {{0, true}, {1, true}});  // all as they were
    // "gone" is missing from an entry both runs read whole, "away" from one this run did not.
    const std::map<QString, ChangeKind> third = {{"gone", ChangeKind::Gone}};
    // In the third run, "gone" is absent from entry 0, which both runs read whole, so it is Gone.
    // "away" is absent from entry 1, which is not read whole now, so it is not.
    EXPECT_EQ(KindsByCode(run({{0, {Listing("a", "100")}}}, {{0, true}, {1, false}})), third);
    const QList<ListingChange> fourth =
        run({{0, {Listing("a", "100")}}, {1, {Listing("away", "400")}}}, {{0, true}, {1, true}});
    const std::map<QString, ChangeKind> back = {{"away", ChangeKind::Cheaper}};
    EXPECT_EQ(KindsByCode(fourth), back);
    ASSERT_EQ(fourth.size(), 1);
    EXPECT_EQ(fourth[0].before, 500);

    // Run ids are taken relative to the first, so offsets 0 to 3 name the four runs.
    const qint64 first = Count(path, "SELECT min(id) FROM run");
    auto runs = [&](std::initializer_list<qint64> offsets) {
        QStringList ids;
        for (const qint64 offset : offsets) {
            ids.append(QString::number(first + offset));
        }
        return ids;
    };
    // After four runs only the third and fourth still have sightings.
    EXPECT_EQ(Rows(path, "SELECT group_concat(run) FROM (SELECT DISTINCT run FROM sighting)"),
              QList<QStringList>{QStringList{runs({2, 3}).join(u',')}});
    // "a" was last written by the first run and is seen in the kept sightings; "gone" was last
    // seen in the second run, whose sightings were let go; "away" changed in the fourth.
    EXPECT_EQ(Rows(path, "SELECT last_run FROM listing ORDER BY code"),
              (QList<QStringList>{runs({0}), runs({3}), runs({1})}));
}

TEST_F(HistoryTest, AFileChangedSinceItWasLeftWholeIsCheckedAgain) {
    // A completed run leaves the checked marker beside the file and no -wal. Tearing the second
    // page's header afterwards must make the next open check the file again, report it broken and
    // leave its bytes unchanged.
    run({{0, {Listing("a", "100"), Listing("b", "200")}}}, {{0, true}});
    ASSERT_TRUE(QFile::exists(path + kCheckedSuffix));
    ASSERT_FALSE(QFile::exists(path + "-wal"));
    QByteArray torn = ReadAll(path);
    ASSERT_GT(torn.size(), 4096 + 12);
    for (qsizetype i = 4096; i < 4096 + 12; ++i) {
        torn[i] = '\x5a';  // the second page's header
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(torn);
    file.close();
    const auto opened = HistoryDatabase::open(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().contains(QStringLiteral("壊れています")));
    EXPECT_EQ(ReadAll(path), torn);
}

// Id lists must survive packing and unpacking unchanged, whether they are empty, unsorted,
// repeated, very large or at the qint64 maximum, and truncated input must be refused.
TEST(Sightings, IdsComeBackAsTheyWentInAndCutBytesAreRefused) {
    using history::PackIds;
    using history::UnpackIds;
    const QList<std::vector<qint64>> cases = {
        {},
        {1},
        {1, 2, 3, 4},
        {900, 5, 1'000'000'000'000, 6, 7, 8, 9, 2, 3},
        {std::numeric_limits<qint64>::max(), 1, std::numeric_limits<qint64>::max()},
        {std::numeric_limits<qint64>::max() - 2, std::numeric_limits<qint64>::max() - 1,
         std::numeric_limits<qint64>::max()},
    };
    for (const std::vector<qint64>& ids : cases) {
        std::vector<qint64> back;
        EXPECT_TRUE(UnpackIds(PackIds(ids), [&](qint64 id) { back.push_back(id); }));
        EXPECT_EQ(back, ids);
    }
    // The 100 consecutive ids from 5000 to 5099 must pack into at most 4 bytes.
    std::vector<qint64> page(100);
    std::iota(page.begin(), page.end(), 5000);
    EXPECT_LE(PackIds(page).size(), 4) << "ids one after another take a few bytes";
    EXPECT_EQ(PackIds({7, 5, 9, 8}).size(), 4) << "close ids take a byte each";
    // One byte short of a packed id, or a lone zero byte, must make UnpackIds return false.
    for (const QByteArray& cut : {PackIds({1'000'000}).chopped(1), QByteArray(1, '\0')}) {
        EXPECT_FALSE(UnpackIds(cut, [](qint64) {}));
    }
}

TEST(CodeIndex, EveryCodeIsFoundAtItsPlaceInAnyOrderAndNoOtherIs) {
    history::CodeIndex index;
    // 5002 codes go in after reserve(100), and find must return each code's insertion position.
    index.reserve(100);  // fewer than are added: the table grows on the way
    std::vector<QString> codes;
    for (int i = 0; i < 5000; ++i) {
        // i % 7 cycles the store part, giving for example "store-3_37019-10" for i = 10.
        codes.push_back(QStringLiteral("store-%1_37019-%2").arg(i % 7).arg(i));
    }
    codes.push_back(QStringLiteral("ストア_品番-1"));  // not ASCII: read back from UTF-8 whole
    codes.push_back(QString(300, u'a'));
    for (std::size_t at = 0; at < codes.size(); ++at) {
        // Odd positions are added as UTF-16 views and even ones as UTF-8 bytes, so find must match
        // either form from the same QString.
        if (at % 2) {
            index.add(QStringView(codes[at]));
        } else {
            const QByteArray utf8 = codes[at].toUtf8();
            index.add(QByteArrayView(utf8));
        }
    }
    ASSERT_EQ(index.size(), codes.size());
    auto expectAll = [&](const std::vector<std::size_t>& order) {
        for (const std::size_t at : order) {
            EXPECT_EQ(index.find(codes[at]), std::optional<std::size_t>(at))
                << codes[at].toStdString();
        }
    };
    std::vector<std::size_t> order(codes.size());
    std::iota(order.begin(), order.end(), 0);
    expectAll(order);  // the order they came in
    std::reverse(order.begin(), order.end());
    expectAll(order);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    expectAll(order);
    // These are near to stored codes but absent. For example, "store-2_37019-1" differs from
    // codes[1], "store-1_37019-1", only in the store digit.
    for (const QString& absent :
         {QStringLiteral("store-2_37019-1"), QStringLiteral("store-1_37019-10x"), QString(),
          QStringLiteral("ストア_品番-2")}) {
        EXPECT_FALSE(index.find(absent)) << absent.toStdString();
    }
    // codes[10] is looked up first. Then "store-4_37019-11x", which is codes[11] (11 % 7 = 4) plus
    // one character, must not be found.
    index.find(codes[10]);
    EXPECT_FALSE(index.find(QStringLiteral("store-4_37019-11x")))
        << "the next place's code differs";
    index.clear();
    // After clear no code is found.
    EXPECT_FALSE(index.find(codes[0]));
}

TEST(WatchState, ListingsComeBackAsTheyWentInAndCutOrForeignBytesAreRefused) {
    using history::KnownListing;
    // Three records with extreme and negative values, and three codes, one of them non-ASCII and
    // one empty, must come back field for field and at the same index positions.
    const std::vector<KnownListing> known = {
        {5, -1, 128, 1'800'000'000, 0, false},
        {6, std::numeric_limits<qint64>::min(), 32'767, 1'700'000'000, 3, true},
        {1'000'000'000'000, std::numeric_limits<qint64>::max(), 129, 1'800'000'001, -2, true},
    };
    const QStringList codes = {QStringLiteral("store:10001"), QStringLiteral("ストア:品番"),
                               QString()};
    history::CodeIndex index;
    for (const QString& code : codes) {
        index.add(QStringView(code));
    }
    // Listings and codes are paired by their position in the index.
    const QByteArray packed = history::PackWatchState(known, index);
    std::vector<KnownListing> back;
    history::CodeIndex backCodes;
    ASSERT_TRUE(history::UnpackWatchState(packed, back, backCodes));
    ASSERT_EQ(back.size(), known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        EXPECT_EQ(back[i].id, known[i].id);
        EXPECT_EQ(back[i].state, known[i].state);
        EXPECT_EQ(back[i].lastRun, known[i].lastRun);
        EXPECT_EQ(back[i].lastSeen, known[i].lastSeen);
        EXPECT_EQ(back[i].entry, known[i].entry);
        EXPECT_EQ(back[i].moved, known[i].moved);
        EXPECT_EQ(backCodes.find(codes[i]), std::optional<std::size_t>(i));
    }
    // The refused inputs are one byte short, one extra zero byte, the first byte set to 2, and
    // nothing at all.
    QByteArray otherFormat = packed;
    otherFormat[0] = 2;
    for (const QByteArray& refused :
         {packed.chopped(1), packed + '\0', otherFormat, QByteArray()}) {
        EXPECT_FALSE(history::UnpackWatchState(refused, back, backCodes));
    }
}
