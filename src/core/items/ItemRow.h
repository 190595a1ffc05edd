/*
 * Indexes one listing's 28 text values by column: each enumerator is a position in ItemRow, a
 * fixed array of QStrings.
 */
#pragma once

#include <QString>
#include <array>

namespace kobarin {

// The 28 CSV columns of one listing, in column order.
enum Column : int {
    kCode,
    kName,
    kGenre,
    kDescription,
    kHeadline,
    kDefaultPrice,
    kDiscountedPrice,
    kTaxIncluded,
    kFixedPrice,
    kPointAmount,
    kPointTimes,
    kInStock,
    kCondition,
    kShipping,
    kBrand,
    kJanCode,
    kIsbn,
    kReviewRate,
    kReviewCount,
    kStoreReviewRate,
    kStoreReviewCount,
    kStoreId,
    kStoreName,
    kStoreUrl,
    kImageUrl,
    kReviewUrl,
    kStoreReviewUrl,
    kItemUrl,
    // Stays last, so its value, 28, counts the columns above and sizes ItemRow.
    kColumnCount
};

using ItemRow = std::array<QString, kColumnCount>;

}  // namespace kobarin
