#include "history/ListingHistory.h"

#include "history/HistoryDatabase.h"
#include "history/Sqlite.h"
#include "history/StoredValues.h"

namespace kobarin {

Result<QList<ListingPoint>> ListingHistoryOf(HistoryDatabase& db, const QString& code) {
    using namespace history;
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
    if (!query.ok()) {
        return Result<QList<ListingPoint>>::fail(db.failure());
    }
    return Result<QList<ListingPoint>>::ok(points);
}

namespace {

ListingChange ChangeOf(const SqliteStatement& row, ChangeKind kind, int first) {
    ListingChange change;
    change.kind = kind;
    change.code = row.text(first);
    change.name = row.text(first + 1);
    change.store = row.text(first + 2);
    change.url = row.text(first + 3);
    return change;
}

}  // namespace

Result<std::optional<RunChanges>> LastRunChanges(HistoryDatabase& db, const QString& watchKey) {
    using Read = Result<std::optional<RunChanges>>;
    SqliteStatement ofWatch(db.handle(),
                            "SELECT r.id, r.watch, r.started FROM run r JOIN watch w "
                            "ON w.id = r.watch WHERE w.key = ? ORDER BY r.id DESC LIMIT 1");
    SqliteStatement anyRun(db.handle(),
                           "SELECT id, watch, started FROM run ORDER BY id DESC LIMIT 1");
    RunChanges read;
    SqliteStatement* run = &ofWatch;
    if (!ofWatch.bind(1, watchKey).step()) {
        read.ofWatch = false;
        run = &anyRun;
        if (!anyRun.step()) {
            return ofWatch.ok() && anyRun.ok() ? Read::ok(std::nullopt) : Read::fail(db.failure());
        }
    }
    const qint64 runId = run->number(0);
    const qint64 watch = run->number(1);
    read.started = run->text(2);

    SqliteStatement noted(db.handle(),
                          "SELECT c.kind, l.code, l.name, l.store, l.url, c.price_before, "
                          "c.price_after, c.before_seen FROM change c "
                          "JOIN listing l ON l.id = c.listing WHERE c.run = ?");
    noted.bind(1, runId);
    while (noted.step()) {
        ListingChange change = ChangeOf(noted, static_cast<ChangeKind>(noted.number(0)), 1);
        if (!noted.isNull(5)) {
            change.before = noted.number(5);
        }
        if (!noted.isNull(6)) {
            change.after = noted.number(6);
        }
        change.beforeSeen = noted.text(7);
        read.changes.append(change);
    }
    // Gone is not stored: a listing of the run before that this run did not see, in an entry
    // both runs read whole.
    SqliteStatement gone(db.handle(),
                         "SELECT code, name, store, url, price, sale_price, last_seen "
                         "FROM listing l WHERE watch = ?1 "
                         "AND last_run = (SELECT max(id) FROM run WHERE watch = ?1 AND id < ?2) "
                         "AND EXISTS(SELECT 1 FROM run_entry WHERE run = l.last_run "
                         "AND entry = l.entry AND complete = 1) "
                         "AND EXISTS(SELECT 1 FROM run_entry WHERE run = ?2 AND entry = l.entry "
                         "AND complete = 1)");
    gone.bind(1, watch).bind(2, runId);
    while (gone.step()) {
        ListingChange change = ChangeOf(gone, ChangeKind::Gone, 0);
        ItemRow last;
        last[kDefaultPrice] = gone.text(4);
        last[kDiscountedPrice] = gone.text(5);
        change.before = BuyerPrice(last);
        change.beforeSeen = gone.text(6);
        read.changes.append(change);
    }
    if (!noted.ok() || !gone.ok()) {
        return Read::fail(db.failure());
    }
    return Read::ok(read);
}

}  // namespace kobarin
