#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "job/GenreWalk.h"

using namespace kobarin;

namespace {

// A service over a list of item prices in relevance order: filters by the piece's prices,
// sorts as asked and serves the page the piece names.
struct FakeService {
    std::vector<long long> prices;
    int sort = 0;

    struct Page {
        long long total = 0;
        std::vector<int> items;  // indexes into prices
        std::vector<long long> pagePrices;
    };

    Page serve(const ResumeSlice& piece, int pageSize) const {
        std::vector<int> hits;
        for (int i = 0; i < static_cast<int>(prices.size()); ++i) {
            if (!piece.priced || (prices[i] >= piece.low && prices[i] <= piece.high)) {
                hits.push_back(i);
            }
        }
        if (sort == 1 || sort == 2) {
            std::stable_sort(hits.begin(), hits.end(), [&](int a, int b) {
                return sort == 1 ? prices[a] < prices[b] : prices[a] > prices[b];
            });
        }
        Page page;
        page.total = static_cast<long long>(hits.size());
        for (int i = piece.start - 1;
             i < static_cast<int>(hits.size()) && static_cast<int>(page.items.size()) < pageSize;
             ++i) {
            page.items.push_back(hits[i]);
            page.pagePrices.push_back(prices[hits[i]]);
        }
        return page;
    }
};

struct Walked {
    std::vector<ResumeSlice> requests;
    std::vector<int> written;
    bool capped = false;
};

// Walks a genre to its end; with `breakEvery`, the walk is taken up again from its record
// after every that many pages, as a resumed job would.
Walked Walk(const FakeService& service, GenreWalk::Settings settings, int pageSize,
            int breakEvery = 0) {
    Walked out;
    auto walk = std::make_unique<GenreWalk>(settings, pageSize);
    int pages = 0;
    while (!walk->done()) {
        const ResumeSlice piece = walk->next();
        out.requests.push_back(piece);
        const auto page = service.serve(piece, walk->pageSize());
        const int take =
            walk->pageRead(page.total, static_cast<int>(page.items.size()), page.pagePrices);
        out.written.insert(out.written.end(), page.items.begin(), page.items.begin() + take);
        if (breakEvery > 0 && ++pages % breakEvery == 0 && !walk->done()) {
            const bool capped = walk->capped();
            auto resumed = std::make_unique<GenreWalk>(settings, pageSize, walk->rest());
            resumed->restoreFlags(capped, walk->failed());
            walk = std::move(resumed);
        }
    }
    out.capped = walk->capped();
    return out;
}

std::vector<long long> RandomPrices(int n, unsigned seed, long long highest = 50000) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<long long> price(1, highest);
    std::vector<long long> prices(static_cast<std::size_t>(n));
    for (auto& p : prices) {
        p = price(gen);
    }
    return prices;
}

std::vector<int> Starts(const Walked& w) {
    std::vector<int> starts;
    for (const auto& r : w.requests) {
        starts.push_back(r.start);
    }
    return starts;
}

}  // namespace

TEST(GenreWalk, PagingModesReadUpToTheirLimitWithStartsThatFollowThePageSize) {
    FakeService service{RandomPrices(260, 1)};
    const struct {
        int maxHits;
        bool classic;
        int pageSize;
        std::vector<int> starts;
        int written;
    } cases[] = {
        {50, true, 50, {1}, 50},
        {200, false, 100, {1, 101}, 200},
        {500, false, 100, {1, 101, 201}, 260},
        {500, false, 50, {1, 51, 101, 151, 201, 251}, 260},
    };
    for (const auto& c : cases) {
        GenreWalk::Settings settings;
        settings.maxHits = c.maxHits;
        settings.classic = c.classic;
        const Walked w = Walk(service, settings, c.pageSize);
        EXPECT_EQ(Starts(w), c.starts) << c.maxHits << "/" << c.pageSize;
        EXPECT_EQ(static_cast<int>(w.written.size()), c.written) << c.maxHits;
        EXPECT_FALSE(w.capped);
    }
}

TEST(GenreWalk, AllHitsReadsEveryItemOnceWhateverTheSortAndEvenWhenTakenUpAgain) {
    for (const int sort : {0, 1, 2, 3}) {
        for (const int pageSize : {50, 100}) {
            FakeService service{RandomPrices(4321, 7 + sort), sort};
            GenreWalk::Settings settings;
            settings.maxHits = 0;
            settings.classic = false;
            settings.sort = sort;
            const Walked whole = Walk(service, settings, pageSize);
            std::vector<int> sorted = whole.written;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
            EXPECT_EQ(sorted.size(), service.prices.size()) << "sort " << sort;
            for (const auto& r : whole.requests) {
                EXPECT_LE(r.start + pageSize - 1, GenreWalk::kApiHitCap);
            }
            // Taken up again after every page, or every third: the same requests and rows.
            for (const int every : {1, 3}) {
                const Walked resumed = Walk(service, settings, pageSize, every);
                EXPECT_EQ(resumed.requests, whole.requests) << sort << "/" << every;
                EXPECT_EQ(resumed.written, whole.written) << sort << "/" << every;
            }
        }
    }
}

TEST(GenreWalk, OnePriceOverTheCapIsPagedToTheCapAndCounted) {
    std::vector<long long> prices(1500, 980);
    prices.push_back(100);
    FakeService service{prices};
    GenreWalk::Settings settings;
    settings.maxHits = 0;
    settings.classic = false;
    const Walked w = Walk(service, settings, 100);
    EXPECT_TRUE(w.capped);
    EXPECT_EQ(w.written.size(), 1001u);  // the lone cheap item and the first 1000 at 980
}

TEST(GenreWalk, AFailedPageGivesUpItsPieceOnly) {
    FakeService service{RandomPrices(2500, 3)};
    GenreWalk::Settings settings;
    settings.maxHits = 0;
    settings.classic = false;
    GenreWalk walk(settings, 100);
    const auto first = service.serve(walk.next(), 100);
    EXPECT_EQ(walk.pageRead(first.total, 100, first.pagePrices), 0);  // split in two halves
    ASSERT_EQ(walk.rest().size(), 2);
    const ResumeSlice upper = walk.rest().at(1);
    walk.pageFailed();
    EXPECT_TRUE(walk.failed());
    ASSERT_FALSE(walk.done());
    EXPECT_EQ(walk.next(), upper);
}

TEST(GenreWalk, APageSizeChangedMidwayKeepsTheStartsOnTheGrid) {
    FakeService service{RandomPrices(400, 5)};
    GenreWalk::Settings settings;
    settings.maxHits = 1000;
    settings.classic = false;
    GenreWalk walk(settings, 100);
    std::vector<int> starts;
    int written = 0;
    while (!walk.done()) {
        starts.push_back(walk.next().start);
        const auto page = service.serve(walk.next(), walk.pageSize());
        written += walk.pageRead(page.total, static_cast<int>(page.items.size()), page.pagePrices);
        walk.setPageSize(50);
    }
    EXPECT_EQ(starts, (std::vector<int>{1, 101, 151, 201, 251, 301, 351}));
    EXPECT_EQ(written, 400);
}
