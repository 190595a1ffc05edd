/*
 * Reads a finished .xlsx package back to tell whether it is whole. ReadDirectory finds the members
 * through the zip end record, or through the zip64 record when one is present. Inflate then
 * streams each chosen member, stored or deflated, through a callback while it counts the size and
 * CRC against the directory. XML parts go through XmlCheck, a streaming well-formedness check. The
 * sheet part goes through SheetCheck, which skips the expected count of row bytes and checks only
 * the markup around them.
 */
#include "items/WorkbookCheck.h"

#include <zlib.h>
#include <QFile>
#include <QList>
#include <QXmlStreamReader>
#include <functional>
#include <optional>

namespace kobarin {
namespace {

constexpr qint64 kChunk = 64 * 1024;
// Head markup longer than this with no sheetData start fails the check, which bounds the buffered
// head.
constexpr qsizetype kLongestMarkup = 1024 * 1024;  // the sheet's parts around its rows
const QByteArray kRowsStart = "<sheetData>";
const QByteArray kRowsEnd = "</sheetData>";

// A little-endian integer of `bytes` bytes, as zip stores them: the bytes {0x34, 0x12} give
// 0x1234.
quint64 Le(const char* p, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uchar>(p[i]);
    }
    return value;
}

// One central-directory entry. Method 0 is stored and 8 (Z_DEFLATED) is deflated; any other method
// makes Inflate fail.
struct Member {
    QByteArray name;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 size = 0;
    quint64 offset = 0;  // of its local header
};

// The sizes and offset that did not fit 32 bits, from a zip64 extra field.
void ReadZip64Extra(const QByteArray& extra, Member& m) {
    // Walks the extra field's records, each a 2-byte id and a 2-byte length followed by that many
    // bytes, until it finds id 1.
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint64 id = Le(extra.constData() + at, 2);
        const qsizetype length = static_cast<qsizetype>(Le(extra.constData() + at + 2, 2));
        if (id == 1) {
            const char* p = extra.constData() + at + 4;
            qsizetype left = std::min(length, extra.size() - at - 4);
            // Only fields whose 32-bit value was 0xFFFFFFFF have an 8-byte value here, and they
            // come in this order: size, packed size, offset.
            for (quint64* field : {&m.size, &m.packed, &m.offset}) {
                if (*field == 0xFFFFFFFFu && left >= 8) {
                    *field = Le(p, 8);
                    p += 8;
                    left -= 8;
                }
            }
            return;
        }
        at += 4 + length;
    }
}

// The members of the package, from its central directory.
std::optional<QList<Member>> ReadDirectory(QFile& file) {
    const qint64 fileSize = file.size();
    // The end record is 22 bytes plus a comment of up to 0xFFFF bytes, and it may be preceded by a
    // 20-byte zip64 locator, so the search covers that much of the file's end.
    const qint64 tailSize = std::min<qint64>(fileSize, 22 + 0xFFFF + 20);
    if (tailSize < 22 || !file.seek(fileSize - tailSize)) {
        return std::nullopt;
    }
    const QByteArray tail = file.read(tailSize);
    const qsizetype end = tail.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > tail.size()) {
        return std::nullopt;
    }
    const char* e = tail.constData() + end;
    quint64 count = Le(e + 10, 2);
    quint64 dirSize = Le(e + 12, 4);
    quint64 dirOffset = Le(e + 16, 4);
    // A zip64 locator ends where the end record starts. Its 8-byte offset leads to the zip64 end
    // record, whose count and directory position replace the narrower ones.
    if (end >= 20 && tail.mid(end - 20, 4) == "PK\x06\x07") {
        if (!file.seek(static_cast<qint64>(Le(tail.constData() + end - 20 + 8, 8)))) {
            return std::nullopt;
        }
        const QByteArray record = file.read(56);
        if (record.size() != 56 || !record.startsWith("PK\x06\x06")) {
            return std::nullopt;
        }
        count = Le(record.constData() + 32, 8);
        dirSize = Le(record.constData() + 40, 8);
        dirOffset = Le(record.constData() + 48, 8);
    }
    if (dirOffset + dirSize > static_cast<quint64>(fileSize) ||
        !file.seek(static_cast<qint64>(dirOffset))) {
        return std::nullopt;
    }
    const QByteArray dir = file.read(static_cast<qint64>(dirSize));
    QList<Member> members;
    qsizetype at = 0;
    // A bad signature, or a header running past the directory, fails the whole read.
    for (quint64 i = 0; i < count; ++i) {
        if (at + 46 > dir.size() || !dir.mid(at, 4).startsWith("PK\x01\x02")) {
            return std::nullopt;
        }
        const char* h = dir.constData() + at;
        const auto nameLength = static_cast<qsizetype>(Le(h + 28, 2));
        const auto extraLength = static_cast<qsizetype>(Le(h + 30, 2));
        const auto commentLength = static_cast<qsizetype>(Le(h + 32, 2));
        if (at + 46 + nameLength + extraLength + commentLength > dir.size()) {
            return std::nullopt;
        }
        Member m;
        m.method = static_cast<quint16>(Le(h + 10, 2));
        m.crc = static_cast<quint32>(Le(h + 16, 4));
        m.packed = Le(h + 20, 4);
        m.size = Le(h + 24, 4);
        m.offset = Le(h + 42, 4);
        m.name = dir.mid(at + 46, nameLength);
        ReadZip64Extra(dir.mid(at + 46 + nameLength, extraLength), m);
        members.append(m);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

// Inflates a member piece by piece into `take`; false unless it ends as its directory says.
bool Inflate(QFile& file, const Member& m, const std::function<bool(const QByteArray&)>& take) {
    if (!file.seek(static_cast<qint64>(m.offset))) {
        return false;
    }
    // The data start is taken from the local header's own name and extra lengths, not from the
    // directory's.
    const QByteArray local = file.read(30);
    if (local.size() != 30 || !local.startsWith("PK\x03\x04") ||
        !file.seek(static_cast<qint64>(m.offset) + 30 +
                   static_cast<qint64>(Le(local.data() + 26, 2)) +
                   static_cast<qint64>(Le(local.data() + 28, 2)))) {
        return false;
    }
    if (m.method != 0 && m.method != Z_DEFLATED) {
        return false;
    }
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, as zip members store it.
    if (m.method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        return false;
    }
    quint64 left = m.packed;
    quint64 size = 0;
    uLong crc = crc32(0, nullptr, 0);
    QByteArray out(4 * kChunk, Qt::Uninitialized);
    bool ok = true;
    // A stored member has no stream end to wait for, so it counts as ended from the start.
    bool ended = m.method == 0;
    while (ok && left > 0) {
        // Reads no further than the packed size, so bytes past this member never reach the
        // inflater.
        QByteArray in = file.read(static_cast<qint64>(std::min<quint64>(left, kChunk)));
        if (in.isEmpty()) {
            ok = false;
            break;
        }
        left -= static_cast<quint64>(in.size());
        if (m.method == 0) {
            size += static_cast<quint64>(in.size());
            crc = crc32(crc, reinterpret_cast<const Bytef*>(in.constData()),
                        static_cast<uInt>(in.size()));
            ok = take(in);
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        // Output larger than the buffer takes several rounds; input left after the stream end is
        // not inflated.
        while (ok && z.avail_in > 0 && !ended) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                ok = false;
                break;
            }
            ended = status == Z_STREAM_END;
            const auto produced = static_cast<qsizetype>(out.size() - z.avail_out);
            size += static_cast<quint64>(produced);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(out.constData()),
                        static_cast<uInt>(produced));
            ok = take(QByteArray::fromRawData(out.constData(), produced));
        }
    }
    if (m.method == Z_DEFLATED) {
        inflateEnd(&z);
    }
    // Whole only if every packed byte was read, the stream ended, and the output length and CRC-32
    // match the directory's.
    return ok && ended && left == 0 && size == m.size && crc == m.crc;
}

// Well-formedness of an XML document that arrives piece by piece.
class XmlCheck final {
public:
    // Running out of data mid-document counts as success here, and only whole() can then reject
    // it; any other error fails at once.
    bool add(const QByteArray& bytes) {
        if (m_ended) {
            return bytes.trimmed().isEmpty();  // only white space may follow the document
        }
        if (bytes.isEmpty()) {
            return true;
        }
        m_reader.addData(bytes);
        do {
            if (m_reader.readNext() == QXmlStreamReader::EndDocument) {
                m_ended = true;
            }
        } while (!m_reader.atEnd());
        return !m_reader.hasError() ||
               m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    }
    // True only once the document reached its end with no error, so a truncated part fails here.
    bool whole() const { return m_ended && !m_reader.hasError(); }

private:
    QXmlStreamReader m_reader;
    bool m_ended = false;
};

// The sheet: its rows are counted, not parsed; the markup around them, which may be long
// (a link list), goes through one XML check as a document whose sheetData is empty.
class SheetCheck final {
public:
    explicit SheetCheck(qint64 rowBytes) : m_rowsLeft(rowBytes) {}

    // Goes through three parts in order: it buffers the head until "<sheetData>", skips m_rowsLeft
    // bytes unseen, then matches "</sheetData>" and checks the rest. Each part passes what is left
    // of a piece on by calling itself.
    bool add(const QByteArray& bytes) {
        switch (m_part) {
            case Part::Head: {
                m_start += bytes;
                const qsizetype start = m_start.indexOf(kRowsStart);
                if (start < 0) {
                    return m_start.size() <= kLongestMarkup;
                }
                const qsizetype rows = start + kRowsStart.size();
                m_part = Part::Rows;
                // Example: if the opening tag in the buffered head ends at byte 60 of 100, those
                // 60 bytes go to the XML check and the other 40 start the rows.
                return m_markup.add(m_start.left(rows)) && add(m_start.mid(rows));
            }
            case Part::Rows: {
                const qint64 rows = std::min<qint64>(m_rowsLeft, bytes.size());
                m_rowsLeft -= rows;
                if (m_rowsLeft > 0) {
                    return true;
                }
                m_part = Part::End;
                m_start.clear();
                // With rowBytes 1000 and 400 already counted, a 700-byte piece counts 600 more and
                // passes its last 100 bytes on to End.
                return add(bytes.mid(static_cast<qsizetype>(rows)));
            }
            case Part::End:
                // The rows must end exactly where the tag that closes them begins.
                if (m_start.size() < kRowsEnd.size()) {
                    m_start += bytes.left(kRowsEnd.size() - m_start.size());
                    if (!kRowsEnd.startsWith(m_start)) {
                        return false;
                    }
                }
                // The closing tag and what follows go to the same reader, so it sees a sheetData
                // with nothing inside it.
                return m_markup.add(bytes);
        }
        return false;
    }
    // Whole when all the rows were counted, the bytes right after them are exactly "</sheetData>",
    // and the markup around them is well formed.
    bool whole() const { return m_part == Part::End && m_start == kRowsEnd && m_markup.whole(); }

private:
    enum class Part { Head, Rows, End };
    Part m_part = Part::Head;
    qint64 m_rowsLeft;
    QByteArray m_start;  // the head up to the rows, then the first bytes after them
    XmlCheck m_markup;
};

// Parts of any other name are not read at all.
bool IsXml(const QByteArray& name) {
    return name.endsWith(".xml") || name.endsWith(".rels");
}

}  // namespace

// Members are read in directory order through one file handle, since Inflate seeks to each
// member's own offset.
bool WorkbookIsWhole(const QString& path, const QByteArray& sheetPart, qint64 rowBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const auto members = ReadDirectory(file);
    if (!members) {
        return false;
    }
    bool sheetSeen = false;
    for (const Member& m : *members) {
        // With a rowBytes of 0 or less, the sheet part gets only the plain XML check.
        if (m.name == sheetPart && rowBytes > 0) {
            sheetSeen = true;
            SheetCheck sheet(rowBytes);
            if (!Inflate(file, m, [&](const QByteArray& b) { return sheet.add(b); }) ||
                !sheet.whole()) {
                return false;
            }
        } else if (IsXml(m.name)) {
            sheetSeen = sheetSeen || m.name == sheetPart;
            XmlCheck xml;
            if (!Inflate(file, m, [&](const QByteArray& b) { return xml.add(b); }) ||
                !xml.whole()) {
                return false;
            }
        }
    }
    // A package that lacks the sheet part is not whole.
    return sheetSeen;
}

}  // namespace kobarin
