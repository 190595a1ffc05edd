#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "Result.h"

namespace kobarin {

// A Windows profile file ("[Section]", "key=value") in CP932. The whole file is read once;
// writes change the document in memory and Save() writes it whole under a temporary name
// that then replaces the file. Everything not written — other sections and keys, comments,
// blank lines, line ends — stays byte for byte.
class IniFile final {
public:
    // A missing file reads as an empty one; a file that exists but cannot be read is an error.
    static Result<IniFile> Load(const QString& path);

    bool HasSection(const QString& section) const { return findSection(section).first >= 0; }
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives the fallback.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    bool ReadBool(const QString& section, const QString& key, bool fallback = false) const;

    // Replaces the key's value where it stands, or appends the key at the end of its section,
    // or appends the section; names match without regard to letter case.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    Status Save() const;
    QByteArray bytes() const;

private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\r\n", "\n", "\r" or empty for a last line without one
    };

    explicit IniFile(QString path) : m_path(std::move(path)) {}
    // Index range [first, last) of the section's body, or first = -1 when it is missing.
    std::pair<int, int> findSection(const QString& section) const;
    int findKey(const QString& section, const QString& key) const;
    void insertLine(int at, const QByteArray& text);

    QString m_path;
    std::vector<Line> m_lines;
    QByteArray m_lineEnd = "\r\n";  // for lines the program adds
};

}  // namespace kobarin
