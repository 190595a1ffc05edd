#include "search/PriceSlice.h"

#include <algorithm>

namespace kobarin {

SortOrder SortOrderAt(int index) {
    switch (index) {
        case 1:
            return SortOrder::PriceLowFirst;
        case 2:
            return SortOrder::PriceHighFirst;
        case 3:
            return SortOrder::Reviews;
        default:
            return SortOrder::Relevance;
    }
}

// Sorted by relevance or reviews, the page is a sample of the slice, and its median price
// halves the hits, not the prices. Sorted by price, its first price bounds the slice instead,
// which is then halved by price.
SliceSplit SplitSlice(const std::vector<long long>& pagePrices, PriceRange slice, SortOrder sort) {
    std::vector<long long> seen;
    for (long long price : pagePrices) {
        if (price >= slice.low && price <= slice.high) {
            seen.push_back(price);
        }
    }
    PriceRange range = slice;
    if (!seen.empty() && sort == SortOrder::PriceLowFirst) {
        range.low = std::max<qint64>(range.low, seen.front());
    } else if (!seen.empty() && sort == SortOrder::PriceHighFirst) {
        range.high = std::min<qint64>(range.high, seen.front());
    } else if (seen.size() >= 2 && range.low < range.high) {
        std::nth_element(seen.begin(), seen.begin() + static_cast<long>(seen.size() / 2),
                         seen.end());
        const qint64 median = std::clamp<qint64>(seen[seen.size() / 2], range.low, range.high - 1);
        return SliceHalves{PriceRange{range.low, median}, PriceRange{median + 1, range.high}};
    }
    if (range.low >= range.high) {
        return OnePriceOverCap{range};
    }
    const qint64 middle = range.low + (range.high - range.low) / 2;
    return SliceHalves{PriceRange{range.low, middle}, PriceRange{middle + 1, range.high}};
}

}  // namespace kobarin
