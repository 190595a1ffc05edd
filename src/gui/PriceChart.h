#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <utility>

#include "history/ListingHistory.h"

namespace kobarin {

// A listing's price over time: the buyer's price from each change point on (x: milliseconds
// since the epoch), and the stretches it was out of stock, [from, to).
struct PriceLine final {
    QList<QPointF> prices;
    QList<std::pair<qint64, qint64>> outOfStock;
    qint64 first = 0;
    qint64 end = 0;  // where the last values are drawn to
};
PriceLine PriceLineOf(const QList<ListingPoint>& points);

// The selected listing's price over time: a chart, or, in a build without Qt Charts, a table
// of its change points.
class PriceChart final : public QWidget {
    Q_OBJECT

public:
    explicit PriceChart(QWidget* parent = nullptr);
    ~PriceChart() override;

    void setPoints(const QList<ListingPoint>& points);
    // What it shows now, read back from the chart or table.
    QList<QPointF> shownPrices() const;
    QList<std::pair<qint64, qint64>> shownOutOfStock() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

}  // namespace kobarin
