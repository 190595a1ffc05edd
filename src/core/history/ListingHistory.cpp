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

}  // namespace kobarin
