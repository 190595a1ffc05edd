#include <gtest/gtest.h>

#include "search/PriceSlice.h"

using namespace kobarin;

TEST(PriceSlice, TheSortListsIndexesNameTheirOrders) {
    EXPECT_EQ(SortOrderAt(0), SortOrder::Relevance);
    EXPECT_EQ(SortOrderAt(1), SortOrder::PriceLowFirst);
    EXPECT_EQ(SortOrderAt(2), SortOrder::PriceHighFirst);
    EXPECT_EQ(SortOrderAt(3), SortOrder::Reviews);
    EXPECT_EQ(SortOrderAt(-1), SortOrder::Relevance);  // no selection: the service's order
}

TEST(PriceSlice, EverySliceIsCutWhereItsHitsOrPricesHalve) {
    using Prices = std::vector<long long>;
    struct Case {
        const char* what;
        Prices page;
        PriceRange slice;
        SortOrder sort;
        SliceSplit expected;
    };
    const Case cases[] = {
        {"relevance: the page's median price halves the hits",
         Prices{500, 100, 900, 300, 700},
         {0, 1000},
         SortOrder::Relevance,
         SliceHalves{{0, 500}, {501, 1000}}},
        {"reviews sort like relevance; prices outside the slice and missing ones are ignored",
         Prices{-1, 20, 5000, 40, 30},
         {10, 100},
         SortOrder::Reviews,
         SliceHalves{{10, 30}, {31, 100}}},
        {"a median at the top still leaves the upper half a price",
         Prices{100, 100, 100},
         {0, 100},
         SortOrder::Relevance,
         SliceHalves{{0, 99}, {100, 100}}},
        {"fewer than two prices: the midpoint",
         Prices{700},
         {0, 1000},
         SortOrder::Relevance,
         SliceHalves{{0, 500}, {501, 1000}}},
        {"no price at all, sorted by price: the midpoint",
         Prices{-1, -1},
         {0, 9},
         SortOrder::PriceLowFirst,
         SliceHalves{{0, 4}, {5, 9}}},
        {"low first: the first price is the slice's floor, then halved by price",
         Prices{400, 400, 450},
         {0, 1000},
         SortOrder::PriceLowFirst,
         SliceHalves{{400, 700}, {701, 1000}}},
        {"high first: the first price is the slice's ceiling, then halved by price",
         Prices{600, 580, 500},
         {0, 1000},
         SortOrder::PriceHighFirst,
         SliceHalves{{0, 300}, {301, 600}}},
        {"low first reaching the ceiling: one price over the cap",
         Prices{1000, 1000},
         {0, 1000},
         SortOrder::PriceLowFirst,
         OnePriceOverCap{{1000, 1000}}},
        {"high first reaching the floor: one price over the cap",
         Prices{0, 0},
         {0, 1000},
         SortOrder::PriceHighFirst,
         OnePriceOverCap{{0, 0}}},
        {"a slice of one price cannot be cut whatever the page",
         Prices{300, 200, 100},
         {250, 250},
         SortOrder::Relevance,
         OnePriceOverCap{{250, 250}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitSlice(c.page, c.slice, c.sort), c.expected) << c.what;
    }
}
