/*
 * Tests GenreChecks over the built-in catalog. ApplyCheck spreads a tick down to a node's
 * descendants and up to ancestors whose children are all checked. CollectSelectedGenres lists the
 * checked leaf indexes, each followed by a comma. SyncMasterCheck reports whether every top node
 * is checked. CountChecked shows how far a single change spread across the whole catalog.
 */
#include <gtest/gtest.h>

#include "genres/GenreChecks.h"
#include "genres/Uniresrc.h"

using namespace kobarin;

namespace {

// Each true from GetNodeChecked adds one to the count.
int CountChecked(const GenreChecks& checks) {
    int n = 0;
    for (int i = 0; i < checks.catalog().size(); ++i) {
        n += checks.GetNodeChecked(i);
    }
    return n;
}

}  // namespace

TEST(GenreChecks, ABranchCollectsItsLeavesOnly) {
    GenreChecks checks(BuiltInGenreCatalog());
    checks.ApplyCheck(0, true);
    EXPECT_EQ(CountChecked(checks), 51);  // nodes 0 to 50
    // Only leaves are listed. Nodes 0, 1, 20 and 38 are left out because they have children.
    // Passing true gives an empty string for this same selection.
    EXPECT_EQ(checks.CollectSelectedGenres(false),
              QStringLiteral("2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,21,22,23,24,25,26,27,"
                             "28,29,30,31,32,33,34,35,36,37,39,40,41,42,43,44,45,46,47,48,49,50,"));
    EXPECT_EQ(checks.CollectSelectedGenres(true), QString());

    GenreChecks single(BuiltInGenreCatalog());
    // Node 516 is a childless second-level row, so it lists only itself. Parent 51 stays unchecked
    // because its other children are not checked.
    single.ApplyCheck(516, true);
    EXPECT_EQ(single.CollectSelectedGenres(false), QStringLiteral("516,"));
    EXPECT_FALSE(single.GetNodeChecked(51));

    GenreChecks food(BuiltInGenreCatalog());
    food.ApplyCheck(51, true);
    const QStringList entries = food.CollectSelectedGenres(false).split(u',', Qt::SkipEmptyParts);
    // 448 is the 446 third-level rows under 食品 plus 516 and 517, its two childless second-level
    // rows.
    EXPECT_EQ(entries.size(), 448);
    EXPECT_TRUE(entries.contains("516") && entries.contains("517"));
}

TEST(GenreChecks, UncheckingALeafUnchecksItsAncestorsAndTheMaster) {
    GenreChecks checks(BuiltInGenreCatalog());
    checks.SetAll(true);
    EXPECT_TRUE(checks.SyncMasterCheck(true));
    // Unchecking leaf 5 clears its parent 1 and top 0. Siblings 4 and 6 and the other branch 20
    // keep their ticks, and the master turns false.
    checks.ApplyCheck(5, false);
    EXPECT_FALSE(checks.GetNodeChecked(5));
    EXPECT_TRUE(checks.GetNodeChecked(4));
    EXPECT_TRUE(checks.GetNodeChecked(6));
    EXPECT_FALSE(checks.GetNodeChecked(1));
    EXPECT_FALSE(checks.GetNodeChecked(0));
    EXPECT_TRUE(checks.GetNodeChecked(20));
    EXPECT_FALSE(checks.SyncMasterCheck(true));
}

TEST(GenreChecks, CompletingTheLastLeafChecksParentAndThenTop) {
    GenreChecks checks(BuiltInGenreCatalog());
    checks.ApplyCheck(20, true);
    checks.ApplyCheck(38, true);
    // Leaves 2 to 19 are all 18 children of node 1. With 20 and 38 already checked, leaf 19
    // completes node 1, and that completes top 0, whose children are 1, 20 and 38.
    for (int leaf = 2; leaf <= 18; ++leaf) {
        checks.ApplyCheck(leaf, true);
    }
    EXPECT_FALSE(checks.GetNodeChecked(1));
    checks.ApplyCheck(19, true);
    EXPECT_TRUE(checks.GetNodeChecked(1));
    EXPECT_TRUE(checks.GetNodeChecked(0));
}

TEST(GenreChecks, MasterFollowsTheTopNodesCheckedByHand) {
    const GenreCatalog& catalog = BuiltInGenreCatalog();
    GenreChecks checks(catalog);
    const auto& tops = catalog.children(-1);
    // The master stays false while any top is unchecked. Once the last top is checked, every row
    // in the table counts as checked.
    for (std::size_t t = 0; t + 1 < tops.size(); ++t) {
        checks.ApplyCheck(tops[t], true);
        EXPECT_FALSE(checks.SyncMasterCheck(false));
    }
    checks.ApplyCheck(tops.back(), true);
    EXPECT_TRUE(checks.SyncMasterCheck(false));
    EXPECT_EQ(CountChecked(checks), kGenreTableRows);

    // A catalog with no rows reports no master check and an empty selection.
    const GenreCatalog none;
    GenreChecks empty(none);
    EXPECT_FALSE(empty.SyncMasterCheck(false));
    EXPECT_EQ(empty.CollectSelectedGenres(false), QString());
}
