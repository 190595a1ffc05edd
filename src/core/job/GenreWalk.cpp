#include "job/GenreWalk.h"

#include <algorithm>

#include "search/PriceSlice.h"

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
        if (total > kApiHitCap && !split(piece, prices)) {
            return 0;  // the halves, or the narrowed price, are fetched anew
        }
    }
    return takeFromPage(m_work.first(), total, rowCount);
}

// One page of a piece being paged through: its rows up to the limit, then the next page or
// the end of the piece.
int GenreWalk::takeFromPage(ResumeSlice& piece, long long total, int rowCount) {
    const long long reachable = std::min<long long>(total, limit());
    const int take = static_cast<int>(
        std::clamp<long long>(std::min<long long>(rowCount, reachable - piece.seen), 0, rowCount));
    piece.seen += rowCount;
    piece.start += m_pageSize;
    const bool last = piece.seen >= reachable || rowCount == 0 || m_settings.classic ||
                      piece.start + m_pageSize - 1 > kApiHitCap;
    if (last) {
        if (total > kApiHitCap && limit() >= kApiHitCap && piece.seen >= kApiHitCap) {
            m_capped = true;
        }
        m_work.removeFirst();
    }
    return take;
}

// Cuts a piece whose total is over the cap by the prices of the page just read. True when
// that page stays the first page of what is fetched next.
bool GenreWalk::split(ResumeSlice& piece, const std::vector<long long>& prices) {
    const PriceRange slice = piece.priced
                                 ? PriceRange{piece.low, piece.high}
                                 : PriceRange{m_settings.lowestPrice, m_settings.highestPrice};
    const SliceSplit cut = SplitSlice(prices, slice, SortOrderAt(m_settings.sort));
    if (const auto* over = std::get_if<OnePriceOverCap>(&cut)) {
        // One price alone holds more than the API will page through.
        m_capped = true;
        const bool same = piece.priced && over->range == slice;
        piece = ResumeSlice{true, over->range.low, over->range.high, 1, 0, true};
        return same;
    }
    const SliceHalves& halves = std::get<SliceHalves>(cut);
    m_work.removeFirst();
    m_work.prepend(ResumeSlice{true, halves.upper.low, halves.upper.high, 1, 0, false});
    m_work.prepend(ResumeSlice{true, halves.lower.low, halves.lower.high, 1, 0, false});
    return false;
}

}  // namespace kobarin
