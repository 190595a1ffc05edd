#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "../support/StandIn.h"
#include "Catalogue.h"
#include "genres/GenreFile.h"
#include "genres/GenreRefresher.h"
#include "genres/Uniresrc.h"

using namespace kobarin;

namespace {

using test::StandIn;

// Small genres, so that every genre's listings can be read whole and none is missed.
const QStringList kSmallCatalogue = {"--max-items", "20"};
const QStringList kNoCategorySearch = {"--category-forbidden", "--max-items", "20"};

// Three of the top-level genres, so that learning from listings stays quick under sanitizers.
const GenreCatalog& SomeTopLevelGenres() {
    static const GenreCatalog some = [] {
        QStringList rows;
        for (const auto& [first, last] : {std::pair{0, 50}, {1202, 1245}, {2984, 3048}}) {
            for (int i = first; i <= last; ++i) {
                rows.append(GenreRow(i));
            }
        }
        return GenreCatalog::FromRows(rows);
    }();
    return some;
}

GenreRefreshSpec SpecFor(const StandIn& standIn, const QString& statePath = QString(),
                         const GenreCatalog& known = BuiltInGenreCatalog()) {
    GenreRefreshSpec setup;
    setup.categoryEndpoint = standIn.categoryEndpoint();
    setup.itemEndpoint = standIn.endpoint();
    setup.appId = "e2e-app";
    setup.known = &known;
    setup.statePath = statePath;
    setup.requestPauseMs = 0;
    setup.retry.retryWaitMs = 0;
    return setup;
}

// The stand-in's genres at depths 0 to 2 under the searched top-level genres that hold
// listings, by ID: the row they should give.
std::map<QString, GenreNode> GenresWithListings() {
    standin::Catalogue catalogue(1, {}, 20);
    const GenreCatalog& table = SomeTopLevelGenres();
    std::map<QString, GenreNode> genres;
    for (int i = 0; i < table.size(); ++i) {
        if (!catalogue.itemsFor(table.node(i).id.toInt()).empty()) {
            genres[table.node(i).id] = table.node(i);
        }
    }
    return genres;
}

// Every genre with listings once, under its own parent, with its name; nothing else.
void ExpectTheStandInsGenresWithListings(const QStringList& rows) {
    const auto checked = CheckGenreRows((rows.join('\n') + '\n').toUtf8());
    ASSERT_TRUE(checked) << checked.error().toStdString();  // pre-order, unique IDs
    const GenreCatalog learned = GenreCatalog::FromRows(rows);
    const GenreCatalog& table = SomeTopLevelGenres();
    const auto expected = GenresWithListings();
    EXPECT_EQ(learned.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < learned.size(); ++i) {
        const GenreNode& node = learned.node(i);
        const auto want = expected.find(node.id);
        ASSERT_NE(want, expected.end()) << node.id.toStdString();  // deeper genres fold away
        EXPECT_EQ(node.level, want->second.level) << node.id.toStdString();
        EXPECT_EQ(node.name, want->second.name) << node.id.toStdString();
        const QString parentId = node.parent < 0 ? QString() : learned.node(node.parent).id;
        const QString wantParent =
            want->second.parent < 0 ? QString() : table.node(want->second.parent).id;
        EXPECT_EQ(parentId, wantParent) << node.id.toStdString();
    }
}

// Runs a refresh while reading the stand-in's log, which would otherwise fill its pipe and
// hold the stand-in up.
GenreRefreshOutcome Refresh(GenreRefresher& refresher, StandIn& standIn) {
    GenreRefreshOutcome outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        outcome = refresher.run();
        done = true;
    });
    while (!done) {
        standIn.searches();
    }
    worker.join();
    return outcome;
}

}  // namespace

TEST(GenreRefresh, TheCategorySearchGivesTheWholeTree) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), kSmallCatalogue);
    ASSERT_TRUE(standIn.ok());
    GenreRefresher refresher(SpecFor(standIn), {});
    const GenreRefreshOutcome outcome = Refresh(refresher, standIn);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.method, "category");
    QStringList table;
    for (int i = 0; i < kGenreTableRows; ++i) {
        table.append(GenreRow(i));
    }
    EXPECT_EQ(outcome.rows, table);  // genres without listings too, in the service's order
    EXPECT_EQ(outcome.requests, 1 + 22 + 330);
    EXPECT_TRUE(standIn.searches().isEmpty());
}

TEST(GenreRefresh, WithoutTheCategorySearchTheTreeIsLearnedFromListings) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), kNoCategorySearch);
    ASSERT_TRUE(standIn.ok());
    GenreRefresher refresher(SpecFor(standIn, QString(), SomeTopLevelGenres()), {});
    const GenreRefreshOutcome outcome = Refresh(refresher, standIn);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.method, "listings");
    ExpectTheStandInsGenresWithListings(outcome.rows);
    RecordProperty("requests", outcome.requests);
}

TEST(GenreRefresh, AnInterruptedRefreshContinuesWhereItStopped) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"), kNoCategorySearch);
    ASSERT_TRUE(standIn.ok());
    const QString state = dir.filePath("genres.txt.partial");
    GenreRefresher* running = nullptr;
    GenreRefresher first(SpecFor(standIn, state, SomeTopLevelGenres()),
                         [&running](int requests, int, const QString&) {
                             if (requests >= 30) {
                                 running->requestStop();
                             }
                         });
    running = &first;
    const GenreRefreshOutcome stopped = Refresh(first, standIn);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.ok);
    ASSERT_TRUE(QFile::exists(state));

    GenreRefresher second(SpecFor(standIn, state, SomeTopLevelGenres()), {});
    const GenreRefreshOutcome finished = Refresh(second, standIn);
    ASSERT_TRUE(finished.ok) << finished.error.toStdString();
    EXPECT_EQ(finished.method, "listings");  // the category search is not asked again
    ExpectTheStandInsGenresWithListings(finished.rows);
    // The budget counts both runs; the second did not start over.
    EXPECT_EQ(finished.requests, static_cast<int>(standIn.searches().size()) + 1);
    EXPECT_GE(stopped.requests, 30);
    EXPECT_GT(finished.requests, stopped.requests + 10);
    EXPECT_FALSE(QFile::exists(state));
}
