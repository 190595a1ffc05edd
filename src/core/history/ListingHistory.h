#pragma once

#include <QList>
#include <QString>

#include "Result.h"

namespace kobarin {

class HistoryDatabase;

// One change point of a listing: the values as they were from `seen` on.
struct ListingPoint final {
    QString seen;
    QString price;
    QString salePrice;
    QString points;
    QString stock;
};

// The change points of the listing with this code, oldest first, over every watch that saw it.
Result<QList<ListingPoint>> ListingHistoryOf(HistoryDatabase& db, const QString& code);

}  // namespace kobarin
