#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "TimeScale.h"

namespace kobarin::test {

// A real 40 x 20 PNG: wider than high, so a picture cell scales it by its width.
inline const QByteArray kSmallPng = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d49484452000000280000001408020000007024e8ec000000244944415478da63382"
    "12737208861d4e2518b472d1eb578d4e2518b472d1eb578e4580c0052e12cae4ee105b00000000049454e44ae426"
    "082");

// What an independent reader (openpyxl, under Debian's own Python) finds in a workbook; an
// empty object when it could not read it, with its complaint in *report.
inline QJsonObject ReadWorkbook(const QString& path, QString* report = nullptr) {
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(KOBARIN_READ_WORKBOOK), path});
    if (!reader.waitForFinished(Bound(120000)) || reader.exitCode() != 0) {
        if (report != nullptr) {
            *report = QString::fromUtf8(reader.readAllStandardError());
        }
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

}  // namespace kobarin::test
