#pragma once

#include <QString>
#include <optional>

#include "genres/GenreChecks.h"

namespace kobarin {

class IniFile;

// With a refreshed genre table, node positions change from one refresh to the next, so the
// checked genres are kept by ID in "[Genres] Checked=" ("id,id,..."), while "TreeList" keeps
// its meaning for the built-in table (the refreshed checks translated by ID).

// The IDs of the checked genres a job would request, in node order, joined by ",".
QString CheckedGenreIds(const GenreChecks& checks);
// Checks the requestable genres whose IDs are listed and completes their ancestors.
void CheckGenresById(GenreChecks& checks, const QString& ids);

// "TreeList" in the refreshed table's node order, from "Checked" when stored, else from the
// built-in "TreeList" by ID.
QString RefreshedTreeList(const GenreCatalog& refreshed, const IniFile& ini,
                          const QString& builtInTreeList);
// Writes "Checked" and gives the built-in "TreeList" that stands for the same genres.
QString StoreRefreshedChecks(IniFile& ini, const GenreChecks& refreshedChecks);

}  // namespace kobarin
