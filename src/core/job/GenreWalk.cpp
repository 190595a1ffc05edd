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

// Cuts a piece whose total is over the cap. Sorted by relevance or reviews, the page just read
// is a sample of the slice, and its median price halves the hits, not the prices. Sorted by
// price, its first price bounds the slice instead, which is then halved by price. True when
// the page read stays the first page of what is fetched next.
bool GenreWalk::split(ResumeSlice& piece, const std::vector<long long>& prices) {
    const qint64 low0 = piece.priced ? piece.low : m_settings.lowestPrice;
    const qint64 high0 = piece.priced ? piece.high : m_settings.highestPrice;
    qint64 low = low0;
    qint64 high = high0;
    std::vector<long long> seen;
    for (long long price : prices) {
        if (price >= low && price <= high) {
            seen.push_back(price);
        }
    }
    qint64 middle = low + (high - low) / 2;
    if (!seen.empty() && m_settings.sort == 1) {
        low = std::max<qint64>(low, seen.front());
        middle = low + (high - low) / 2;
    } else if (!seen.empty() && m_settings.sort == 2) {
        high = std::min<qint64>(high, seen.front());
        middle = low + (high - low) / 2;
    } else if (seen.size() >= 2) {
        std::nth_element(seen.begin(), seen.begin() + static_cast<long>(seen.size() / 2),
                         seen.end());
        middle = std::clamp<qint64>(seen[seen.size() / 2], low, std::max(low, high - 1));
    }
    if (low >= high) {
        // One price alone holds more than the API will page through.
        m_capped = true;
        const bool same = piece.priced && low == low0 && high == high0;
        piece = ResumeSlice{true, low, high, 1, 0, true};
        return same;
    }
    const ResumeSlice lower{true, low, middle, 1, 0, false};
    const ResumeSlice upper{true, middle + 1, high, 1, 0, false};
    m_work.removeFirst();
    m_work.prepend(upper);
    m_work.prepend(lower);
    return false;
}

}  // namespace kobarin
