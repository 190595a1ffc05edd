/*
 * Splits the embedded genre text into rows once, on first use, and builds the built-in catalog
 * from those rows once as well.
 */
#include "genres/Uniresrc.h"

#include <QStringList>

namespace kobarin {
namespace detail {
extern const char kGenreTableText[];
}

namespace {

const QStringList& GenreTable() {
    static const QStringList rows =
        QString::fromUtf8(detail::kGenreTableText).split(u'\n', Qt::SkipEmptyParts);
    return rows;
}

}  // namespace

QString GenreRow(int index) {
    return GenreTable().at(index);
}

const GenreCatalog& BuiltInGenreCatalog() {
    static const GenreCatalog catalog = GenreCatalog::FromRows(GenreTable());
    return catalog;
}

}  // namespace kobarin
