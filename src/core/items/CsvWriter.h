#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "Result.h"

namespace kobarin {

// The 28 column names of the CSV header, in column order.
const QStringList& CsvHeaderNames();

// Streams the job's CSV file: CP932 bytes, every line ending in CR LF whatever the platform.
class CsvWriter final {
public:
    // Creates the file, or empties an existing one.
    Status open(const QString& path);
    Status writeHeader();
    Status close();
    bool isOpen() const { return m_file.isOpen(); }

private:
    Status writeLine(const QByteArray& line);

    QFile m_file;
};

}  // namespace kobarin
