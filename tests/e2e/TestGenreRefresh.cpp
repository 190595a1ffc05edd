#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <random>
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
// hold the stand-in up; stopped once the stand-in has served `stopAfter` more searches.
GenreRefreshOutcome Refresh(GenreRefresher& refresher, StandIn& standIn, int stopAfter = 0) {
    const qsizetype stopAt = standIn.searches().size() + stopAfter;
    GenreRefreshOutcome outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        outcome = refresher.run();
        done = true;
    });
    while (!done) {
        if (stopAfter == 0) {
            standIn.searches();
        } else if (standIn.searchesSoFar() >= stopAt) {
            refresher.requestStop();
        }
    }
    worker.join();
    return outcome;
}

// The whole built-in table: what the category search gives.
QStringList WholeTable() {
    QStringList table;
    for (int i = 0; i < kGenreTableRows; ++i) {
        table.append(GenreRow(i));
    }
    return table;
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
    EXPECT_EQ(outcome.rows, WholeTable());  // genres without listings too, in the service's order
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
    EXPECT_TRUE(QFile::exists(state)) << "kept until the table is written";
    ASSERT_TRUE(second.writeTable(dir.filePath("genres.txt"), finished.rows));
    EXPECT_FALSE(QFile::exists(state));
}

// A passing fault of the category search (no connection, a timeout, a 5xx) ends the refresh
// with what it learned; the next one goes on by category search, asking only what is left.
TEST(GenreRefresh, APassingFaultOfTheCategorySearchIsContinuedByCategorySearch) {
    const struct {
        const char* fault;
        QStringList standInFaults;
        bool unreachable;  // the first run finds nothing listening
    } cases[] = {
        {"an outage answering 503", {"--max-items", "20", "--category-outage", "40:3"}, false},
        {"no connection", {"--max-items", "20"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        QTemporaryDir dir;
        StandIn standIn(dir.filePath("served.jsonl"), c.standInFaults);
        ASSERT_TRUE(standIn.ok());
        const QString state = dir.filePath("genres.txt.partial");
        GenreRefreshSpec firstSpec = SpecFor(standIn, state, SomeTopLevelGenres());
        if (c.unreachable) {
            firstSpec.categoryEndpoint =
                "http://127.0.0.1:1/ShoppingWebService/V1/json/categorySearch";
        }
        GenreRefresher first(firstSpec, {});
        const GenreRefreshOutcome failed = Refresh(first, standIn);
        EXPECT_FALSE(failed.ok);
        EXPECT_FALSE(failed.stopped);
        EXPECT_EQ(failed.method, "category");
        EXPECT_FALSE(failed.error.isEmpty());
        EXPECT_TRUE(standIn.searches().isEmpty()) << "no listings were asked for";
        ASSERT_TRUE(QFile::exists(state));

        GenreRefresher second(SpecFor(standIn, state, SomeTopLevelGenres()), {});
        const GenreRefreshOutcome finished = Refresh(second, standIn);
        ASSERT_TRUE(finished.ok) << finished.error.toStdString();
        EXPECT_EQ(finished.method, "category");
        EXPECT_EQ(finished.rows, WholeTable());
        // The request that failed is asked again, nothing before it.
        EXPECT_EQ(finished.requests, 1 + 1 + 22 + 330);
        EXPECT_TRUE(standIn.searches().isEmpty());
    }
}

// Answers as the job reads them: a byte-order mark, a bad byte, numbers sent as strings.
TEST(GenreRefresh, AnswersTheJobReadsTheRefreshReadsToo) {
    QTemporaryDir dir;
    StandIn standIn(dir.filePath("served.jsonl"),
                    {"--category-forbidden", "--max-items", "20", "--odd-answers"});
    ASSERT_TRUE(standIn.ok());
    GenreRefresher refresher(SpecFor(standIn, QString(), SomeTopLevelGenres()), {});
    const GenreRefreshOutcome outcome = Refresh(refresher, standIn);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.method, "listings");
    ExpectTheStandInsGenresWithListings(outcome.rows);
}

// Genres too large to be read whole are read until their pages show nothing new; a genre cut
// off halfway is read again from its start, so the table is the one an undisturbed refresh
// gives, wherever the cuts fall.
TEST(GenreRefresh, InterruptionsAtRandomThenAFinishGiveTheUndisturbedTable) {
    QTemporaryDir dir;
    // Two large genres under レディースファッション, and beside them genres of one listing that
    // only some of the pages show.
    QStringList faults = {"--category-forbidden", "--max-items", "20", "--genre-size", "37019=700",
                          "--genre-size",         "50792=700"};
    for (const char* rare : {"12721", "12870", "29858", "28721", "31561", "4135", "34701", "48670",
                             "40737", "21596"}) {
        faults << "--genre-size" << QStringLiteral("%1=1").arg(rare);
    }
    StandIn standIn(dir.filePath("served.jsonl"), faults);
    ASSERT_TRUE(standIn.ok());
    const GenreCatalog fashion = [] {
        QStringList rows;
        for (int i = 0; i <= 37; ++i) {
            rows.append(GenreRow(i));
        }
        return GenreCatalog::FromRows(rows);
    }();
    GenreRefresher undisturbed(SpecFor(standIn, QString(), fashion), {});
    const GenreRefreshOutcome whole = Refresh(undisturbed, standIn);
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    const int served = static_cast<int>(standIn.searches().size());
    RecordProperty("requests", served);

    std::mt19937 random(7);  // the same cuts on every run of the test
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString state = dir.filePath(QStringLiteral("round%1.partial").arg(round));
        for (int cut = 0; cut < 4; ++cut) {
            GenreRefresher cutOff(SpecFor(standIn, state, fashion), {});
            const int after = std::uniform_int_distribution<int>(1, served / 3)(random);
            const GenreRefreshOutcome outcome = Refresh(cutOff, standIn, after);
            if (!outcome.stopped) {
                break;  // done before the cut
            }
        }
        GenreRefresher finishing(SpecFor(standIn, state, fashion), {});
        const GenreRefreshOutcome finished = Refresh(finishing, standIn);
        ASSERT_TRUE(finished.ok) << finished.error.toStdString();
        EXPECT_EQ(finished.rows, whole.rows);
    }
}
