#include "search/PriceSlice.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kobarin {

namespace {

// A part the sample places needs a few of its prices to be placed at all well, and a price
// needs to come up a few times before it is taken for one that holds many hits.
constexpr long long kSamplePerPart = 3;

std::vector<PriceRange> Halves(PriceRange slice) {
    const qint64 middle = slice.low + (slice.high - slice.low) / 2;
    return {PriceRange{slice.low, middle}, PriceRange{middle + 1, slice.high}};
}

}  // namespace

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

bool SortsByPrice(SortOrder sort) {
    return sort == SortOrder::PriceLowFirst || sort == SortOrder::PriceHighFirst;
}

// The page's share of hits below a price estimates the slice's, to about ±sqrt(share / page
// size): parts planned well below the cap rarely overflow, and one that does is cut again by
// its own first page. Cuts fall where the sample's prices change; a price holding a part's
// worth of the sample is cut out alone, so that it is paged (or found over the cap) at once.
SliceSplit SplitSlice(const std::vector<long long>& pagePrices, PriceRange slice, long long total,
                      int partHits) {
    if (slice.low >= slice.high) {
        return OnePriceOverCap{slice};
    }
    std::vector<long long> seen;
    for (long long price : pagePrices) {
        if (price >= slice.low && price <= slice.high) {
            seen.push_back(price);
        }
    }
    if (seen.size() < 2) {
        return SliceParts{Halves(slice)};
    }
    std::sort(seen.begin(), seen.end());
    const long long n = static_cast<long long>(seen.size());
    const long long parts = std::clamp<long long>((total + partHits - 1) / partHits, 2,
                                                  std::max<long long>(2, n / kSamplePerPart));
    // Cuts are indexes into the sample, where its price changes: a part ends just before the
    // price at the index. `alone[i]`: the price from index i fills a part by itself.
    std::vector<long long> priceStarts;
    std::vector<bool> alone(static_cast<std::size_t>(n) + 1, false);
    for (long long i = 0; i < n;) {
        const long long next =
            std::upper_bound(seen.begin() + i, seen.end(), seen[i]) - seen.begin();
        alone[static_cast<std::size_t>(i)] =
            next - i >= kSamplePerPart && (next - i) * total >= n * partHits;
        if (i > 0) {
            priceStarts.push_back(i);
        }
        i = next;
    }
    std::vector<long long> cuts;
    for (long long part = 1; part < parts && !priceStarts.empty(); ++part) {
        // The change of price nearest the quantile; of two as near, the higher.
        long long nearest = priceStarts.front();
        for (long long start : priceStarts) {
            if (std::llabs(start * parts - part * n) <= std::llabs(nearest * parts - part * n)) {
                nearest = start;
            }
        }
        cuts.push_back(nearest);
    }
    for (long long i = 0; i < n; ++i) {
        if (alone[static_cast<std::size_t>(i)]) {
            cuts.push_back(i);
            cuts.push_back(std::upper_bound(seen.begin() + i, seen.end(), seen[i]) - seen.begin());
        }
    }
    if (cuts.empty()) {
        return SliceParts{Halves(slice)};  // one price, seen too seldom to stand alone
    }
    std::sort(cuts.begin(), cuts.end());
    SliceParts out;
    qint64 from = slice.low;
    for (long long cut : cuts) {
        // Before a price cut out alone the part ends a price below it, elsewhere at the sample's
        // price before the cut.
        const qint64 end = alone[static_cast<std::size_t>(cut)] ? seen[cut] - 1 : seen[cut - 1];
        if (end >= from && end < slice.high) {
            out.parts.push_back(PriceRange{from, end});
            from = end + 1;
        }
    }
    out.parts.push_back(PriceRange{from, slice.high});
    return out;
}

// Sorted by price, pages follow the price: all hits priced before the last page's last price
// came on the pages read, and only that price's hits may go on past the cap. A last page that
// holds nothing but that price shows it holding many hits: it is fetched alone (if it holds
// more than the cap, the cap is reached at once), then the prices beyond it.
SortedRest RestOfSortedSlice(const std::vector<long long>& lastPagePrices, PriceRange slice,
                             SortOrder sort) {
    const bool lowFirst = sort != SortOrder::PriceHighFirst;
    std::optional<long long> first;
    std::optional<long long> last;
    for (long long price : lastPagePrices) {
        if (price >= slice.low && price <= slice.high) {
            first = first.value_or(price);
            last = !last ? price : lowFirst ? std::max(*last, price) : std::min(*last, price);
        }
    }
    SortedRest rest;
    if (!last) {
        rest.ranges = Halves(slice);
        if (!lowFirst) {
            std::reverse(rest.ranges.begin(), rest.ranges.end());
        }
        rest.rowsBefore = static_cast<int>(lastPagePrices.size());
        return rest;
    }
    rest.rowsBefore = static_cast<int>(
        std::find(lastPagePrices.begin(), lastPagePrices.end(), *last) - lastPagePrices.begin());
    if (*first != *last) {
        rest.ranges.push_back(lowFirst ? PriceRange{*last, slice.high}
                                       : PriceRange{slice.low, *last});
        return rest;
    }
    rest.ranges.push_back(PriceRange{*last, *last});
    if (lowFirst && *last < slice.high) {
        rest.ranges.push_back(PriceRange{*last + 1, slice.high});
    } else if (!lowFirst && *last > slice.low) {
        rest.ranges.push_back(PriceRange{slice.low, *last - 1});
    }
    return rest;
}

}  // namespace kobarin
