#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "Result.h"
#include "history/HistoryRecorder.h"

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

// The changes one run found, as its changes file lists them.
struct RunChanges final {
    bool ofWatch = true;  // false: the watch has no run yet; this is the last run recorded
    QString started;
    QList<ListingChange> changes;
};

// The changes of the last run of the watch, or of the last run of any watch when it has none;
// nothing when the file holds no run at all.
Result<std::optional<RunChanges>> LastRunChanges(HistoryDatabase& db, const QString& watchKey);

}  // namespace kobarin
