/*
 * Checks the per-ID daily request count kept in a file, the pool that picks which app ID a request
 * sends, the masking of IDs for display, and the split of IDs among parallel streams. FakeClock
 * lets a test move the time an AppIdUsage sees, so the change of day at midnight Japan time can be
 * crossed within a test. Counts go through the file, so several AppIdUsage objects or processes on
 * one path see each other's additions.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "job/SearchStream.h"
#include "search/AppIdPool.h"
#include "search/AppIdUsage.h"

using namespace kobarin;

namespace {

QDateTime Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// clock() captures this, so moving now later is seen by every AppIdUsage made from it; the
// FakeClock must outlive them.
struct FakeClock {
    QDateTime now = Utc("2026-03-01T03:00:00Z");
    AppIdUsage::Clock clock() {
        return [this] { return now; };
    }
};

}  // namespace

TEST(AppIdUsage, TheMarketplaceDayBeginsAtMidnightJapanTime) {
    const struct {
        const char* time;
        const char* day;
    } cases[] = {
        {"2026-03-01T14:59:59Z", "2026-03-01"},      {"2026-03-01T15:00:00Z", "2026-03-02"},
        {"2026-03-02T00:30:00+09:00", "2026-03-02"}, {"2026-03-01T23:59:00+09:00", "2026-03-01"},
        {"2026-12-31T15:00:00Z", "2027-01-01"},
    };
    // Japan is nine hours ahead of UTC, so 15:00Z is midnight there: 2026-03-01T15:00:00Z falls on
    // 2026-03-02.
    for (const auto& c : cases) {
        EXPECT_EQ(AppIdUsage::MarketplaceDay(Utc(c.time)).toString(Qt::ISODate),
                  QString::fromLatin1(c.day))
            << c.time;
    }
}

TEST(AppIdUsage, CountsPerIdAndStartsAfreshAtMidnightJapanTime) {
    QTemporaryDir dir;
    const QString path = dir.filePath(AppIdUsage::kFileName);
    FakeClock clock;
    // 23:59:58 in Japan, two seconds before the day changes.
    clock.now = Utc("2026-03-01T14:59:58Z");
    AppIdUsage usage(path, clock.clock());
    EXPECT_EQ(usage.add("id-one"), 1);
    EXPECT_EQ(usage.add("id-one"), 2);
    EXPECT_EQ(usage.add("id-two"), 1);

    // Another job the same day, started later, goes on from the file.
    AppIdUsage later(path, clock.clock());
    EXPECT_EQ(later.count("id-one"), 2);
    EXPECT_EQ(later.add("id-two"), 2);
    // usage sees later's addition, 2 in the file plus this one makes 3, so each add goes through
    // the file and not a count held in the object.
    EXPECT_EQ(usage.add("id-two"), 3);

    // At 15:00Z the day changes, and counts start again from zero for every ID.
    clock.now = Utc("2026-03-01T15:00:00Z");
    EXPECT_EQ(usage.count("id-one"), 0);
    EXPECT_EQ(later.add("id-one"), 1);
    AppIdUsage nextDay(path, clock.clock());
    EXPECT_EQ(nextDay.count("id-one"), 1);
    EXPECT_EQ(nextDay.count("id-two"), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("id-one")) << "an ID is a secret: only its hash is kept";
    EXPECT_TRUE(stored.contains("Day=2026-03-02"));
}

// Several programs counting at once into the same file: none of their counts is lost.
TEST(AppIdUsage, SeveralProgramsAtOnceCountEveryRequest) {
    QTemporaryDir dir;
    const QString path = dir.filePath(AppIdUsage::kFileName);
    constexpr int kPrograms = 4;
    constexpr int kEach = 300;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        programs.push_back(std::make_unique<QProcess>());
        // Each helper process gets the file, the ID and how many to add, and adds while this
        // process does too.
        programs.back()->start(QStringLiteral(KOBARIN_USAGE_COUNTER),
                               {path, QStringLiteral("shared-id"), QString::number(kEach)});
    }
    AppIdUsage here(path);  // and this program too, meanwhile
    for (int i = 0; i < kEach; ++i) {
        here.add("shared-id");
    }
    for (const auto& program : programs) {
        ASSERT_TRUE(program->waitForFinished(120000));
        ASSERT_EQ(program->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(program->exitCode(), 0);
    }
    // Four helpers and this process each add 300, so 1500 must be counted.
    EXPECT_EQ(AppIdUsage(path).count("shared-id"), (kPrograms + 1) * kEach);
}

TEST(AppIdPool, WrongAndExhaustedIdsGiveWayToTheNextInOrder) {
    // Start index 1 makes b the first ID taken; no usage is counted.
    AppIdPool pool({"a", "b", "c"}, 1, nullptr);
    EXPECT_EQ(pool.take(), "b");
    EXPECT_EQ(pool.refuse(), AppIdPool::Refusal::Wrong);  // refused on its first request
    EXPECT_EQ(pool.take(), "c");
    // accepted marks c as having worked, so its next refusal is read as the daily limit and not as
    // a wrong ID.
    pool.accepted();
    EXPECT_EQ(pool.take(), "c");
    EXPECT_EQ(pool.refuse(), AppIdPool::Refusal::Exhausted);  // worked before: the limit
    EXPECT_EQ(pool.take(), "a");                              // round to the start
    EXPECT_FALSE(pool.exhausted());
    // a is refused as well; with every ID refused the pool is exhausted and take gives an empty
    // string.
    pool.refuse();
    EXPECT_TRUE(pool.exhausted());
    EXPECT_EQ(pool.take(), QString());
}

TEST(AppIdPool, MovesOnAtTheDailyLimitBeforeTheServiceRefuses) {
    FakeClock clock;
    AppIdUsage usage(QString(), clock.clock());
    // a starts one short of the daily limit.
    for (int i = 1; i < AppIdUsage::kDailyLimit; ++i) {
        usage.add("a");
    }
    AppIdPool pool({"a", "b"}, 0, &usage);
    // Taking a counts its use and reaches the limit, so the next take moves to b before any
    // refusal.
    EXPECT_EQ(pool.take(), "a");
    EXPECT_EQ(pool.todayCount(), AppIdUsage::kDailyLimit);
    EXPECT_EQ(pool.take(), "b");
    EXPECT_EQ(pool.todayCount(), 1);
    EXPECT_EQ(usage.count("a"), AppIdUsage::kDailyLimit);

    // The next day the first ID is fine again, for a new job.
    clock.now = clock.now.addDays(1);
    AppIdPool tomorrow({"a", "b"}, 0, &usage);
    EXPECT_EQ(tomorrow.take(), "a");
}

TEST(AppIdPool, ShowsAtMostFourCharacters) {
    // Only the first four characters are kept, followed by an ellipsis; a shorter ID is shown
    // whole with it.
    EXPECT_EQ(MaskedAppId("dj00aiZpPTEyMzQ"), QStringLiteral("dj00…"));
    EXPECT_EQ(MaskedAppId("ab"), QStringLiteral("ab…"));
}

TEST(ShareAppIds, StreamsNeverShareAnIdAndEachStartsNextToTheDrawnOne) {
    const struct {
        int ids;
        int first;
        int streams;
        QVector<QVector<int>> shares;
    } cases[] = {
        {3, 0, 1, {{0, 1, 2}}},          // one stream: every ID, from the drawn one on
        {3, 2, 1, {{2, 0, 1}}},          //
        {4, 1, 2, {{1, 3}, {2, 0}}},     //
        {5, 3, 2, {{3, 0, 2}, {4, 1}}},  // the spare ones go round in turn
        {2, 0, 4, {{0}, {1}}},           // never more streams than IDs
        {0, 0, 2, {{}}},                 // no ID: one stream, which sends none
    };
    // IDs are taken in order from first, wrapping round, and dealt to the streams in turn: 4 IDs
    // from 1 give 1, 2, 3, 0, so stream 0 gets 1 and 3 and stream 1 gets 2 and 0.
    for (const auto& c : cases) {
        EXPECT_EQ(ShareAppIds(c.ids, c.first, c.streams), c.shares)
            << c.ids << " IDs from " << c.first << " in " << c.streams;
    }
}
