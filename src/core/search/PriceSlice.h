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

// Prices from low to high, both included.
struct PriceRange final {
    qint64 low = 0;
    qint64 high = 0;

    bool operator==(const PriceRange&) const = default;
};

// A slice with too many hits cut in two: lower.high + 1 == upper.low.
struct SliceHalves final {
    PriceRange lower;
    PriceRange upper;

    bool operator==(const SliceHalves&) const = default;
};

// A slice that cannot be cut: a single price holds more hits than the service pages through.
struct OnePriceOverCap final {
    PriceRange range;

    bool operator==(const OnePriceOverCap&) const = default;
};

using SliceSplit = std::variant<SliceHalves, OnePriceOverCap>;

// Where to cut a slice that holds too many hits, given the prices of its first page
// (-1: a hit without a price) and the order they came in.
SliceSplit SplitSlice(const std::vector<long long>& pagePrices, PriceRange slice, SortOrder sort);

}  // namespace kobarin
