#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Result.h"
#include "genres/GenreCatalog.h"

namespace kobarin {

// A genre table refreshed from the marketplace, kept beside the settings file in the form of
// the built-in one: UTF-8, one "depth:id:name" row a line, pre-order, depths 0 to 2.
inline const QString kGenreFileName = QStringLiteral("genres.txt");

QString GenreFilePathBeside(const QString& settingsPath);

// A genre ID as the table keeps it: 1 to 9 decimal digits, no leading zero.
bool IsDecimalGenreId(const QString& id);

// The rows when every line is sound; else "line N: why".
Result<QStringList> CheckGenreRows(const QByteArray& bytes);
Status WriteGenreFile(const QString& path, const QStringList& rows);

// The table a run uses: the refreshed one when its file is present and sound, else the built-in
// one; `notice` says why a present file was not used.
struct GenreTableChoice final {
    std::optional<GenreCatalog> refreshed;
    QString notice;

    const GenreCatalog& catalog() const;
};

GenreTableChoice ChooseGenreTable(const QString& settingsPath);

}  // namespace kobarin
