/*
 * Tests how GenreCatalog reads "level:id:name" rows. FromRows gives each row a level, a parent
 * index and an ID, and displayPath joins the ancestors' names with " > ". resolveSelection turns a
 * comma-separated list of row indexes into entries, and isRequestable decides which rows can be
 * asked for. All three tests share the eight rows from SmallCatalog.
 */
#include <gtest/gtest.h>

#include "genres/GenreCatalog.h"

using namespace kobarin;

namespace {

// The rows are in pre-order, and each trailing comment gives the row's index as the tests use it.
// A level-2 row hangs under the nearest level-1 row above it, so row 7 belongs to row 6.
GenreCatalog SmallCatalog() {
    return GenreCatalog::FromRows({
        "0:13457:ファッション",           // 0
        "1:2494:レディースファッション",  // 1
        "2:37019:コート",                 // 2
        "2:37052:ジャケット",             // 3
        "0:2498:食品",                    // 4
        "1:41952:非常用食品",             // 5
        "1:4744:野菜",                    // 6
        "2:1357:その他",                  // 7
    });
}

}  // namespace

TEST(GenreCatalog, BuildsLevelsParentsAndPaths) {
    const GenreCatalog catalog = SmallCatalog();
    ASSERT_EQ(catalog.size(), 8);
    EXPECT_EQ(catalog.node(2).level, 2);
    EXPECT_EQ(catalog.node(2).parent, 1);
    EXPECT_EQ(catalog.node(5).parent, 4);
    EXPECT_EQ(catalog.node(0).id, QStringLiteral("13457"));
    EXPECT_EQ(catalog.displayPath(2),
              QStringLiteral("ファッション > レディースファッション > コート"));
    EXPECT_EQ(catalog.displayPath(5), QStringLiteral("食品 > 非常用食品"));
    EXPECT_EQ(catalog.displayPath(4), QStringLiteral("食品"));
    EXPECT_TRUE(catalog.hasChildren(1));
    EXPECT_FALSE(catalog.hasChildren(5));
    EXPECT_FALSE(catalog.hasChildren(7));
}

// The list mixes a non-number, a negative index, an index past the eight rows and a trailing
// comma. Five entries come back, so the empty piece after the last comma gives no entry. Each
// unusable piece stays in its place as a skipped entry.
TEST(GenreCatalog, SelectionKeepsEveryEntryAndMarksTheUnusableOnesSkipped) {
    const QList<GenreEntry> entries =
        SmallCatalog().resolveSelection(QStringLiteral("5,x,2,-1,99,"));
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].genreId, QStringLiteral("41952"));
    EXPECT_EQ(entries[0].path, QStringLiteral("食品 > 非常用食品"));
    EXPECT_TRUE(entries[1].isSkipped());
    EXPECT_EQ(entries[2].genreId, QStringLiteral("37019"));
    EXPECT_TRUE(entries[3].isSkipped());
    EXPECT_TRUE(entries[4].isSkipped());
}

TEST(GenreCatalog, SubGenresAndGenresWithoutSubGenresAreRequestable) {
    const GenreCatalog catalog = SmallCatalog();
    // Level-2 rows 2, 3 and 7 are requestable, and so is row 5, a level-1 row with no children.
    // Tops 0 and 4 and the branches 1 and 6 are not requestable.
    const bool expected[] = {false, false, true, true, false, true, false, true};
    for (int i = 0; i < catalog.size(); ++i) {
        EXPECT_EQ(catalog.isRequestable(i), expected[i]) << catalog.displayPath(i).toStdString();
    }
}
