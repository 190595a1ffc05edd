#pragma once

#include <QString>
#include <QStringList>

namespace kobarin {

// The extension a save dialog's file type stands for: ".xlsx" for "Excel ブック (*.xlsx)".
QString FileTypeExtension(const QString& filter);

// A name the user typed, given the file type chosen in the dialog: kept when it ends in that
// type's extension, the extension of another listed type replaced (a default name carried over
// from the first type), the type's extension appended otherwise.
QString WithChosenFileType(const QString& path, const QString& chosenFilter,
                           const QStringList& filters);

}  // namespace kobarin
