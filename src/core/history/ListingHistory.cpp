/*
 * Reads the history file for showing it: a listing's change points across every watch, and the
 * changes of a watch's last run. Both query the connection of the HistoryDatabase they are given
 * and return its failure when a query stops on an error rather than at its end.
 */
#include "history/ListingHistory.h"

#include "history/HistoryDatabase.h"
#include "history/Sqlite.h"
#include "history/StoredValues.h"

namespace kobarin {

Result<QList<ListingPoint>> ListingHistoryOf(HistoryDatabase& db, const QString& code) {
    using namespace history;
    // Ordered by time first, so the points of one code seen by several watches merge into one
    // timeline; watch and run only break ties between equal times.
    SqliteStatement query(db.handle(),
                          "SELECT o.seen, o.price, o.sale_price, o.points, o.stock "
                          "FROM listing l JOIN observation o ON o.listing = l.id "
                          "WHERE l.code = ? ORDER BY o.seen, l.watch, o.run");
    query.bind(1, code);
    QList<ListingPoint> points;
    while (query.step()) {
        points.append(ListingPoint{ShownTime(query.number(0)), ReadStored(query, 1, kPriceValue),
                                   ReadStored(query, 2, kSaleValue),
                                   ReadStored(query, 3, kPointsValue),
                                   ReadStored(query, 4, kStockValue)});
    }
    // step() is false both at the end and on an error; ok() tells which, and on an error the
    // points read so far are dropped.
    if (!query.ok()) {
        return Result<QList<ListingPoint>>::fail(db.failure());
    }
    return Result<QList<ListingPoint>>::ok(points);
}

Result<std::optional<RunChanges>> LastRunChanges(HistoryDatabase& db, const QString& watchKey) {
    using Read = Result<std::optional<RunChanges>>;
    SqliteStatement ofWatch(db.handle(),
                            "SELECT r.id, r.started FROM run r JOIN watch w "
                            "ON w.id = r.watch WHERE w.key = ? ORDER BY r.id DESC LIMIT 1");
    SqliteStatement anyRun(db.handle(), "SELECT id, started FROM run ORDER BY id DESC LIMIT 1");
    RunChanges read;
    SqliteStatement* run = &ofWatch;
    // When the watch has no run, the newest run of any watch stands in, marked by ofWatch; both
    // statements are prepared up front so either can be stepped here.
    if (!ofWatch.bind(1, watchKey).step()) {
        read.ofWatch = false;
        run = &anyRun;
        if (!anyRun.step()) {
            return ofWatch.ok() && anyRun.ok() ? Read::ok(std::nullopt) : Read::fail(db.failure());
        }
    }
    read.started = run->text(1);
    // Read as the run's end read them for its changes file.
    const auto changes = ChangesOfRun(db, run->number(0));
    if (!changes) {
        return Read::fail(changes.error());
    }
    read.changes = changes.value();
    return Read::ok(read);
}

}  // namespace kobarin
