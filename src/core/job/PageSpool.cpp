/*
 * Keeps prefetched search pages on disk, one file per genre entry, and reads them back for a
 * resumed job. A file may open with a "Base" line holding the slices where its pages begin. Then
 * come pages, each a "Page" header line (tag, usable flag, listings asked, six slice numbers, body
 * length, image letters), the body and a newline. load() stops at the first page that does not
 * parse or is cut short. So append() undoes a failed write, and keep() truncates to whole pages
 * using the offsets load() recorded.
 */
#include "job/PageSpool.h"

#include <QDir>
#include <QFile>

#include "items/ItemParser.h"

namespace kobarin {
namespace {

const QByteArray kPage = "Page";
const QByteArray kBase = "Base";
// Header lines are read with this bound; a longer line comes back without its '\n' and ends the
// read.
constexpr qint64 kLongestLine = 4096;

// Each number gets a leading space so the text can follow a tag directly: {1, 50} gives " 1 50".
QByteArray Numbers(std::initializer_list<qint64> numbers) {
    QByteArray text;
    for (qint64 n : numbers) {
        text += ' ' + QByteArray::number(n);
    }
    return text;
}

// Six numbers in the order priced, low, high, start, seen, pageOnly, with the flags as 0 or 1;
// SliceAt reads them back in the same order.
QByteArray SliceNumbers(const ResumeSlice& s) {
    return Numbers(
        {qint64(s.priced), s.low, s.high, qint64(s.start), qint64(s.seen), qint64(s.pageOnly)});
}

// Reads `count` non-negative numbers from fields[from]; false when they are not there.
bool ReadNumbers(const QList<QByteArray>& fields, qsizetype from, qsizetype count,
                 std::vector<qint64>& numbers) {
    // Enough fields must be present before any is read, so a short line fails instead of reading
    // past the list.
    if (fields.size() < from + count) {
        return false;
    }
    for (qsizetype i = from; i < from + count; ++i) {
        bool ok = false;
        numbers.push_back(fields.at(i).toLongLong(&ok));
        // A number already pushed stays in the vector on failure, but callers drop the vector
        // whenever this returns false.
        if (!ok || numbers.back() < 0) {
            return false;
        }
    }
    return true;
}

ResumeSlice SliceAt(const std::vector<qint64>& n, std::size_t i) {
    return ResumeSlice{
        n[i] != 0,    n[i + 1], n[i + 2], static_cast<int>(n[i + 3]), static_cast<int>(n[i + 4]),
        n[i + 5] != 0};
}

// An empty image list is written as "-" so the line always splits into 12 fields: "Page", tag,
// usable, results, six slice numbers, length, images.
QByteArray Header(const QByteArray& tag, const PageSpool::Page& p, qint64 length) {
    return kPage + ' ' + tag + Numbers({qint64(p.usable), qint64(p.results)}) +
           SliceNumbers(p.piece) + Numbers({length}) + ' ' +
           (p.images.isEmpty() ? QByteArray("-") : p.images) + '\n';
}

// Reads a page's header line; false when it is not one of this job.
bool ParseHeader(const QByteArray& line, const QByteArray& tag, PageSpool::Page& p) {
    const QList<QByteArray> fields = line.split(' ');
    std::vector<qint64> n;
    // Twelve fields: two words, nine numbers, then the image letters.
    if (fields.size() != 12 || fields.at(0) != kPage || fields.at(1) != tag ||
        !ReadNumbers(fields, 2, 9, n)) {
        return false;
    }
    p.usable = n[0] != 0;
    p.results = static_cast<int>(n[1]);
    p.piece = SliceAt(n, 2);
    p.length = n[8];
    p.images = fields.at(11) == "-" ? QByteArray() : fields.at(11);
    return true;
}

// Reads a file's first line when it says where its pages begin.
bool ParseBase(const QByteArray& line, const QByteArray& tag, QList<ResumeSlice>& base) {
    const QList<QByteArray> fields = line.split(' ');
    std::vector<qint64> n;
    // Every six numbers after "Base" and the tag make one slice, so a count that is not a multiple
    // of six rejects the line.
    if (fields.size() < 2 || fields.at(0) != kBase || fields.at(1) != tag ||
        (fields.size() - 2) % 6 != 0 || !ReadNumbers(fields, 2, fields.size() - 2, n)) {
        return false;
    }
    for (std::size_t i = 0; i < n.size(); i += 6) {
        base.append(SliceAt(n, i));
    }
    return true;
}

// Takes what the genre walk needs from a usable answer; false when it does not parse.
bool ReadAnswer(PageSpool::Page& page, const QByteArray& body) {
    const auto parsed = ParseSearchResponse(body);
    if (!parsed) {
        return false;
    }
    page.total = parsed.value().totalResultsAvailable;
    page.rowCount = static_cast<int>(parsed.value().rows.size());
    page.prices = parsed.value().prices;
    return true;
}

// The message tells reading from writing and shows the file's native path with Qt's error text.
QString SpoolFailure(const QFile& file, bool reading) {
    return (reading ? QStringLiteral("先読みしたページを読み取れませんでした。\n%1\n%2")
                    : QStringLiteral("先読みしたページを書き込めませんでした。\n%1\n%2"))
        .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

}  // namespace

// ImageFromLetter turns any unknown letter back into NotTried, so each of the four results
// survives the round trip.
char ImageLetter(ImageResult result) {
    switch (result) {
        case ImageResult::Saved:
            return 'S';
        case ImageResult::NotFetched:
            return 'F';
        case ImageResult::NotWritten:
            return 'W';
        case ImageResult::NotTried:
            break;
    }
    return 'N';
}

ImageResult ImageFromLetter(char letter) {
    switch (letter) {
        case 'S':
            return ImageResult::Saved;
        case 'F':
            return ImageResult::NotFetched;
        case 'W':
            return ImageResult::NotWritten;
        default:
            return ImageResult::NotTried;
    }
}

QString PageSpoolFor(const QString& csvPath) {
    return csvPath + QStringLiteral(".pages");
}

void DiscardResumeFiles(const QString& csvPath) {
    QFile::remove(ResumePathFor(csvPath));
    QFile::remove(ResumeLogPathFor(csvPath));
    // removeAll matches files by name only, so the tag passed here plays no part.
    PageSpool(PageSpoolFor(csvPath), QByteArray()).removeAll();
}

QString PageSpool::fileOf(int entry) const {
    return m_folder + QStringLiteral("/entry-%1").arg(entry);
}

QSet<int> PageSpool::stored() const {
    QSet<int> entries;
    const QString prefix = QStringLiteral("entry-");
    for (const QString& name : QDir(m_folder).entryList({prefix + u'*'}, QDir::Files)) {
        bool ok = false;
        // Names whose suffix is not an integer are skipped.
        const int entry = name.mid(prefix.size()).toInt(&ok);
        if (ok) {
            entries.insert(entry);
        }
    }
    return entries;
}

PageSpool::Entry PageSpool::load(int entry) const {
    Entry loaded;
    QFile file(fileOf(entry));
    if (!file.open(QIODevice::ReadOnly)) {
        return loaded;
    }
    // A first line saying where the pages begin is as long as the slices left of the entry
    // make it (hundreds in a large all-hits entry); page headers are of a bounded length.
    QByteArray line = file.readLine();
    // When the first line is not a Base line, the same line is tried as the first page's header.
    if (line.endsWith('\n') && ParseBase(line.chopped(1), m_tag, loaded.base)) {
        line = file.readLine(kLongestLine);
    }
    for (;; line = file.readLine(kLongestLine)) {
        Page page;
        if (!line.endsWith('\n') || !ParseHeader(line.chopped(1), m_tag, page)) {
            break;
        }
        // The body's position is kept so body() can seek straight to it later.
        page.offset = file.pos();
        const QByteArray body = file.read(page.length);
        // A short body or a missing newline means a write was cut; that page and everything after
        // it are dropped.
        if (body.size() != page.length || file.read(1) != "\n") {
            break;
        }
        // A usable page must parse again before it is taken; unusable pages have an empty body.
        if (page.usable && !ReadAnswer(page, body)) {
            break;
        }
        loaded.pages.append(std::move(page));
    }
    return loaded;
}

Status PageSpool::keep(int entry, const Entry& loaded, qsizetype count) const {
    if (count == loaded.pages.size()) {
        return okStatus();
    }
    if (count == 0) {
        // Keeping no pages rewrites the file with only its Base line, or removes it when there is
        // no base.
        return begin(entry, loaded.base);
    }
    // Only pages are cut: a first line saying where they begin stays.
    QFile file(fileOf(entry));
    const Page& last = loaded.pages.at(count - 1);
    // The extra byte is the newline after the body: a last page at offset 120 with length 5000
    // keeps 5121 bytes.
    if (!file.resize(last.offset + last.length + 1)) {
        return Status::fail(SpoolFailure(file, false));
    }
    return okStatus();
}

Status PageSpool::begin(int entry, const QList<ResumeSlice>& base) const {
    // Removing first means an empty base leaves no file at all, which load() reads as an entry
    // with nothing stored.
    remove(entry);
    if (base.isEmpty()) {
        return okStatus();
    }
    if (!QDir().mkpath(m_folder)) {
        return Status::fail(QStringLiteral("フォルダを作成できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(m_folder)));
    }
    QByteArray line = kBase + ' ' + m_tag;
    for (const ResumeSlice& slice : base) {
        line += SliceNumbers(slice);
    }
    line += '\n';
    QFile file(fileOf(entry));
    // WriteOnly truncates, so whatever the file held before is gone.
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size() || !file.flush()) {
        return Status::fail(SpoolFailure(file, false));
    }
    return okStatus();
}

Status PageSpool::append(int entry, Page& page, const QByteArray& body) const {
    if (!QDir().mkpath(m_folder)) {
        return Status::fail(QStringLiteral("フォルダを作成できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(m_folder)));
    }
    QFile file(fileOf(entry));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return Status::fail(SpoolFailure(file, false));
    }
    const QByteArray header = Header(m_tag, page, body.size());
    // The size before the write is both where to cut back on failure and the base for the body's
    // offset.
    const qint64 at = file.size();
    const QByteArray bytes = header + body + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = SpoolFailure(file, false);
        file.resize(at);  // a later page must not follow a cut one
        return Status::fail(why);
    }
    // The body starts right after its header: a file of 300 bytes with a 40-byte header puts it at
    // 340.
    page.offset = at + header.size();
    page.length = body.size();
    return okStatus();
}

Result<QByteArray> PageSpool::body(int entry, const Page& page) const {
    QFile file(fileOf(entry));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(page.offset)) {
        return Result<QByteArray>::fail(SpoolFailure(file, true));
    }
    QByteArray bytes = file.read(page.length);
    // A shorter read means the file changed or was cut since the page was recorded.
    if (bytes.size() != page.length) {
        return Result<QByteArray>::fail(SpoolFailure(file, true));
    }
    return Result<QByteArray>::ok(std::move(bytes));
}

void PageSpool::remove(int entry) const {
    QFile::remove(fileOf(entry));
}

void PageSpool::removeAll() const {
    QDir folder(m_folder);
    if (!folder.exists()) {
        return;
    }
    // Only our own files: the folder's name comes from a path the user chose.
    for (const QString& name : folder.entryList({QStringLiteral("entry-*")}, QDir::Files)) {
        folder.remove(name);
    }
    // rmdir succeeds only on an empty folder, so files not named entry-* keep it in place.
    QDir().rmdir(m_folder);
}

void PageSpool::removeOurs() const {
    for (const int entry : stored()) {
        QFile file(fileOf(entry));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The tag is the second field of both Base and Page lines, so either kind of first line
        // names its job; a long Base line cut at the bound still keeps it.
        const QList<QByteArray> fields = file.readLine(kLongestLine).split(' ');
        file.close();
        if (fields.size() > 1 && fields.at(1) == m_tag) {
            file.remove();
        }
    }
    QDir().rmdir(m_folder);  // only when empty
}

}  // namespace kobarin
