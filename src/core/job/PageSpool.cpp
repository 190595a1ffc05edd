#include "job/PageSpool.h"

#include <QDir>
#include <QFile>

#include "items/ItemParser.h"

namespace kobarin {
namespace {

const QByteArray kPage = "Page";

QByteArray Header(const PageSpool::Page& p, qint64 length) {
    const ResumeSlice& s = p.piece;
    QByteArray line = kPage;
    for (qint64 n : {qint64(p.usable), qint64(p.results), qint64(s.priced), s.low, s.high,
                     qint64(s.start), qint64(s.seen), qint64(s.pageOnly), length}) {
        line += ' ' + QByteArray::number(n);
    }
    return line + ' ' + (p.images.isEmpty() ? QByteArray("-") : p.images) + '\n';
}

// Reads a header line; false when it is not one.
bool ParseHeader(const QByteArray& line, PageSpool::Page& p) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 11 || fields.first() != kPage) {
        return false;
    }
    std::vector<qint64> n;
    for (int i = 1; i < 10; ++i) {
        bool ok = false;
        n.push_back(fields.at(i).toLongLong(&ok));
        if (!ok || n.back() < 0) {
            return false;
        }
    }
    p.usable = n[0] != 0;
    p.results = static_cast<int>(n[1]);
    p.piece = ResumeSlice{n[2] != 0, n[3], n[4], static_cast<int>(n[5]), static_cast<int>(n[6]),
                          n[7] != 0};
    p.length = n[8];
    p.images = fields.at(10) == "-" ? QByteArray() : fields.at(10);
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

QString SpoolFailure(const QFile& file, bool reading) {
    return (reading ? QStringLiteral("先読みしたページを読み取れませんでした。\n%1\n%2")
                    : QStringLiteral("先読みしたページを書き込めませんでした。\n%1\n%2"))
        .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

}  // namespace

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
    PageSpool(PageSpoolFor(csvPath)).removeAll();
}

QString PageSpool::fileOf(int entry) const {
    return m_folder + QStringLiteral("/entry-%1").arg(entry);
}

QList<PageSpool::Page> PageSpool::load(int entry) const {
    QList<Page> pages;
    QFile file(fileOf(entry));
    if (!file.open(QIODevice::ReadOnly)) {
        return pages;
    }
    for (;;) {
        Page page;
        const QByteArray line = file.readLine(200);
        if (!line.endsWith('\n') || !ParseHeader(line.chopped(1), page)) {
            break;
        }
        page.offset = file.pos();
        const QByteArray body = file.read(page.length);
        if (body.size() != page.length || file.read(1) != "\n") {
            break;
        }
        if (page.usable && !ReadAnswer(page, body)) {
            break;
        }
        pages.append(std::move(page));
    }
    return pages;
}

Status PageSpool::keepOnly(int entry, QList<Page>& pages) const {
    QList<QByteArray> bodies;
    for (const Page& page : pages) {
        auto read = body(entry, page);
        if (!read) {
            return Status::fail(read.error());
        }
        bodies.append(read.value());
    }
    remove(entry);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (Status added = append(entry, pages[i], bodies.at(i)); !added) {
            return added;
        }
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
    const QByteArray header = Header(page, body.size());
    const qint64 at = file.size();
    const QByteArray bytes = header + body + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = SpoolFailure(file, false);
        file.resize(at);  // a later page must not follow a cut one
        return Status::fail(why);
    }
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
    QDir().rmdir(m_folder);
}

}  // namespace kobarin
