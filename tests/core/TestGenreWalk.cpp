#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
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
            int breakEvery = 0, const QList<ResumeSlice>& rest = {}) {
    Walked out;
    auto walk = std::make_unique<GenreWalk>(settings, pageSize, rest);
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

// Prices of few values, each held by up to `most` items: runs of one price that fill pages.
std::vector<long long> FewPrices(int n, unsigned seed, int most) {
    std::mt19937 gen(seed);
    std::vector<long long> prices;
    for (long long price = 980; static_cast<int>(prices.size()) < n; price += 1000) {
        const int count = std::min<int>(n - static_cast<int>(prices.size()),
                                        std::uniform_int_distribution<int>(1, most)(gen));
        prices.insert(prices.end(), static_cast<std::size_t>(count), price);
    }
    std::shuffle(prices.begin(), prices.end(), gen);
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

TEST(GenreWalk, ASetNumberTakenWholeFromALargerGenreIsNotCapped) {
    // The user asked for 1,000 of 2,500 and got them: nothing was left out that they wanted.
    FakeService service{RandomPrices(2500, 3)};
    GenreWalk::Settings settings;
    settings.maxHits = 1000;
    settings.classic = false;
    const Walked w = Walk(service, settings, 100);
    EXPECT_EQ(static_cast<int>(w.written.size()), 1000);
    EXPECT_FALSE(w.capped);
}

TEST(GenreWalk, AllHitsReadsEveryItemOnceWhateverTheSortAndEvenWhenTakenUpAgain) {
    // Spread prices, then runs of one price that fill pages and reach past them: read again,
    // they may come twice (the job writes a listing once), but none is missed.
    const struct {
        const char* what;
        std::vector<long long> prices;
        bool once;
    } sets[] = {
        {"spread", RandomPrices(4321, 7), true},
        {"runs", FewPrices(4321, 8, 700), false},
    };
    for (const auto& set : sets) {
        for (const int sort : {0, 1, 2, 3}) {
            for (const int pageSize : {50, 100}) {
                FakeService service{set.prices, sort};
                GenreWalk::Settings settings;
                settings.maxHits = 0;
                settings.classic = false;
                settings.sort = sort;
                const std::string name = std::string(set.what) + " sort " + std::to_string(sort) +
                                         " page " + std::to_string(pageSize);
                const Walked whole = Walk(service, settings, pageSize);
                std::vector<int> sorted = whole.written;
                std::sort(sorted.begin(), sorted.end());
                if (set.once) {
                    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
                        << name;
                }
                sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
                EXPECT_EQ(sorted.size(), service.prices.size()) << name;
                EXPECT_FALSE(whole.capped) << name;
                for (const auto& r : whole.requests) {
                    EXPECT_LE(r.start + pageSize - 1, GenreWalk::kApiHitCap);
                }
                // Sorted by price, the rows come in that order across every slice.
                if (sort == 1 || sort == 2) {
                    std::vector<long long> written;
                    for (const int item : whole.written) {
                        written.push_back(service.prices[static_cast<std::size_t>(item)]);
                    }
                    EXPECT_TRUE(sort == 1 ? std::is_sorted(written.begin(), written.end())
                                          : std::is_sorted(written.rbegin(), written.rend()))
                        << name;
                }
                // Taken up again after every page, or every third: the same requests and rows.
                for (const int every : {1, 3}) {
                    const Walked resumed = Walk(service, settings, pageSize, every);
                    EXPECT_EQ(resumed.requests, whole.requests) << name << "/" << every;
                    EXPECT_EQ(resumed.written, whole.written) << name << "/" << every;
                }
            }
        }
    }
}

// Every page is read for its rows: only the last page of each slice is partly filled, and a
// page is read only to learn where to cut where the order says nothing about prices.
TEST(GenreWalk, AllHitsReadsFewPagesBeyondTheItemsPerPage) {
    const struct {
        int items;
        int sort;
        int pageSize;
        int mostRequests;
    } cases[] = {
        {5000, 0, 100, 57}, {5000, 1, 100, 51}, {5000, 2, 100, 51},   {5000, 3, 100, 57},
        {2500, 0, 100, 29}, {2500, 1, 100, 26}, {20000, 0, 100, 226}, {20000, 2, 100, 201},
        {5000, 0, 50, 108}, {5000, 1, 50, 101},
    };
    for (const auto& c : cases) {
        FakeService service{RandomPrices(c.items, 11 + c.sort), c.sort};
        GenreWalk::Settings settings;
        settings.maxHits = 0;
        settings.classic = false;
        settings.sort = c.sort;
        const Walked w = Walk(service, settings, c.pageSize);
        EXPECT_LE(static_cast<int>(w.requests.size()), c.mostRequests)
            << c.items << " items, sort " << c.sort << ", page " << c.pageSize;
    }
}

TEST(GenreWalk, AWalkTakenUpFromAnyRecordedRestReadsEveryItemLeft) {
    // A rest cut otherwise than this walk cuts: two halves, the lower one paged in part.
    FakeService service{RandomPrices(1800, 13)};
    GenreWalk::Settings settings;
    settings.maxHits = 0;
    settings.classic = false;
    const QList<ResumeSlice> rest = {
        ResumeSlice{true, 1, 25000, 301, 300, true},
        ResumeSlice{true, 25001, GenreWalk::kHighestPrice, 1, 0, false}};
    const Walked w = Walk(service, settings, 100, 0, rest);
    ResumeSlice lower = rest.first();
    lower.start = 1;
    const std::vector<int> readBefore = service.serve(lower, 300).items;
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(service.prices.size()); ++i) {
        if (std::find(readBefore.begin(), readBefore.end(), i) == readBefore.end()) {
            expected.push_back(i);
        }
    }
    std::vector<int> written = w.written;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

TEST(GenreWalk, OnePriceOverTheCapIsPagedToTheCapAndCounted) {
    std::vector<long long> prices(1500, 980);
    prices.push_back(100);
    prices.push_back(5000);
    for (const int sort : {0, 1, 2, 3}) {
        FakeService service{prices, sort};
        GenreWalk::Settings settings;
        settings.maxHits = 0;
        settings.classic = false;
        settings.sort = sort;
        const Walked w = Walk(service, settings, 100);
        EXPECT_TRUE(w.capped) << sort;
        // The lone cheap and dear items and the first 1000 at 980; sorted by price, those at
        // 980 read before the price is fetched alone come again.
        if (sort == 0 || sort == 3) {
            EXPECT_EQ(w.written.size(), 1002u) << sort;
        }
        std::vector<int> written = w.written;
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        std::vector<int> expected(1000);
        std::iota(expected.begin(), expected.end(), 0);
        expected.push_back(1500);
        expected.push_back(1501);
        EXPECT_EQ(written, expected) << sort;
        const Walked resumed = Walk(service, settings, 100, 1);
        EXPECT_EQ(resumed.requests, w.requests) << sort;
        EXPECT_TRUE(resumed.capped) << sort;
    }
}

TEST(GenreWalk, AFailedPageGivesUpItsPieceOnly) {
    FakeService service{RandomPrices(2500, 3)};
    GenreWalk::Settings settings;
    settings.maxHits = 0;
    settings.classic = false;
    GenreWalk walk(settings, 100);
    const auto first = service.serve(walk.next(), 100);
    EXPECT_EQ(walk.pageRead(first.total, 100, first.pagePrices), 0);  // cut into parts
    ASSERT_GE(walk.rest().size(), 2);
    const QList<ResumeSlice> others = walk.rest().mid(1);
    walk.pageFailed();
    EXPECT_TRUE(walk.failed());
    EXPECT_EQ(walk.rest(), others);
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
