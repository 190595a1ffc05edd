/*
 * Turns a listing's recorded points into a view of its price history. PriceLineOf converts the
 * points into timed buyer prices, out-of-stock stretches and an end time. With Qt Charts, the
 * widget draws these as a step line with marks over shaded stretches; without it, the raw points
 * are shown in a table. Each setPoints call replaces everything shown. shownPrices and
 * shownOutOfStock read back what is displayed, either from the chart's series or by running
 * PriceLineOf again over the table's cells.
 */
#include "PriceChart.h"

#include <QDateTime>
#include <QVBoxLayout>
#include <algorithm>

#include "items/ItemRow.h"
#include "platform/Fonts.h"

#ifdef KOBARIN_HAVE_CHARTS
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#else
#include <QHeaderView>
#include <QTableWidget>
#endif

namespace kobarin {
namespace {

// As the listing's stock column says it.
const QString kOutOfStock = QStringLiteral("在庫無し");
// The format of ListingPoint::seen; first, end and the stretch bounds are all parsed with it.
const QString kSeenFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

qint64 TimeOf(const QString& seen) {
    return QDateTime::fromString(seen, kSeenFormat).toMSecsSinceEpoch();
}

// The row holds only the list price and the sale price; when BuyerPrice gives no value, the point
// adds nothing to the price line.
std::optional<qint64> BuyerPriceOf(const ListingPoint& point) {
    ItemRow row;
    row[kDefaultPrice] = point.price;
    row[kDiscountedPrice] = point.salePrice;
    return BuyerPrice(row);
}

}  // namespace

PriceLine PriceLineOf(const QList<ListingPoint>& points) {
    PriceLine line;
    // With no points, first, end and both lists keep their defaults.
    if (points.isEmpty()) {
        return line;
    }
    line.first = TimeOf(points.first().seen);
    const qint64 last = TimeOf(points.last().seen);
    // The last values hold on as far as the history knows: a tenth of the span, at least an
    // hour, shows them.
    constexpr qint64 kHourMs = 3600 * 1000;
    // For example, points over 20 days extend the end by 2 days, while points within 5 hours
    // extend it by 1 hour.
    line.end = last + std::max<qint64>((last - line.first) / 10, kHourMs);
    for (qsizetype i = 0; i < points.size(); ++i) {
        const qint64 at = TimeOf(points[i].seen);
        if (const std::optional<qint64> price = BuyerPriceOf(points[i])) {
            line.prices.append(QPointF(static_cast<qreal>(at), static_cast<qreal>(*price)));
        }
        // Only the exact out-of-stock text opens or extends a stretch; any other stock value ends
        // it.
        if (points[i].stock != kOutOfStock) {
            continue;
        }
        // A stretch lasts until the next point's time, or until end after the last point.
        const qint64 to = i + 1 < points.size() ? TimeOf(points[i + 1].seen) : line.end;
        // Consecutive out-of-stock points merge: with t1 and t2 out of stock and t3 not, t1 adds
        // (t1, t2) and t2 extends it to (t1, t3).
        if (!line.outOfStock.isEmpty() && line.outOfStock.last().second == at) {
            line.outOfStock.last().second = to;  // still out of stock at the next change
        } else {
            line.outOfStock.append({at, to});
        }
    }
    return line;
}

#ifdef KOBARIN_HAVE_CHARTS

// The chart pieces that setPoints reuses; marks is null from removeAllSeries until the new scatter
// exists.
struct PriceChart::Parts final {
    QChart* chart = nullptr;
    QDateTimeAxis* x = nullptr;
    QValueAxis* y = nullptr;
    QScatterSeries* marks = nullptr;
};

PriceChart::PriceChart(QWidget* parent) : QWidget(parent), m(std::make_unique<Parts>()) {
    const QFont font = JapaneseProportionalFont(12);
    m->chart = new QChart;
    m->chart->legend()->setAlignment(Qt::AlignBottom);
    m->chart->legend()->setFont(font);
    m->chart->setTitleFont(font);
    m->chart->setMargins(QMargins(4, 4, 4, 4));
    m->x = new QDateTimeAxis;
    m->y = new QValueAxis;
    // %d shows whole yen on the price axis.
    m->y->setLabelFormat(QStringLiteral("%d"));
    m->y->setTitleText(QStringLiteral("円"));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(m->x), static_cast<QAbstractAxis*>(m->y)}) {
        axis->setLabelsFont(font);
        axis->setTitleFont(font);
    }
    m->chart->addAxis(m->x, Qt::AlignBottom);
    m->chart->addAxis(m->y, Qt::AlignLeft);
    auto* view = new QChartView(m->chart, this);
    view->setObjectName(QStringLiteral("chartView"));
    view->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Starts in the empty state, with its prompt title and a one-day axis.
    setPoints({});
}

PriceChart::~PriceChart() = default;

void PriceChart::setPoints(const QList<ListingPoint>& points) {
    // removeAllSeries deletes the old series, so the cached marks pointer is cleared along with
    // them.
    m->chart->removeAllSeries();
    m->marks = nullptr;
    const PriceLine line = PriceLineOf(points);
    m->chart->setTitle(points.isEmpty() ? QStringLiteral("商品を選ぶと価格の推移を表示します")
                                        : QString());
    // Without prices, the axis runs from 0 to 1000 yen.
    qreal low = 0;
    qreal high = 1000;
    if (!line.prices.isEmpty()) {
        const auto [least, most] =
            std::minmax_element(line.prices.cbegin(), line.prices.cend(),
                                [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        // Pads by 15 percent of the spread, at least 10 yen, and never below 0; for example,
        // prices from 1000 to 1200 give an axis from 970 to 1230.
        const qreal pad = std::max<qreal>((most->y() - least->y()) * 0.15, 10);
        low = std::max<qreal>(0, least->y() - pad);
        high = most->y() + pad;
    }
    m->y->setRange(low, high);
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With no points, the axis shows the last 24 hours up to now.
    QDateTime from = QDateTime::fromMSecsSinceEpoch(points.isEmpty() ? now - kDayMs : line.first);
    QDateTime to = QDateTime::fromMSecsSinceEpoch(points.isEmpty() ? now : line.end);
    // For example, from 10:00 on one day to 15:00 five days later widens to 6 whole days with 7
    // ticks; past 10 days it uses 5 ticks.
    if (from.msecsTo(to) > 2 * kDayMs) {
        // Over days: whole days, a tick at each midnight while they fit.
        from = from.date().startOfDay();
        to = to.date().addDays(1).startOfDay();
        const qint64 days = from.daysTo(to);
        m->x->setTickCount(days <= 10 ? static_cast<int>(days) + 1 : 5);
        m->x->setFormat(QStringLiteral("MM/dd"));
    } else {
        m->x->setTickCount(5);
        m->x->setFormat(QStringLiteral("MM/dd HH:mm"));
    }
    m->x->setRange(from, to);

    // Every series shares both axes; inLegend false hides the series' legend markers.
    auto add = [this](QAbstractSeries* series, bool inLegend) {
        m->chart->addSeries(series);
        series->attachAxis(m->x);
        series->attachAxis(m->y);
        if (!inLegend) {
            for (QLegendMarker* marker : m->chart->legend()->markers(series)) {
                marker->setVisible(false);
            }
        }
    };
    // Out of stock: the stretch shaded over the whole height, under the line.
    for (qsizetype i = 0; i < line.outOfStock.size(); ++i) {
        const auto [start, stop] = line.outOfStock[i];
        auto* area = new QAreaSeries;
        // The upper and lower lines are parented to the area and run at high and low, so the
        // shading fills the axis range.
        auto* upper = new QLineSeries(area);
        auto* lower = new QLineSeries(area);
        upper->append(static_cast<qreal>(start), high);
        upper->append(static_cast<qreal>(stop), high);
        lower->append(static_cast<qreal>(start), low);
        lower->append(static_cast<qreal>(stop), low);
        area->setUpperSeries(upper);
        area->setLowerSeries(lower);
        area->setName(QStringLiteral("在庫切れ"));
        area->setColor(QColor(160, 160, 160, 90));
        area->setPen(Qt::NoPen);
        // Only the first shaded stretch keeps a legend entry, so 在庫切れ appears once.
        add(area, i == 0);
    }
    // The price holds from one change point to the next: a step line, with the points marked.
    auto* steps = new QLineSeries;
    steps->setName(QStringLiteral("価格（セール中はセール価格）"));
    m->marks = new QScatterSeries;
    m->marks->setMarkerSize(7);
    for (qsizetype i = 0; i < line.prices.size(); ++i) {
        const QPointF& p = line.prices[i];
        // Each price runs flat until the next point's time, or until end for the last point, so
        // the line draws a flat segment and then a vertical jump.
        const qreal next =
            i + 1 < line.prices.size() ? line.prices[i + 1].x() : static_cast<qreal>(line.end);
        steps->append(p);
        steps->append(next, p.y());
        m->marks->append(p);
    }
    add(steps, true);
    // The scatter marks the change points without a legend entry and takes the step line's color
    // once both have been added.
    add(m->marks, false);
    m->marks->setColor(steps->color());
}

QList<QPointF> PriceChart::shownPrices() const {
    // Empty while marks is null.
    return m->marks ? m->marks->points() : QList<QPointF>();
}

QList<std::pair<qint64, qint64>> PriceChart::shownOutOfStock() const {
    QList<std::pair<qint64, qint64>> stretches;
    for (QAbstractSeries* series : m->chart->series()) {
        if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            // Each area's upper edge has the stretch's start and stop as its first and last x.
            const QList<QPointF> edge = area->upperSeries()->points();
            stretches.append(
                {static_cast<qint64>(edge.first().x()), static_cast<qint64>(edge.last().x())});
        }
    }
    return stretches;
}

#else

// Without Qt Charts: the change points as a table.
struct PriceChart::Parts final {
    // The fallback table: one row per point, in five columns.
    QTableWidget* table = nullptr;
};

PriceChart::PriceChart(QWidget* parent) : QWidget(parent), m(std::make_unique<Parts>()) {
    m->table = new QTableWidget(0, 5, this);
    m->table->setObjectName(QStringLiteral("tblPricePoints"));
    m->table->setHorizontalHeaderLabels({QStringLiteral("日時"), QStringLiteral("価格"),
                                         QStringLiteral("セール価格"), QStringLiteral("ポイント"),
                                         QStringLiteral("在庫")});
    m->table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m->table->verticalHeader()->setVisible(false);
    m->table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m->table);
}

PriceChart::~PriceChart() = default;

void PriceChart::setPoints(const QList<ListingPoint>& points) {
    // Extra rows are dropped, and every cell is then set again, so nothing from the previous
    // listing remains.
    m->table->setRowCount(static_cast<int>(points.size()));
    for (int row = 0; row < points.size(); ++row) {
        const ListingPoint& p = points[row];
        const QStringList values = {p.seen, p.price, p.salePrice, p.points, p.stock};
        for (int column = 0; column < values.size(); ++column) {
            auto* item = new QTableWidgetItem(values[column]);
            // The price, sale price and points columns are right-aligned.
            if (column >= 1 && column <= 3) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m->table->setItem(row, column, item);
        }
    }
    m->table->resizeColumnsToContents();
}

namespace {

// Rebuilds the points from the cells in the column order setPoints wrote, so ListingPoint's fields
// must stay in the order seen, price, salePrice, points, stock.
QList<ListingPoint> TablePoints(const QTableWidget& table) {
    QList<ListingPoint> points;
    for (int row = 0; row < table.rowCount(); ++row) {
        points.append(ListingPoint{table.item(row, 0)->text(), table.item(row, 1)->text(),
                                   table.item(row, 2)->text(), table.item(row, 3)->text(),
                                   table.item(row, 4)->text()});
    }
    return points;
}

}  // namespace

QList<QPointF> PriceChart::shownPrices() const {
    // Recomputed from the shown cells, giving the same line the chart backend would draw.
    return PriceLineOf(TablePoints(*m->table)).prices;
}

QList<std::pair<qint64, qint64>> PriceChart::shownOutOfStock() const {
    return PriceLineOf(TablePoints(*m->table)).outOfStock;
}

#endif

}  // namespace kobarin
