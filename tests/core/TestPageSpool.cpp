#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "job/PageSpool.h"

using namespace kobarin;

namespace {

QByteArray Answer(int total, std::initializer_list<int> prices) {
    QByteArray hits;
    for (int price : prices) {
        hits += (hits.isEmpty() ? "" : ",") + QByteArray(R"({"code":"c)") +
                QByteArray::number(price) + R"(","price":)" + QByteArray::number(price) + "}";
    }
    return R"({"totalResultsAvailable":)" + QByteArray::number(total) +
           R"(,"totalResultsReturned":2,"firstResultsPosition":1,"hits":[)" + hits + "]}";
}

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
    const PageSpool spool(dir.filePath("out.csv.pages"));
    QList<PageSpool::Page> written = {Piece(1, true), Piece(101, false), Piece(201, true)};
    const QList<QByteArray> bodies = {Answer(250, {120, 340}), QByteArray(),
                                      Answer(250, {560, 780})};
    for (qsizetype i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(spool.append(7, written[i], bodies.at(i)));
    }
    const QList<PageSpool::Page> read = spool.load(7);
    ASSERT_EQ(read.size(), 3);
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].piece, written[i].piece);
        EXPECT_EQ(read[i].usable, written[i].usable);
        EXPECT_EQ(spool.body(7, read[i]).value(), bodies.at(i));
    }
    EXPECT_EQ(read[2].total, 250);
    EXPECT_EQ(read[2].rowCount, 2);
    EXPECT_EQ(read[2].prices, (std::vector<long long>{560, 780}));

    // A kill in the middle of a page, or bytes that do not parse, end what counts.
    const QString path = dir.filePath("out.csv.pages/entry-7");
    QFile file(path);
    const qint64 size = file.size();
    for (const qint64 cut : {size - 1, size - 20, read[2].offset - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(QFile::copy(path, path + ".whole") || QFile::exists(path + ".whole"));
        ASSERT_TRUE(file.resize(cut));
        EXPECT_EQ(spool.load(7).size(), 2);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(path + ".whole", path));
    }

    // Only the pages kept stay, and they read back whole from their new places.
    QList<PageSpool::Page> kept = read.mid(1);
    ASSERT_TRUE(spool.keepOnly(7, kept));
    const QList<PageSpool::Page> again = spool.load(7);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1].piece, written[2].piece);
    EXPECT_EQ(spool.body(7, again[1]).value(), bodies.at(2));

    // Starting over takes the folder, and nothing else beside the CSV.
    QFile csv(dir.filePath("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.close();
    DiscardResumeFiles(dir.filePath("out.csv"));
    EXPECT_FALSE(QDir(dir.filePath("out.csv.pages")).exists());
    EXPECT_TRUE(QFile::exists(dir.filePath("out.csv")));
}
