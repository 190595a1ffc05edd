#include "job/GenreWalk.h"

#include <algorithm>

namespace kobarin {

GenreWalk::GenreWalk(Settings settings, int pageSize, QList<ResumeSlice> rest)
    : m_settings(settings), m_pageSize(pageSize), m_work(std::move(rest)) {
    if (m_work.isEmpty()) {
        ResumeSlice whole;
        // Only the all-hits mode decides on its first page whether to split.
        whole.pageOnly = m_settings.maxHits != 0;
        m_work.append(whole);
    }
}

int GenreWalk::limit() const {
    return m_settings.maxHits == 0 ? kApiHitCap : std::min(m_settings.maxHits, kApiHitCap);
}

void GenreWalk::pageFailed() {
    m_failed = true;
    m_work.removeFirst();
}

int GenreWalk::pageRead(long long total, int rowCount, const std::vector<long long>& prices) {
    ResumeSlice& piece = m_work.first();
    if (!piece.pageOnly) {
        piece.pageOnly = true;
        if (total > kApiHitCap && !split(piece, total, prices)) {
            return 0;  // the parts, or the narrowed price, are fetched anew
        }
    }
    return takeFromPage(total, rowCount, prices);
}

PriceRange GenreWalk::rangeOf(const ResumeSlice& piece) const {
    return piece.priced ? PriceRange{piece.low, piece.high}
                        : PriceRange{m_settings.lowestPrice, m_settings.highestPrice};
}

// In the all-hits mode, a slice sorted by price is paged up to the cap and then goes on from
// the last price read, so that no page is read only to learn where to cut.
bool GenreWalk::pagedOnByPrice(const ResumeSlice& piece) const {
    const PriceRange range = rangeOf(piece);
    return m_settings.maxHits == 0 && SortsByPrice(SortOrderAt(m_settings.sort)) &&
           range.low < range.high;
}

// One page of the piece being paged through: its rows up to the limit, then the next page or
// the end of the piece.
int GenreWalk::takeFromPage(long long total, int rowCount, const std::vector<long long>& prices) {
    ResumeSlice& piece = m_work.first();
    const long long reachable = std::min<long long>(total, limit());
    const int take = static_cast<int>(
        std::clamp<long long>(std::min<long long>(rowCount, reachable - piece.seen), 0, rowCount));
    piece.seen += rowCount;
    piece.start += m_pageSize;
    const bool last = piece.seen >= reachable || rowCount == 0 || m_settings.classic ||
                      piece.start + m_pageSize - 1 > kApiHitCap;
    if (!last) {
        return take;
    }
    const ResumeSlice done = piece;
    m_work.removeFirst();
    if (total > kApiHitCap && pagedOnByPrice(done)) {
        const SortedRest rest =
            RestOfSortedSlice(prices, rangeOf(done), SortOrderAt(m_settings.sort));
        prependFresh(rest.ranges);
        return std::min(take, rest.rowsBefore);
    }
    // Only the all-hits mode promised more than the cap; a set number was fetched whole.
    if (total > kApiHitCap && m_settings.maxHits == 0 && done.seen >= kApiHitCap) {
        m_capped = true;
    }
    return take;
}

// Decides on the first page of a piece whose total is over the cap: paged on by price, or cut
// by the prices of the page. True when that page stays the first page of what is fetched next.
bool GenreWalk::split(ResumeSlice& piece, long long total, const std::vector<long long>& prices) {
    if (pagedOnByPrice(piece)) {
        return true;
    }
    const PriceRange slice = rangeOf(piece);
    const SliceSplit cut = SplitSlice(prices, slice, total, kPartHits);
    if (const auto* over = std::get_if<OnePriceOverCap>(&cut)) {
        // One price alone holds more than the API will page through.
        m_capped = true;
        const bool same = piece.priced && over->range == slice;
        piece = ResumeSlice{true, over->range.low, over->range.high, 1, 0, true};
        return same;
    }
    m_work.removeFirst();
    prependFresh(std::get<SliceParts>(cut).parts);
    return false;
}

// Price slices to fetch next, in their order, each from its first page.
void GenreWalk::prependFresh(const std::vector<PriceRange>& ranges) {
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        m_work.prepend(ResumeSlice{true, range->low, range->high, 1, 0, false});
    }
}

}  // namespace kobarin
