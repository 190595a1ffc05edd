#include "history/ListingHistory.h"

#include "history/HistoryDatabase.h"
#include "history/Sqlite.h"

namespace kobarin {

Result<QList<ListingPoint>> ListingHistoryOf(HistoryDatabase& db, const QString& code) {
    SqliteStatement query(db.handle(),
                          "SELECT o.seen, o.price, o.sale_price, o.points, o.stock "
                          "FROM observation o JOIN listing l ON l.id = o.listing "
                          "WHERE l.code = ? ORDER BY o.seen, o.rowid");
    query.bind(1, code);
    QList<ListingPoint> points;
    while (query.step()) {
        points.append(ListingPoint{query.text(0), query.text(1), query.text(2), query.text(3),
                                   query.text(4)});
    }
    if (!query.ok()) {
        return Result<QList<ListingPoint>>::fail(db.failure());
    }
    return Result<QList<ListingPoint>>::ok(points);
}

}  // namespace kobarin
