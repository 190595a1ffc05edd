#pragma once

#include <QtGlobal>
#include <variant>
#include <vector>

namespace kobarin {

// The sort orders of the conditions' sort list, in its order.
enum class SortOrder {
    Relevance,
    PriceLowFirst,
    PriceHighFirst,
    Reviews,
};

// The sort order at an index of the list; no selection sorts as the service's default.
SortOrder SortOrderAt(int index);

bool SortsByPrice(SortOrder sort);

// Prices from low to high, both included.
struct PriceRange final {
    qint64 low = 0;
    qint64 high = 0;

    bool operator==(const PriceRange&) const = default;
};

// A slice with too many hits cut into parts, from low to high: the first starts at the slice's
// low, each next one a price above where the one before it ends, the last ends at its high.
struct SliceParts final {
    std::vector<PriceRange> parts;

    bool operator==(const SliceParts&) const = default;
};

// A slice that cannot be cut: a single price holds more hits than the service pages through.
struct OnePriceOverCap final {
    PriceRange range;

    bool operator==(const OnePriceOverCap&) const = default;
};

using SliceSplit = std::variant<SliceParts, OnePriceOverCap>;

// Where to cut a slice of `total` hits, given the prices of its first page (-1: a hit without a
// price) in an order that has nothing to do with price, so a sample of the slice: into parts of
// about `partHits` hits each at the sample's quantiles, as many as the sample can place, and a
// price that fills a part by itself in a part of its own.
SliceSplit SplitSlice(const std::vector<long long>& pagePrices, PriceRange slice, long long total,
                      int partHits);

// What is left of a slice sorted by price once its pages up to the cap are read.
struct SortedRest final {
    std::vector<PriceRange> ranges;  // to fetch next, in the order of the sort
    int rowsBefore = 0;              // rows of the last page, from the first, not fetched again

    bool operator==(const SortedRest&) const = default;
};

// Every hit priced before the last page's last price has been read; the rest starts at that
// price, whose hits come again whole. When the page holds that price alone, the price is
// fetched alone; when it shows no price of the slice, the slice is fetched again in halves.
SortedRest RestOfSortedSlice(const std::vector<long long>& lastPagePrices, PriceRange slice,
                             SortOrder sort);

}  // namespace kobarin
