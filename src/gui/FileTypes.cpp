/*
 * Finds the extension a save-dialog filter names and makes a typed file name carry the chosen
 * type's extension.
 */
#include "FileTypes.h"

#include <QRegularExpression>

namespace kobarin {

QString FileTypeExtension(const QString& filter) {
    // Captures the dot and what follows the first "*" up to a space or ")"; no match gives an
    // empty extension.
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[^ )]+)"));
    return pattern.match(filter).captured(1);
}

QString WithChosenFileType(const QString& path, const QString& chosenFilter,
                           const QStringList& filters) {
    const QString extension = FileTypeExtension(chosenFilter);
    if (extension.isEmpty() || path.endsWith(extension, Qt::CaseInsensitive)) {
        return path;
    }
    for (const QString& other : filters) {
        const QString otherExtension = FileTypeExtension(other);
        if (!otherExtension.isEmpty() && path.endsWith(otherExtension, Qt::CaseInsensitive)) {
            // "Book.csv" with "(*.xlsx)" chosen and a CSV filter listed becomes "Book.xlsx";
            // comparisons ignore case.
            return path.left(path.size() - otherExtension.size()) + extension;
        }
    }
    return path + extension;
}

}  // namespace kobarin
