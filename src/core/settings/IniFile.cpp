/*
 * Keeps a profile file as a list of raw lines, each with its own line end, so untouched bytes are
 * written back unchanged. findSection and findKey locate a key by case-insensitive name in the
 * first matching section. Reads decode the value from CP932; writes edit one line in place or
 * insert lines through insertLine, and bytes() joins them again for Save().
 */
#include "settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "text/Codepage.h"

namespace kobarin {
namespace {

QString Trimmed(const QByteArray& bytes) {
    return Codepage::FromCp932(bytes.trimmed());
}

bool IsComment(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    return t.startsWith(';') || t.startsWith('#');
}

// The section a line opens, or a null string when it opens none.
QString SectionName(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    if (!t.startsWith('[')) {
        return QString();
    }
    const qsizetype close = t.indexOf(']');
    return close < 0 ? QString() : Codepage::FromCp932(t.mid(1, close - 1)).trimmed();
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

Result<IniFile> IniFile::Load(const QString& path) {
    IniFile ini(path);
    if (!QFileInfo::exists(path)) {
        return Result<IniFile>::ok(std::move(ini));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<IniFile>::fail(file.errorString());
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Result<IniFile>::fail(file.errorString());
    }
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        Line line{data.mid(pos, end - pos), {}};
        if (end < data.size()) {
            // A lone "\r" or "\n" also ends a line. "a\r\nb" gives "a" with "\r\n" and "b" with no
            // end, and "a\n\rb" gives "a", an empty line ended by "\r", and "b".
            const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
            line.end = data.mid(end, crlf ? 2 : 1);
        }
        pos = end + line.end.size();
        // Only the first line end found sets m_lineEnd; a file without any line end keeps "\r\n".
        if (ini.m_lines.empty() && !line.end.isEmpty()) {
            ini.m_lineEnd = line.end;  // new lines follow the file's own line ends
        }
        ini.m_lines.push_back(std::move(line));
    }
    return Result<IniFile>::ok(std::move(ini));
}

std::pair<int, int> IniFile::findSection(const QString& section) const {
    const int count = static_cast<int>(m_lines.size());
    for (int i = 0; i < count; ++i) {
        const QString name = SectionName(m_lines[static_cast<std::size_t>(i)].text);
        // Only the first section with the name counts. Its body runs to the next line that opens a
        // section, and a "[" line without "]" opens none.
        if (!name.isNull() && SameName(name, section)) {
            int last = i + 1;
            while (last < count &&
                   SectionName(m_lines[static_cast<std::size_t>(last)].text).isNull()) {
                ++last;
            }
            return {i + 1, last};
        }
    }
    return {-1, -1};
}

int IniFile::findKey(const QString& section, const QString& key) const {
    const auto [first, last] = findSection(section);
    // A missing section gives first = -1, so the loop does not run and the key reads as absent.
    for (int i = first; i >= 0 && i < last; ++i) {
        const QByteArray& text = m_lines[static_cast<std::size_t>(i)].text;
        const qsizetype eq = text.indexOf('=');
        // eq > 0 skips lines that start with "=", and comment lines are skipped even when they
        // hold "=".
        if (eq > 0 && !IsComment(text) && SameName(Trimmed(text.left(eq)), key)) {
            return i;
        }
    }
    return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& fallback) const {
    const int i = findKey(section, key);
    if (i < 0) {
        return fallback;
    }
    // Blanks around the value are dropped, as the Windows profile functions drop them.
    const QByteArray& text = m_lines[static_cast<std::size_t>(i)].text;
    // The value is everything after the first "=", so "a=b=c" reads as "b=c" for key "a".
    return Codepage::FromCp932(text.mid(text.indexOf('=') + 1).trimmed());
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    int value = 0;
    // Example: "0x1F" gives 31; "0x", "0x1G" or an empty or absent value give the fallback.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        const bool allHex =
            !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c);
            });
        value = allHex ? static_cast<int>(digits.toUInt(&ok, 16)) : 0;
    } else {
        value = text.toInt(&ok, 10);
        // Decimal text with an inner space or a leading "+" is refused, so "+5" gives the fallback
        // while "-7" gives -7.
        ok = ok && !text.contains(u' ') && !text.startsWith(u'+');
    }
    return ok ? value : fallback;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    // Any nonzero integer is true, so "2" reads as true, and text such as "yes" gives the
    // fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::insertLine(int at, const QByteArray& text) {
    // The line before gets a line end if the file ended without one.
    if (at > 0 && m_lines[static_cast<std::size_t>(at - 1)].end.isEmpty()) {
        m_lines[static_cast<std::size_t>(at - 1)].end = m_lineEnd;
    }
    m_lines.insert(m_lines.begin() + at, Line{text, m_lineEnd});
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray encodedValue = Codepage::ToCp932(value);
    const int existing = findKey(section, key);
    if (existing >= 0) {
        // Only the value changes; the key keeps its spelling.
        QByteArray& text = m_lines[static_cast<std::size_t>(existing)].text;
        // Blanks around the key and the "=" are dropped: "Word = old" becomes "Word=new".
        text = text.left(text.indexOf('=')).trimmed() + '=' + encodedValue;
        return;
    }
    const QByteArray line = Codepage::ToCp932(key) + '=' + encodedValue;
    auto [first, last] = findSection(section);
    if (first < 0) {
        // A missing section goes at the end of the file. insertLine first gives a last line
        // without a line end one, so the header does not join it.
        insertLine(static_cast<int>(m_lines.size()), '[' + Codepage::ToCp932(section) + ']');
        insertLine(static_cast<int>(m_lines.size()), line);
        return;
    }
    // After the section's last entry, before the blank lines that separate it from the next.
    while (last > first && m_lines[static_cast<std::size_t>(last - 1)].text.trimmed().isEmpty()) {
        --last;
    }
    insertLine(last, line);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::bytes() const {
    QByteArray out;
    for (const Line& line : m_lines) {
        out += line.text + line.end;
    }
    return out;
}

Status IniFile::Save() const {
    QSaveFile file(m_path);
    const QByteArray data = bytes();
    // Without a successful commit, QSaveFile discards its temporary file and the existing file is
    // not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return Status::fail(file.errorString());
    }
    return okStatus();
}

}  // namespace kobarin
