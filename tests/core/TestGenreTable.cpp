/*
 * Pins the built-in genre table to fixed expectations: its row counts per level, its 22 top rows
 * with their indexes and subtree sizes, named rows at known indexes, the form of every row, and
 * the entries resolveSelection builds. GenreRow(i) gives row i as "level:id:name" text, and
 * BuiltInGenreCatalog holds the parsed tree of the same table. The tests compare the two, so a row
 * moved in the table shows up both in its text and in its index. The indexes pinned here, such as
 * 1, 20, 38, 51, 516 and 517, are the ones the checks tests use.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <map>

#include "genres/Uniresrc.h"
#include "text/Codepage.h"

using namespace kobarin;

TEST(GenreTable, HasTheMarketplacesShape) {
    const GenreCatalog& catalog = BuiltInGenreCatalog();
    // 22 + 330 + 3473 gives 3825 rows, so the last index is 3824.
    ASSERT_EQ(catalog.size(), kGenreTableRows);
    std::map<int, int> byLevel;
    for (int i = 0; i < catalog.size(); ++i) {
        ++byLevel[catalog.node(i).level];
    }
    // The table holds only three levels, with no row deeper than level 2.
    EXPECT_EQ(byLevel, (std::map<int, int>{{0, 22}, {1, 330}, {2, 3473}}));

    struct Top {
        int index;
        const char* row;
        int seconds, thirds;
    };
    // Each entry gives a top's index, its exact row, its number of children and its number of
    // grandchildren. Because rows are in pre-order, the next top's index is index + 1 + seconds +
    // thirds. For example, 0 + 1 + 3 + 47 = 51, and 51 + 1 + 20 + 446 = 518. The IDs are not in
    // ascending order, so the row order itself is what is pinned.
    const Top tops[] = {
        {0, "0:13457:ファッション", 3, 47},
        {51, "0:2498:食品", 20, 446},
        {518, "0:2513:アウトドア、釣り、旅行用品", 7, 63},
        {589, "0:2500:ダイエット、健康", 25, 271},
        {886, "0:2501:コスメ、美容、ヘアケア", 17, 139},
        {1043, "0:2502:スマホ、タブレット、パソコン", 15, 143},
        {1202, "0:2504:テレビ、オーディオ、カメラ", 4, 39},
        {1246, "0:2505:家電", 11, 127},
        {1385, "0:2506:家具、インテリア", 26, 220},
        {1632, "0:2507:花、ガーデニング", 21, 84},
        {1738, "0:2508:キッチン、日用品、文具", 17, 168},
        {1924, "0:2503:DIY、工具", 7, 73},
        {2005, "0:2509:ペット用品、生き物", 11, 135},
        {2152, "0:2510:楽器、手芸、コレクション", 9, 98},
        {2260, "0:2511:ゲーム、おもちゃ", 20, 117},
        {2398, "0:2497:ベビー、キッズ、マタニティ", 26, 248},
        {2673, "0:2512:スポーツ", 29, 281},
        {2984, "0:2514:車、バイク、自転車", 3, 61},
        {3049, "0:2516:CD、音楽ソフト、チケット", 15, 109},
        {3174, "0:2517:DVD、映像ソフト", 12, 161},
        {3348, "0:10002:本、雑誌、コミック", 23, 377},
        {3749, "0:47727:レンタル、各種サービス", 9, 66},
    };
    ASSERT_EQ(catalog.children(-1).size(), 22u);
    for (std::size_t t = 0; t < std::size(tops); ++t) {
        const Top& top = tops[t];
        EXPECT_EQ(GenreRow(top.index), QString::fromUtf8(top.row));
        // children(-1) lists the tops in row order, so position t matches the t-th entry above.
        EXPECT_EQ(catalog.children(-1)[t], top.index);
        EXPECT_EQ(static_cast<int>(catalog.children(top.index).size()), top.seconds) << top.row;
        // Summing the children of each second-level row counts every level-2 row under this top.
        int thirds = 0;
        for (int second : catalog.children(top.index)) {
            thirds += static_cast<int>(catalog.children(second).size());
        }
        EXPECT_EQ(thirds, top.thirds) << top.row;
    }
}

TEST(GenreTable, QuotedRowsStandAtTheirIndexes) {
    // Names repeat, such as R&B twice and その他サービス at two levels, so rows are pinned by index
    // rather than by name.
    const std::pair<int, const char*> rows[] = {
        {1, "1:2494:レディースファッション"},
        {2, "2:37019:コート"},
        {516, "1:41952:非常用食品"},
        {1099, "2:3:その他"},
        {2265, "2:16539:Wii U"},
        {3060, "2:5314:R&B"},
        {3076, "2:5332:R&B"},
        {3824, "2:48837:その他サービス"},
    };
    for (const auto& [index, row] : rows) {
        EXPECT_EQ(GenreRow(index), QString::fromUtf8(row));
    }
    const GenreCatalog& c = BuiltInGenreCatalog();
    // The two R&B rows sit under different parents, 邦楽 and 洋楽. Row 3824 sits under a second-level
    // row of the same name, whose parent is top 3749.
    EXPECT_EQ(GenreRow(c.node(3060).parent), QStringLiteral("1:721:邦楽"));
    EXPECT_EQ(GenreRow(c.node(3076).parent), QStringLiteral("1:739:洋楽"));
    EXPECT_EQ(GenreRow(c.node(3824).parent), QStringLiteral("1:47905:その他サービス"));
    EXPECT_EQ(c.node(c.node(3824).parent).parent, 3749);

    // Each tuple gives a node, its first child and its child count. The children run without gaps
    // from first to first + count - 1, so none of them has rows beneath it. This also fixes the
    // next sibling: 1 + 1 + 18 = 20, 20 + 1 + 17 = 38 and 38 + 1 + 12 = 51.
    const std::tuple<int, int, int> families[] = {{1, 2, 18}, {20, 21, 17}, {38, 39, 12}};
    for (const auto& [node, first, count] : families) {
        ASSERT_EQ(static_cast<int>(c.children(node).size()), count) << node;
        EXPECT_EQ(c.children(node).front(), first);
        EXPECT_EQ(c.children(node).back(), first + count - 1);
    }
    // These are the two second-level leaves directly under 食品 that the checks tests rely on.
    for (int node : {516, 517}) {
        EXPECT_EQ(c.node(node).level, 1);
        EXPECT_EQ(c.node(node).parent, 51);
        EXPECT_FALSE(c.hasChildren(node));
    }
}

TEST(GenreTable, RowsAreWellFormed) {
    const GenreCatalog& c = BuiltInGenreCatalog();
    QSet<int> ids;
    // These tallies are checked only after the loop, against the counts below.
    int minId = INT_MAX, maxId = 0, childlessSeconds = 0, others = 0, rnb = 0;
    int previousDepth = -1;
    for (int i = 0; i < kGenreTableRows; ++i) {
        const QString row = GenreRow(i);
        const QStringList fields = row.split(u':');
        ASSERT_EQ(fields.size(), 3) << i;  // so no name holds ":"
        const int depth = fields[0].toInt();
        EXPECT_LE(depth, previousDepth + 1) << i;  // pre-order
        previousDepth = depth;
        bool ok = false;
        const int id = fields[1].toInt(&ok);
        // The ID must parse as a whole number with no leading zero, the same rule CheckGenreRows
        // applies to a file beside the settings.
        ASSERT_TRUE(ok && !fields[1].startsWith(u'0')) << i;
        ids.insert(id);
        minId = std::min(minId, id);
        maxId = std::max(maxId, id);
        EXPECT_FALSE(fields[2].isEmpty());
        // Each name's length as Codepage measures it in CP932 must stay at most 42.
        EXPECT_LE(Codepage::Cp932Length(fields[2]), 42) << i;
        EXPECT_FALSE(Codepage::ToCp932(fields[2]).contains('?')) << i;  // all of it is CP932
        childlessSeconds += depth == 1 && !c.hasChildren(i);
        others += fields[2] == QStringLiteral("その他");
        rnb += fields[2] == QStringLiteral("R&B");
    }
    // The set is as large as the table, so no two rows share an ID.
    EXPECT_EQ(ids.size(), kGenreTableRows);
    EXPECT_EQ(minId, 3);
    EXPECT_EQ(maxId, 50792);
    // 49 second-level rows have no children. Under 食品 these are 516 and 517.
    EXPECT_EQ(childlessSeconds, 49);
    EXPECT_GT(others, 20);
    EXPECT_EQ(rnb, 2);
}

// Rows that carry the marketplace's real IDs where its lists could be placed.
TEST(GenreTable, PlacedRowsCarryRealIds) {
    const std::pair<int, const char*> rows[] = {
        {20, "1:2495:メンズファッション"}, {38, "1:2496:腕時計、アクセサリー"},
        {52, "1:2499:ドリンク、水、お酒"}, {517, "1:1448:その他食品"},
        {2985, "1:41234:自動車"},          {2262, "2:48838:Nintendo Switch"},
    };
    for (const auto& [index, row] : rows) {
        EXPECT_EQ(GenreRow(index), QString::fromUtf8(row));
    }
}

TEST(GenreTable, AJobsEntriesCarryTheGenreIdAndItsPath) {
    // The trailing comma adds no entry. Each entry carries the row's ID and the names from its top
    // down to the row. The third entry goes through 邦楽, the parent of row 3060.
    const QList<GenreEntry> entries = BuiltInGenreCatalog().resolveSelection("516,2,3060,");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].genreId, QStringLiteral("41952"));
    EXPECT_EQ(entries[0].path, QStringLiteral("食品 > 非常用食品"));
    EXPECT_EQ(entries[1].genreId, QStringLiteral("37019"));
    EXPECT_EQ(entries[1].path, QStringLiteral("ファッション > レディースファッション > コート"));
    EXPECT_EQ(entries[2].path, QStringLiteral("CD、音楽ソフト、チケット > 邦楽 > R&B"));
}
