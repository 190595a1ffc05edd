// The history file's reading times. Usage:
//   kobarin_bench_history load FILE LISTINGS RUNS   a file of LISTINGS x RUNS change points made
//                                                   with SQL in the file's schema, then the time
//                                                   to load one listing's history (median of 21)
//   kobarin_bench_history changes LISTINGS          two runs of a watch recorded, the second
//                                                   with 2% gone, 2% new and 5% changed; the time
//                                                   to compute and sort its changes
#include <sqlite3.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "history/ChangesFile.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/ListingHistory.h"

using namespace kobarin;

namespace {

// Sorts its own copy and takes the element at size / 2. For 21 values that is index 10, the true
// middle; for 20 values it is also index 10, the upper of the two middle ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs every statement of sql in order through sqlite3_exec, which stops at the first failing one.
// The error message is printed to stderr and freed here, and the result is false.
bool Exec(sqlite3* db, const QByteArray& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// Builds the file in two steps: HistoryDatabase::open makes the schema, then a second, raw SQLite
// connection fills it with one script. That connection is closed before the timed loads, and each
// load opens the file again through HistoryDatabase.
int Load(const QString& path, qint64 listings, qint64 runs) {
    if (!HistoryDatabase::open(path)) {  // the schema, as the program makes it
        return 1;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // One listing's change point per run, prices moving, texts only in its first point.
    const QByteArray fill = R"sql(
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
PRAGMA cache_size=-200000;
BEGIN;
INSERT INTO watch(id, key) VALUES(1, 'bench');
WITH RECURSIVE r(i) AS (SELECT 128 UNION ALL SELECT i + 1 FROM r WHERE i < 127 + :runs)
  INSERT INTO run(id, watch, started, ended, finished)
  SELECT i, 1, '2026-01-01 00:00:00', '2026-01-01 01:00:00', 1 FROM r;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :listings)
  INSERT INTO listing(id, code, watch, entry, first_seen, last_seen, last_run, state)
  SELECT i, printf('store%02d_item-%07d', i % 97, i), 1, 0, 1767225600,
         1767225600 + 86400 * (:runs - 1), 127 + :runs, NULL FROM n;
INSERT INTO listing_detail(listing, store, url)
  SELECT id, 'ストア', printf('https://store.example/%s.html', code) FROM listing;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :listings),
               r(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM r WHERE j < :runs - 1)
  INSERT INTO observation(listing, run, seen, price, sale_price, points, stock, review_count,
                          review_rate, name, condition, shipping)
  SELECT i, 128 + j, 1767225600 + 86400 * j, 1000 + (i * 7 + j * 13) % 5000, '',
         (1000 + (i * 7 + j * 13) % 5000) / 100, (i + j) % 7 != 0, j, '4.5',
         CASE j WHEN 0 THEN printf('品物 %d 番, 10個入り', i) END,
         CASE j WHEN 0 THEN '新品' END, CASE j WHEN 0 THEN '送料無料' END
  FROM n, r;
COMMIT;
PRAGMA journal_mode=WAL;
)sql";
    // The :listings and :runs markers are replaced as text, not bound, so the counts land in the
    // script as plain numbers. With 30 runs, the run ids go from 128 to 157, and the observations
    // use runs 128 + 0 to 128 + 29, which are the same ids.
    QByteArray sql = fill;
    sql.replace(":listings", QByteArray::number(listings))
        .replace(":runs", QByteArray::number(runs));
    QElapsedTimer made;
    made.start();
    const bool filled = Exec(db, sql);
    sqlite3_close(db);
    if (!filled) {
        return 1;
    }
    std::printf("made %lld observation rows (%lld listings x %lld runs) in %.1f s\n",
                static_cast<long long>(listings * runs), static_cast<long long>(listings),
                static_cast<long long>(runs), made.elapsed() / 1000.0);
    // Each load on a fresh connection, as --history-of and the dialog open the file.
    std::vector<double> times;
    // Opening times are kept apart from loading times, so the printed load median covers
    // ListingHistoryOf alone.
    std::vector<double> opens;
    qsizetype points = 0;
    for (int i = 0; i < 21; ++i) {
        // A fixed stride wrapped by % spreads the 21 loads over ids 1 to listings. With 1000
        // listings, i = 1 gives id 760 and i = 2 gives id 519.
        const qint64 id = 1 + (i * 4759) % listings;
        // Rebuilds the code exactly as the SQL printf made it: a two-digit store and a seven-digit
        // item, both zero-padded, so the lookup finds a listing the script inserted.
        const QString code = QStringLiteral("store%1_item-%2")
                                 .arg(id % 97, 2, 10, QLatin1Char('0'))
                                 .arg(id, 7, 10, QLatin1Char('0'));
        QElapsedTimer opening;
        opening.start();
        auto opened = HistoryDatabase::open(path);
        if (!opened) {
            return 1;
        }
        opens.push_back(opening.nsecsElapsed() / 1e6);
        QElapsedTimer timer;
        timer.start();
        const auto history = ListingHistoryOf(*opened.value(), code);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!history) {
            return 1;
        }
        // Only the last load's point count is kept for the report.
        points = history.value().size();
    }
    std::printf(
        "one listing's history (%lld points) with %lld rows in the file: %.2f ms "
        "(median of 21; slowest %.2f ms)\n",
        static_cast<long long>(points), static_cast<long long>(listings * runs), Median(times),
        *std::max_element(times.begin(), times.end()));
    // The first open is reported on its own and then removed, so the median that follows is over
    // the remaining 20 opens.
    const double first = opens.front();
    opens.erase(opens.begin());
    std::printf(
        "opening that file: the first time, checked page by page, %.0f ms; after it was left "
        "whole, known by its fingerprint, %.0f ms (median of 20)\n",
        first, Median(opens));
    return 0;
}

// Builds one listing as the search would return it. The code and address follow the same patterns
// as the load mode's SQL, and points are price / 100, so a price of 1234 gives 12.
ItemRow Listing(int i, int price, bool inStock) {
    ItemRow row;
    row[kCode] = QStringLiteral("store%1_item-%2")
                     .arg(i % 97, 2, 10, QLatin1Char('0'))
                     .arg(i, 7, 10, QLatin1Char('0'));
    row[kName] = QStringLiteral("品物 %1 番, 10個入り").arg(i);
    row[kStoreName] = QStringLiteral("ストア");
    row[kItemUrl] = QStringLiteral("https://store.example/%1.html").arg(row[kCode]);
    row[kDefaultPrice] = QString::number(price);
    row[kPointAmount] = QString::number(price / 100);
    row[kInStock] = inStock ? QStringLiteral("在庫あり") : QStringLiteral("在庫無し");
    row[kCondition] = QStringLiteral("新品");
    row[kShipping] = QStringLiteral("送料無料");
    row[kReviewCount] = QString::number(i % 300);
    row[kReviewRate] = QStringLiteral("4.5");
    return row;
}

// Records two runs of the same watch. The timer is restarted on each day and read only after the
// loop, so the printed time covers only the second run's endRun and sort, and the printed count is
// that run's changes.
int Changes(int listings) {
    QTemporaryDir dir;
    auto opened = HistoryDatabase::open(dir.filePath(QStringLiteral("h.sqlite")));
    if (!opened) {
        return 1;
    }
    HistoryRecorder history(std::move(opened.value()));
    QElapsedTimer timer;
    qint64 changeCount = 0;
    for (int day = 0; day < 2; ++day) {
        if (!history.beginRun(QStringLiteral("bench"), false)) {
            return 1;
        }
        std::vector<ItemRow> page;
        // Day two goes 2% past the first run's listings, which gives new codes: with 10000
        // listings it records indices up to 10199.
        const int last = listings + (day == 1 ? listings / 50 : 0);
        for (int i = 0; i < last; ++i) {
            // Dropping i % 50 == 7 removes one listing in 50, for example 7, 57 and 107, which is
            // 2% of the first run.
            if (day == 1 && i % 50 == 7) {
                continue;  // gone
            }
            // In each hundred, indices 0 to 2 become 100 cheaper and 3 to 4 go out of stock, so 5%
            // change. The listings added past the first run follow the same rule.
            const bool cheaper = day == 1 && i % 100 < 3;
            const bool soldOut = day == 1 && i % 100 >= 3 && i % 100 < 5;
            page.push_back(Listing(i, 1000 + i % 5000 - (cheaper ? 100 : 0), !soldOut));
            // A page is handed over at 100 rows, or at the last index with whatever is left.
            if (page.size() == 100 || i == last - 1) {
                if (!history.recordPage(page, 0)) {
                    return 1;
                }
                page.clear();
            }
        }
        // Entry 0, the one every page was recorded under, is marked done before the run ends.
        if (!history.entryDone(0, true)) {
            return 1;
        }
        timer.start();
        auto changes = history.endRun(true);
        if (!changes) {
            return 1;
        }
        QList<ListingChange> sorted = changes.value();
        SortChanges(sorted);
        changeCount = sorted.size();
    }
    std::printf("the changes of a %d-listing run (%lld changes) computed and sorted in %.3f s\n",
                listings, static_cast<long long>(changeCount), timer.nsecsElapsed() / 1e9);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Anything else, including a wrong number of arguments for a known mode, prints the usage and
    // returns 2.
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "load" && argc == 5) {
        return Load(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]));
    }
    if (mode == "changes" && argc == 3) {
        return Changes(std::atoi(argv[2]));
    }
    std::fprintf(stderr,
                 "usage: kobarin_bench_history load FILE LISTINGS RUNS | changes LISTINGS\n");
    return 2;
}
