/*
 * Translates genre checks between genre tables by genre ID, so a selection survives when node
 * positions differ. Checks are read out as a comma-joined list of the IDs of requestable nodes and
 * applied back to another table's GenreChecks. MakeTreeList then turns the result into the
 * per-node "1"/"0" string.
 */
#include "settings/CheckedGenres.h"

#include <QSet>

#include "genres/Uniresrc.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace kobarin {
namespace {

const QString kSection = QStringLiteral("Genres");
const QString kKey = QStringLiteral("Checked");

}  // namespace

QString CheckedGenreIds(const GenreChecks& checks) {
    const GenreCatalog& catalog = checks.catalog();
    QStringList ids;
    for (int i = 0; i < catalog.size(); ++i) {
        if (checks.GetNodeChecked(i) && catalog.isRequestable(i)) {
            ids.append(catalog.node(i).id);
        }
    }
    return ids.join(u',');
}

void CheckGenresById(GenreChecks& checks, const QString& ids) {
    // Empty parts are skipped and duplicate IDs collapse; IDs unknown to the catalog, or belonging
    // to nodes that are not requestable, are ignored.
    const QStringList list = ids.split(u',', Qt::SkipEmptyParts);
    const QSet<QString> wanted(list.begin(), list.end());
    const GenreCatalog& catalog = checks.catalog();
    for (int i = 0; i < catalog.size(); ++i) {
        if (catalog.isRequestable(i) && wanted.contains(catalog.node(i).id)) {
            checks.SetNodeChecked(i, true);
            checks.CheckParents(i, true);
        }
    }
}

QString RefreshedTreeList(const GenreCatalog& refreshed, const IniFile& ini,
                          const QString& builtInTreeList) {
    QString ids = ini.ReadString(kSection, kKey, QString());
    // The second read tells an absent key (the fallback "-" comes back) from a present but empty
    // one. Only an absent key falls back to the built-in TreeList, while "Checked=" restores
    // nothing checked.
    if (ids.isEmpty() && ini.ReadString(kSection, kKey, QStringLiteral("-")) != QString()) {
        GenreChecks builtIn(BuiltInGenreCatalog());
        if (RestoreTreeList(builtIn, builtInTreeList).all) {
            return QString(refreshed.size(), u'1');  // all genres stay all genres
        }
        ids = CheckedGenreIds(builtIn);
    }
    GenreChecks checks(refreshed);
    CheckGenresById(checks, ids);
    return MakeTreeList(checks);
}

QString StoreRefreshedChecks(IniFile& ini, const GenreChecks& refreshedChecks) {
    const QString ids = CheckedGenreIds(refreshedChecks);
    ini.WriteString(kSection, kKey, ids);
    if (refreshedChecks.SyncMasterCheck(true)) {
        return QString(BuiltInGenreCatalog().size(), u'1');  // all genres stay all genres
    }
    GenreChecks builtIn(BuiltInGenreCatalog());
    CheckGenresById(builtIn, ids);
    return MakeTreeList(builtIn);
}

}  // namespace kobarin
