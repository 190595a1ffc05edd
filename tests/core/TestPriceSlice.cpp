/*
 * Tests the price slicing that breaks a search larger than a cap into price ranges. It covers
 * mapping a sort list index to a SortOrder and SplitSlice, which cuts a slice into parts at prices
 * sampled from one page. It also covers RestOfSortedSlice, which continues a price-sorted slice
 * from the prices on its last page. Each set of cases is a table checked in a loop, with each
 * failure message naming its case.
 */
#include <gtest/gtest.h>

#include "search/PriceSlice.h"

using namespace kobarin;

namespace kobarin {
// Google Test finds this through the namespace and uses it to print a range as "[low, high]" in
// failure messages.
void PrintTo(const PriceRange& range, std::ostream* os) {
    *os << "[" << range.low << ", " << range.high << "]";
}
}  // namespace kobarin

TEST(PriceSlice, TheSortListsIndexesNameTheirOrders) {
    EXPECT_EQ(SortOrderAt(0), SortOrder::Relevance);
    EXPECT_EQ(SortOrderAt(1), SortOrder::PriceLowFirst);
    EXPECT_EQ(SortOrderAt(2), SortOrder::PriceHighFirst);
    EXPECT_EQ(SortOrderAt(3), SortOrder::Reviews);
    EXPECT_EQ(SortOrderAt(-1), SortOrder::Relevance);  // no selection: the service's order
    EXPECT_TRUE(SortsByPrice(SortOrder::PriceLowFirst));
    EXPECT_TRUE(SortsByPrice(SortOrder::PriceHighFirst));
    EXPECT_FALSE(SortsByPrice(SortOrder::Reviews));
}

// With 800 passed as the last argument, 1500 hits give two parts and 3000 give four, matching
// parts of at most 800 hits. The 100000 case is held to three parts by its nine prices.
TEST(PriceSlice, ASampledSliceIsCutAtItsQuantilesIntoAsManyPartsAsItsTotalNeeds) {
    using Prices = std::vector<long long>;
    using Parts = std::vector<PriceRange>;
    struct Case {
        const char* what;
        Prices page;
        PriceRange slice;
        long long total;
        SliceSplit expected;
    };
    const Case cases[] = {
        {"two parts: the page's median price halves the hits",
         Prices{500, 100, 900, 300, 700},
         {0, 1000},
         1500,
         SliceParts{Parts{{0, 500}, {501, 1000}}}},
        {"prices outside the slice and missing ones are ignored",
         Prices{-1, 20, 5000, 40, 30},
         {10, 100},
         1500,
         SliceParts{Parts{{10, 30}, {31, 100}}}},
        {"3,000 hits: four parts of three sampled prices each",
         Prices{1200, 100, 1100, 200, 1000, 300, 900, 400, 800, 500, 700, 600},
         {0, 2000},
         3000,
         SliceParts{Parts{{0, 300}, {301, 600}, {601, 900}, {901, 2000}}}},
        {"no more parts than the sample can place: three of three prices",
         Prices{100, 200, 300, 400, 500, 600, 700, 800, 900},
         {0, 1000},
         100000,
         SliceParts{Parts{{0, 300}, {301, 600}, {601, 1000}}}},
        {"a cut within a run of one price goes to the nearer end of the run",
         Prices{100, 200, 300, 300, 300, 400},
         {0, 1000},
         1500,
         SliceParts{Parts{{0, 200}, {201, 1000}}}},
        {"a sample of one price that does not fill a part: the midpoint",
         Prices{300, 300},
         {0, 1000},
         1500,
         SliceParts{Parts{{0, 500}, {501, 1000}}}},
        {"a price that fills a part by itself is cut out alone",
         Prices{100, 200, 500, 500, 500, 500, 500, 500, 800, 900},
         {0, 1000},
         3000,
         SliceParts{Parts{{0, 499}, {500, 500}, {501, 1000}}}},
        {"... also at the slice's edge",
         Prices{100, 100, 100},
         {0, 100},
         1500,
         SliceParts{Parts{{0, 99}, {100, 100}}}},
        {"fewer than two prices: the midpoint",
         Prices{700, -1},
         {0, 1000},
         1500,
         SliceParts{Parts{{0, 500}, {501, 1000}}}},
        {"a slice of one price cannot be cut whatever the page",
         Prices{300, 200, 100},
         {250, 250},
         1500,
         OnePriceOverCap{{250, 250}}},
    };
    // Traced: the first page sorts to 100, 300, 500, 700, 900, so the median 500 ends the low
    // part. In the run case, the middle cut falls among the three 300s and moves down to 200, the
    // nearer end. Six 500s out of ten sampled prices fill a part by themselves, so [500, 500]
    // stands alone between the parts below and above it.
    for (const Case& c : cases) {
        EXPECT_EQ(SplitSlice(c.page, c.slice, c.total, 800), c.expected) << c.what;
    }
}

TEST(PriceSlice, ASliceSortedByPriceGoesOnFromItsLastPrice) {
    using Prices = std::vector<long long>;
    using Ranges = std::vector<PriceRange>;
    struct Case {
        const char* what;
        Prices lastPage;
        PriceRange slice;
        SortOrder sort;
        SortedRest expected;
    };
    const Case cases[] = {
        {"low first: from the last price on, whose rows come again",
         Prices{400, 450, 500, 500},
         {0, 1000},
         SortOrder::PriceLowFirst,
         SortedRest{Ranges{{500, 1000}}, 2}},
        {"high first: down to the last price",
         Prices{600, 580, 500, 500, 500},
         {0, 1000},
         SortOrder::PriceHighFirst,
         SortedRest{Ranges{{0, 500}}, 2}},
        {"prices outside the slice and missing ones are passed over",
         Prices{-1, 200, 300, 5000},
         {100, 1000},
         SortOrder::PriceLowFirst,
         SortedRest{Ranges{{300, 1000}}, 2}},
        {"a page of one price: that price alone, then those above it",
         Prices{700, 700, -1},
         {100, 1000},
         SortOrder::PriceLowFirst,
         SortedRest{Ranges{{700, 700}, {701, 1000}}, 0}},
        {"... or below it, high first",
         Prices{700, 700},
         {100, 1000},
         SortOrder::PriceHighFirst,
         SortedRest{Ranges{{700, 700}, {100, 699}}, 0}},
        {"a page at the floor: the floor alone, then the others",
         Prices{100, 100},
         {100, 1000},
         SortOrder::PriceLowFirst,
         SortedRest{Ranges{{100, 100}, {101, 1000}}, 0}},
        {"a page at the far end: nothing beyond it",
         Prices{1000, 1000},
         {0, 1000},
         SortOrder::PriceLowFirst,
         SortedRest{Ranges{{1000, 1000}}, 0}},
        {"no price of the slice: both halves again, in the order of the sort",
         Prices{-1, -1},
         {0, 9},
         SortOrder::PriceHighFirst,
         SortedRest{Ranges{{5, 9}, {0, 4}}, 2}},
    };
    // In the low-first case the last page ends on 500, so the rest is 500 to 1000 and the 500 rows
    // are fetched again. A page of one price splits off that price alone before the rest. With no
    // price inside 0 to 9, the slice halves at 4 into 0–4 and 5–9, with the upper half first for
    // high first. The second member is 2 in every case that continues from a price or halves, and
    // 0 where one price is split out.
    for (const Case& c : cases) {
        EXPECT_EQ(RestOfSortedSlice(c.lastPage, c.slice, c.sort), c.expected) << c.what;
    }
}
