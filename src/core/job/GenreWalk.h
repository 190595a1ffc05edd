#pragma once

#include <QList>
#include <vector>

#include "job/ResumeState.h"
#include "search/PriceSlice.h"

namespace kobarin {

// The pages of one genre entry as a list of work, so that a job can record where it is after
// every page and take the walk up again. Paging modes read page after page up to their limit.
// The all-hits mode gets past the API's cap by price slices: sorted by price, a query is paged
// up to the cap and goes on from the last price read; otherwise a query over the cap is cut by
// the prices of its first page into slices that can each be paged whole.
class GenreWalk final {
public:
    static constexpr int kApiHitCap = 1000;  // start + results may not pass it
    static constexpr qint64 kHighestPrice = 99999999;

    struct Settings {
        int maxHits = 50;  // JobOptions::kAllHits (0) for all hits
        bool classic = true;
        int sort = 0;  // the index of the conditions' sort list
        qint64 lowestPrice = 0;
        qint64 highestPrice = kHighestPrice;
    };

    // From the start of the entry, or from a recorded rest of it.
    GenreWalk(Settings settings, int pageSize, QList<ResumeSlice> rest = {});

    bool done() const { return m_work.isEmpty(); }
    // The page to request next.
    const ResumeSlice& next() const { return m_work.first(); }
    // What is left, the next piece first.
    const QList<ResumeSlice>& rest() const { return m_work; }

    // The answer to next() arrived: how many of its rows, from the first, are to be written.
    int pageRead(long long total, int rowCount, const std::vector<long long>& prices);
    // next() got no usable answer: its piece is given up.
    void pageFailed();
    // From now on pages hold this many hits (a smaller size the service insists on).
    void setPageSize(int pageSize) { m_pageSize = pageSize; }
    int pageSize() const { return m_pageSize; }

    // More hits than the API lets anyone fetch, however the query is cut.
    bool capped() const { return m_capped; }
    bool failed() const { return m_failed; }
    void restoreFlags(bool capped, bool failed) {
        m_capped = capped;
        m_failed = failed;
    }

private:
    // Hits planned for a part of a slice cut by a sampled page: enough below the cap that a part
    // rarely turns out over it.
    static constexpr int kPartHits = 800;

    int limit() const;
    PriceRange rangeOf(const ResumeSlice& piece) const;
    bool pagedOnByPrice(const ResumeSlice& piece) const;
    int takeFromPage(long long total, int rowCount, const std::vector<long long>& prices);
    bool split(ResumeSlice& piece, long long total, const std::vector<long long>& prices);
    void prependFresh(const std::vector<PriceRange>& ranges);

    const Settings m_settings;
    int m_pageSize;
    QList<ResumeSlice> m_work;
    bool m_capped = false;
    bool m_failed = false;
};

}  // namespace kobarin
