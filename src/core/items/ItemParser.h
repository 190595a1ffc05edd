#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "Result.h"
#include "items/ItemRow.h"

namespace kobarin {

// One genre of a hit's chain, as the response spells it.
struct HitGenre final {
    QString id, name, depth;
};

struct SearchResponse final {
    long long totalResultsAvailable = 0;
    std::vector<ItemRow> rows;      // one per element of "hits", in response order
    std::vector<long long> prices;  // each hit's "price" (what price ranges filter on), -1 if none
    // Each hit's "parentGenreCategories" from the top level down, then its "genreCategory".
    std::vector<std::vector<HitGenre>> genreChains;
};

// Reads an item-search response (V3 JSON) into rows. Numbers keep the spelling of the
// response; null and missing members give empty values.
Result<SearchResponse> ParseSearchResponse(const QByteArray& json);

}  // namespace kobarin
