/*
 * Tests PageSpool, which keeps a job's answered pages in one entry file per entry number, inside a
 * folder beside the CSV, so an interrupted run can pick up where it was. load returns the pages up
 * to the first damaged one, together with the totals and prices parsed from each stored body. keep
 * cuts the file after a given count of pages, and begin records the slices an entry started from.
 * A spool made with another job key sees none of the entries.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "job/PageSpool.h"

using namespace kobarin;

namespace {

// Writes one hit per price, with code "c" plus the price; the returned count is always written as
// 2.
QByteArray Answer(int total, std::initializer_list<int> prices) {
    QByteArray hits;
    for (int price : prices) {
        hits += (hits.isEmpty() ? "" : ",") + QByteArray(R"({"code":"c)") +
                QByteArray::number(price) + R"(","price":)" + QByteArray::number(price) + "}";
    }
    return R"({"totalResultsAvailable":)" + QByteArray::number(total) +
           R"(,"totalResultsReturned":2,"firstResultsPosition":1,"hits":[)" + hits + "]}";
}

// Only start differs between the pages built here, so each page compares equal only to its own
// copy.
PageSpool::Page Piece(int start, bool usable) {
    PageSpool::Page page;
    page.piece = ResumeSlice{true, 100, 900, start, start - 1, true};
    page.results = 100;
    page.usable = usable;
    return page;
}

}  // namespace

TEST(PageSpool, PagesComeBackWithWhatTheWalkNeedsAndACutFileLosesOnlyItsLastPage) {
    QTemporaryDir dir;
    const PageSpool spool(dir.filePath("out.csv.pages"), "job-a");
    QList<PageSpool::Page> written = {Piece(1, true), Piece(101, false), Piece(201, true)};
    written[2].images = "SWN";
    // The unusable middle page has an empty body, which must still come back as empty.
    const QList<QByteArray> bodies = {Answer(250, {120, 340}), QByteArray(),
                                      Answer(250, {560, 780})};
    for (qsizetype i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(spool.append(7, written[i], bodies.at(i)));
    }
    // This entry was never begun, so its base is empty.
    const PageSpool::Entry read = spool.load(7);
    EXPECT_TRUE(read.base.isEmpty());
    ASSERT_EQ(read.pages.size(), 3);
    for (qsizetype i = 0; i < read.pages.size(); ++i) {
        EXPECT_EQ(read.pages[i].piece, written[i].piece);
        EXPECT_EQ(read.pages[i].usable, written[i].usable);
        EXPECT_EQ(read.pages[i].images, written[i].images);
        EXPECT_EQ(spool.body(7, read.pages[i]).value(), bodies.at(i));
    }
    // The total, row count and prices come from parsing the stored third body.
    EXPECT_EQ(read.pages[2].total, 250);
    EXPECT_EQ(read.pages[2].rowCount, 2);
    EXPECT_EQ(read.pages[2].prices, (std::vector<long long>{560, 780}));
    EXPECT_TRUE(PageSpool(dir.filePath("out.csv.pages"), "job-b").load(7).pages.isEmpty())
        << "another job's pages never count";

    // A kill in the middle of a page, or bytes that do not parse, end what counts.
    const QString path = dir.filePath("out.csv.pages/entry-7");
    ASSERT_TRUE(QFile::copy(path, path + ".whole"));
    const qint64 size = QFile(path).size();
    // Each cut is undone from the .whole copy before the next one is tried.
    for (const qint64 cut : {size - 1, size - 20, read.pages[2].offset - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(QFile(path).resize(cut));
        EXPECT_EQ(spool.load(7).pages.size(), 2);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(path + ".whole", path));
    }

    // Keeping the first page cuts the rest from the file.
    ASSERT_TRUE(spool.keep(7, read, 1));
    EXPECT_EQ(spool.load(7).pages.size(), 1);

    // An entry begun where a record stands keeps that place before its pages.
    const QList<ResumeSlice> base = {ResumeSlice{true, 500, 900, 101, 100, true},
                                     ResumeSlice{true, 901, 2000, 1, 0, false}};
    ASSERT_TRUE(spool.begin(7, base));
    PageSpool::Page next = Piece(101, true);
    ASSERT_TRUE(spool.append(7, next, bodies.at(0)));
    const PageSpool::Entry begun = spool.load(7);
    EXPECT_EQ(begun.base, base);
    ASSERT_EQ(begun.pages.size(), 1);
    EXPECT_EQ(spool.body(7, begun.pages[0]).value(), bodies.at(0));
    ASSERT_TRUE(spool.keep(7, begun, 0));
    EXPECT_EQ(spool.load(7).base, base);
    EXPECT_TRUE(spool.load(7).pages.isEmpty());

    // Starting over takes the folder, and nothing else beside the CSV.
    QFile csv(dir.filePath("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.close();
    QFile::remove(path + ".whole");
    DiscardResumeFiles(dir.filePath("out.csv"));
    EXPECT_FALSE(QDir(dir.filePath("out.csv.pages")).exists());
    EXPECT_TRUE(QFile::exists(dir.filePath("out.csv")));
}

// A large all-hits entry can be left with hundreds of price slices: where its pages begin is
// read back however long that line is.
TEST(PageSpool, AnEntryBegunWithHundredsOfSlicesLeftKeepsItsPlaceAndItsPages) {
    QTemporaryDir dir;
    const PageSpool spool(dir.filePath("out.csv.pages"), "job-a");
    QList<ResumeSlice> base;
    // Builds 400 slices of 1000 prices each, all far above zero, so each slice's numbers are long.
    for (qint64 low = 0; low < 400 * 1000; low += 1000) {
        base.append(ResumeSlice{true, low + 10000000, low + 10000999, 1, 0, false});
    }
    ASSERT_TRUE(spool.begin(3, base));
    // Makes sure the base alone pushes the file past 4096 bytes before any page is appended after
    // it.
    ASSERT_GT(QFile(dir.filePath("out.csv.pages/entry-3")).size(), 4096);
    PageSpool::Page next = Piece(1, true);
    ASSERT_TRUE(spool.append(3, next, Answer(250, {120, 340})));
    const PageSpool::Entry loaded = spool.load(3);
    EXPECT_EQ(loaded.base, base);
    EXPECT_EQ(loaded.pages.size(), 1);
}
