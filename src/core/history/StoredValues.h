#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

#include "history/Sqlite.h"
#include "items/ItemRow.h"

namespace kobarin::history {

// The values whose change makes a change point, in the column order of observation.
constexpr std::array<Column, 9> kTracked = {kDefaultPrice, kDiscountedPrice, kPointAmount,
                                            kInStock,      kReviewCount,     kReviewRate,
                                            kName,         kCondition,       kShipping};
enum TrackedValue : int {
    kPriceValue,
    kSaleValue,
    kPointsValue,
    kStockValue,
    kReviewCountValue,
    kReviewRateValue,
    kNameValue,
    kConditionValue,
    kShippingValue,
};
using TrackedValues = std::array<QString, kTracked.size()>;

// Long texts that seldom change are kept in a change point only when they changed; NULL there
// reads as the point before.
constexpr bool KeptWhenChanged(int value) {
    return value >= kNameValue;
}

inline const QString kInStockText = QStringLiteral("在庫あり");
inline const QString kOutOfStockText = QStringLiteral("在庫無し");

// Values are kept compactly and read back as the very same text: a number written as an integer
// is kept as one, the stock as 1 or 0, anything else as its text.
inline void BindStored(SqliteStatement& st, int index, int value, const QString& text) {
    if (value == kStockValue && (text == kInStockText || text == kOutOfStockText)) {
        st.bind(index, qint64{text == kInStockText});
        return;
    }
    if (value < kNameValue && value != kStockValue && !text.isEmpty()) {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok && QString::number(number) == text) {
            st.bind(index, number);
            return;
        }
    }
    st.bind(index, text);
}

// A null QString for NULL.
inline QString ReadStored(const SqliteStatement& st, int column, int value) {
    if (st.isInteger(column)) {
        const qint64 number = st.number(column);
        if (value == kStockValue) {
            return number ? kInStockText : kOutOfStockText;
        }
        return QString::number(number);
    }
    return st.isNull(column) ? QString() : st.text(column);
}

// Times are kept as seconds since the epoch and shown in local time.
inline QString ShownTime(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A digest of the tracked values, kept with the listing so that an unchanged one is recognised
// without reading its last change point. Fixed here (FNV-1a), never a per-process seeded hash.
inline qint64 StateDigest(const ItemRow& row) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint64_t unit) {
        h ^= unit;
        h *= 1099511628211ull;
    };
    for (const Column column : kTracked) {
        const QString& text = row[column];
        mix(static_cast<std::uint64_t>(text.size()) | (1ull << 40));
        for (const QChar c : text) {
            mix(c.unicode());
        }
    }
    return static_cast<qint64>(h);
}

}  // namespace kobarin::history
