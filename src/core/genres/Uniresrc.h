#pragma once

#include <QString>

#include "genres/GenreCatalog.h"

namespace kobarin {

// The marketplace's genre table, built into the program: one row per node of the genre tree,
// in pre-order, stored as "depth:id:name".
constexpr int kGenreTableRows = 3825;

// Row index (0 .. kGenreTableRows - 1) exactly as stored.
QString GenreRow(int index);

// The tree made from the table, built once on first use.
const GenreCatalog& BuiltInGenreCatalog();

}  // namespace kobarin
