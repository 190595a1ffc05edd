/*
 * Saves and checks what lets an interrupted job resume: a small text record beside the CSV (magic
 * line, key=value lines, end line) and an append-only log of item codes and failed entries, whose
 * valid length the record stores as logBytes. ResumeRecorder::begin prepares the log. Each save
 * appends and syncs the pending log lines before SaveResumeState replaces the record, so the
 * record never counts log bytes that are not yet on disk. On resume, ResumableState loads the
 * record, matches its JobKey, reads the log up to logBytes and checks the CSV's last recorded line
 * by hash; TrimCsvToState then cuts any rows past csvBytes.
 */
#include "job/ResumeState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include "items/ListingWriter.h"
#include "job/Job.h"
#include "platform/FileSync.h"

namespace kobarin {
namespace {

const QByteArray kMagic = "KobarinResume 2";
const QByteArray kOlderMagic = "KobarinResume 1";  // codes in the record, a narrower key
const QByteArray kEnd = "End";

// Joins the values with single spaces and no trailing space, so {1, 0, 50} gives "1 0 50", the
// form ReadNumbers reads back.
QByteArray Numbers(std::initializer_list<qint64> values) {
    QByteArray out;
    for (const qint64 v : values) {
        out += (out.isEmpty() ? "" : " ") + QByteArray::number(v);
    }
    return out;
}

// Splits "a b c" into exactly n integers; false when the text is anything else.
bool ReadNumbers(const QByteArray& text, int n, QList<qint64>& out) {
    // split keeps empty parts, so a doubled or trailing space either changes the count or leaves
    // an empty part that toLongLong rejects.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != n) {
        return false;
    }
    // out is cleared only once the count matches; after a bad number it holds the values read
    // before it.
    out.clear();
    for (const QByteArray& part : parts) {
        bool ok = false;
        out.append(part.toLongLong(&ok));
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString Unreadable() {
    return QStringLiteral("再開情報のファイルを読み取れませんでした。");
}

QString OlderRecord() {
    return QStringLiteral(
        "再開情報が以前の版のKobarinのもののため再開できません。\n"
        "最初から取得し直してください。");
}

QString CsvChanged(const QString& csvPath) {
    return QStringLiteral("CSVファイルが中断の後に変更されているため再開できません。\n%1")
        .arg(QDir::toNativeSeparators(csvPath));
}

}  // namespace

QString ResumePathFor(const QString& csvPath) {
    return csvPath + QStringLiteral(".resume");
}

QString ResumeLogPathFor(const QString& csvPath) {
    return csvPath + QStringLiteral(".resume-log");
}

namespace {

// What decides which listings a job fetches: the conditions, the genres, the hits per genre.
QStringList WatchParts(const JobSpec& job) {
    const SearchConditions& c = job.conditions;
    // Exactly twelve fixed parts come before the genres, and JobKey splits the list at index 12,
    // so adding or removing a field here moves that split and changes every key.
    QStringList parts = {c.word,
                         c.shopCode,
                         c.janCode,
                         c.price1,
                         c.price2,
                         QString::number(c.stock),
                         QString::number(c.cond),
                         QString::number(c.target),
                         QString::number(c.postage),
                         QString::number(c.sort),
                         job.allGenres ? QStringLiteral("all") : QStringLiteral("some"),
                         QString::number(job.options.maxHits)};
    for (const GenreEntry& entry : job.genres) {
        // Each genre becomes "nodeIndex:genreId" in the job's order, so the same genres in another
        // order give a different key.
        parts.append(QString::number(entry.nodeIndex) + u':' + entry.genreId);
    }
    return parts;
}

QString HashOf(const QStringList& parts) {
    QByteArray text;
    for (const QString& part : parts) {
        // Length first, so no two different lists give the same text.
        text += QByteArray::number(part.size()) + ':' + part.toUtf8() + '\n';
    }
    // toHex gives 64 lowercase hex characters, all Latin-1, so the record's Job= line survives
    // toLatin1 and fromLatin1 unchanged.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

}  // namespace

QString JobKey(const JobSpec& job) {
    QStringList parts = WatchParts(job);
    // The genres stay last, as the records of earlier versions have them.
    const QStringList genres = parts.mid(12);
    parts = parts.mid(0, 12);
    // The four output settings sit between the twelve fixed parts and the genres, so a job's
    // JobKey always hashes more parts than its WatchKey, even with no genres.
    parts +=
        {job.options.utf8 ? QStringLiteral("utf8") : QStringLiteral("cp932"),
         QString::number(job.options.skipDuplicates), QString::number(job.options.csvFormulaGuard),
         OutputFormatOf(job.csvPath) == OutputFormat::Workbook ? QStringLiteral("xlsx")
                                                               : QStringLiteral("csv")};
    return HashOf(parts + genres);
}

// Leaves out encoding, duplicates, formula guard and format, so a workbook job and a CSV job with
// the same conditions and genres share this key.
QString WatchKey(const JobSpec& job) {
    return HashOf(WatchParts(job));
}

QByteArray FormatResumeState(const ResumeState& s) {
    // The parser takes the key lines in any order; only the magic must come first and End last,
    // followed by one line end.
    QByteArray out = kMagic + '\n';
    out += "Job=" + s.jobKey.toLatin1() + '\n';
    out += "PageSize=" + QByteArray::number(s.pageSize) + '\n';
    out += "AppId=" + QByteArray::number(s.appIdIndex) + '\n';
    out += "Entry=" + QByteArray::number(s.entry) + '\n';
    // One Slice line per remaining piece, next first; the parser appends them in file order, so
    // the list keeps its order. The booleans go out as 0 or 1.
    for (const ResumeSlice& slice : s.slices) {
        out += "Slice=" +
               Numbers(
                   {slice.priced, slice.low, slice.high, slice.start, slice.seen, slice.pageOnly}) +
               '\n';
    }
    out += "Genre=" + Numbers({s.hitTotal, s.hitCount, s.totalKnown, s.capped, s.failed}) + '\n';
    out += "Outcome=" +
           Numbers(
               {s.rowsWritten, s.imagesSaved, s.imagesNotWritten, s.failedGenres, s.cappedGenres}) +
           '\n';
    out += "CsvBytes=" + QByteArray::number(s.csvBytes) + '\n';
    // Length and hex hash are separated by one space; the parser requires exactly these two parts.
    out += "CsvTail=" + QByteArray::number(s.csvTailLength) + ' ' + s.csvTailHash + '\n';
    out += "Log=" + QByteArray::number(s.logBytes) + '\n';
    out += kEnd + '\n';
    return out;
}

Result<ResumeState> ParseResumeState(const QByteArray& bytes) {
    // The older magic is checked before anything else, so a version-1 record gets its own message
    // instead of the unreadable one.
    if (bytes.startsWith(kOlderMagic + '\n')) {
        return Result<ResumeState>::fail(OlderRecord());
    }
    // For the bytes "M\nJob=x\nEnd\n", split yields ["M", "Job=x", "End", ""], so the loop below
    // visits only indexes 1 to size()-3.
    QList<QByteArray> lines = bytes.split('\n');
    // A record always ends with its end line, so a cut file is never taken for a whole one.
    if (lines.size() < 3 || lines.first() != kMagic || lines.at(lines.size() - 2) != kEnd ||
        !lines.last().isEmpty()) {
        return Result<ResumeState>::fail(Unreadable());
    }
    ResumeState s;
    QList<qint64> n;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        // ok starts false for a line with no '=' or an empty key. The Job branch keeps that value,
        // each other branch replaces it with its own parse result, and a Slice, Genre or Outcome
        // value with the wrong count drops to the final else, so any bad line fails the whole
        // record.
        bool ok = eq > 0;
        if (key == "Job") {
            s.jobKey = QString::fromLatin1(value);
        } else if (key == "PageSize") {
            s.pageSize = value.toInt(&ok);
        } else if (key == "AppId") {
            s.appIdIndex = value.toInt(&ok);
        } else if (key == "Entry") {
            s.entry = value.toInt(&ok);
        } else if (key == "Slice" && (ok = ReadNumbers(value, 6, n))) {
            s.slices.append(ResumeSlice{n[0] != 0, n[1], n[2], int(n[3]), int(n[4]), n[5] != 0});
        } else if (key == "Genre" && (ok = ReadNumbers(value, 5, n))) {
            s.hitTotal = int(n[0]);
            s.hitCount = int(n[1]);
            s.totalKnown = n[2] != 0;
            s.capped = n[3] != 0;
            s.failed = n[4] != 0;
        } else if (key == "Outcome" && (ok = ReadNumbers(value, 5, n))) {
            s.rowsWritten = int(n[0]);
            s.imagesSaved = int(n[1]);
            s.imagesNotWritten = int(n[2]);
            s.failedGenres = int(n[3]);
            s.cappedGenres = int(n[4]);
        } else if (key == "CsvBytes") {
            s.csvBytes = value.toLongLong(&ok);
        } else if (key == "CsvTail") {
            const QList<QByteArray> parts = value.split(' ');
            ok = parts.size() == 2;
            // toLongLong runs only when there are exactly two parts; the hash is not checked here,
            // only compared later against the CSV.
            s.csvTailLength = ok ? parts.at(0).toLongLong(&ok) : 0;
            s.csvTailHash = ok ? parts.at(1) : QByteArray();
        } else if (key == "Log") {
            s.logBytes = value.toLongLong(&ok);
        } else {
            ok = false;
        }
        if (!ok) {
            return Result<ResumeState>::fail(Unreadable());
        }
    }
    // Missing fields keep their defaults, so a record with no Job line or a non-positive page size
    // is rejected. Keeping the tail no longer than csvBytes keeps the later seek to csvBytes -
    // csvTailLength from going negative.
    if (s.jobKey.isEmpty() || s.entry < 0 || s.csvBytes < 0 || s.pageSize <= 0 ||
        s.csvTailLength < 0 || s.csvTailLength > s.csvBytes || s.logBytes < 0) {
        return Result<ResumeState>::fail(Unreadable());
    }
    return Result<ResumeState>::ok(std::move(s));
}

QByteArray CodeLogLine(const QString& code) {
    // Codes come from the service: encoded, so none can break a line.
    return "C " + QUrl::toPercentEncoding(code) + '\n';
}

QByteArray FailedLogLine(int entry) {
    return "F " + QByteArray::number(entry) + '\n';
}

Status ReadResumeLog(const QByteArray& bytes, ResumeState& state) {
    // Both lists are cleared first, so after a failure they hold only what was parsed before the
    // bad line, never earlier contents.
    state.codes.clear();
    state.failedEntries.clear();
    // Only whole lines count: the log must reach the record's end of it with a line end.
    if (bytes.size() < state.logBytes ||
        (state.logBytes > 0 && bytes[state.logBytes - 1] != '\n')) {
        return Status::fail(Unreadable());
    }
    qsizetype at = 0;
    // Byte logBytes-1 is a line end, so indexOf always finds one inside the counted part, and
    // bytes after logBytes are ignored; logBytes 4 over "F 3\nC x" reads only "F 3".
    while (at < state.logBytes) {
        const qsizetype end = bytes.indexOf('\n', at);
        const QByteArray line = bytes.mid(at, end - at);
        at = end + 1;
        // Each line is a tag letter, a space and its payload: C carries a percent-encoded code, F
        // an entry number.
        bool ok = line.size() >= 2 && line[1] == ' ';
        if (ok && line[0] == 'C') {
            state.codes.append(QUrl::fromPercentEncoding(line.mid(2)));
        } else if (ok && line[0] == 'F') {
            state.failedEntries.append(line.mid(2).toInt(&ok));
        } else {
            ok = false;
        }
        if (!ok) {
            return Status::fail(Unreadable());
        }
    }
    return okStatus();
}

QByteArray CsvTailHash(const QByteArray& line) {
    return QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
}

Status SaveResumeState(const QString& path, const ResumeState& state) {
    QSaveFile file(path);
    const QByteArray data = FormatResumeState(state);
    // commit is reached only after a complete write; otherwise the temporary file is discarded and
    // the old record stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return Status::fail(QStringLiteral("再開情報を保存できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(path)));
    }
    return okStatus();
}

Status ResumeRecorder::begin(const ResumeState* resumed) {
    // Drops whatever an earlier run of this recorder left: pending lines, the last record and an
    // open log.
    m_pending.clear();
    m_lastRecord.clear();
    m_log.close();
    m_log.setFileName(ResumeLogPathFor(m_csvPath));
    // A new job removes any leftover log; the file is created by the first save that has lines, in
    // append mode.
    if (!resumed) {
        QFile::remove(m_log.fileName());
        return okStatus();
    }
    // ReadWrite opens or creates the log, resize drops a cut line or lines written after the
    // record, and the seek puts the next write exactly at logBytes.
    if (!m_log.open(QIODevice::ReadWrite) || !m_log.resize(resumed->logBytes) ||
        !m_log.seek(resumed->logBytes)) {
        return Status::fail(QStringLiteral("再開情報を保存できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(m_log.fileName())));
    }
    return okStatus();
}

Status ResumeRecorder::save(ResumeState& state) {
    const QString recordPath = ResumePathFor(m_csvPath);
    // With no pending lines the log is untouched and only the record is rewritten.
    if (!m_pending.isEmpty()) {
        if (!m_log.isOpen() && !m_log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return Status::fail(QStringLiteral("再開情報を保存できませんでした。\n%1")
                                    .arg(QDir::toNativeSeparators(m_log.fileName())));
        }
        // at is the log's length as the record counts it, which is also the file position after
        // begin or a successful save.
        const qint64 at = state.logBytes;
        if (m_log.write(m_pending) != m_pending.size() || !SyncToDisk(m_log)) {
            // The record still counts only what was there: a later save writes it again.
            m_log.resize(at);
            m_log.seek(at);
            return Status::fail(QStringLiteral("再開情報を保存できませんでした。\n%1")
                                    .arg(QDir::toNativeSeparators(m_log.fileName())));
        }
    }
    // logBytes grows only after the lines are synced, so the record saved next never counts bytes
    // that could be lost.
    state.logBytes += m_pending.size();
    // The total counts the log bytes plus, when the record saved, its size: 40 pending bytes and a
    // 300-byte record give 340.
    m_lastSaveBytes = m_pending.size();
    m_pending.clear();
    const Status saved = SaveResumeState(recordPath, state);
    if (saved) {
        // m_lastRecord is replaced only after a record save succeeds.
        m_lastRecord = FormatResumeState(state);
        m_lastSaveBytes += m_lastRecord.size();
    }
    return saved;
}

Result<ResumeState> LoadResumeState(const QString& path) {
    QFile file(path);
    // Any failure to open is reported with the path.
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<ResumeState>::fail(
            QStringLiteral("再開情報が見つかりません。\n%1").arg(QDir::toNativeSeparators(path)));
    }
    return ParseResumeState(file.readAll());
}

Result<ResumeState> ResumableState(const JobSpec& job) {
    auto state = LoadResumeState(ResumePathFor(job.csvPath));
    if (!state) {
        return state;
    }
    // The key is checked before the log is read, so the log of another job's record is never read.
    if (state.value().jobKey != JobKey(job)) {
        return Result<ResumeState>::fail(
            QStringLiteral("再開情報が別の条件やジャンルの取得のものです。\n"
                           "同じ条件とジャンルで再開するか、最初から取得し直してください。"));
    }
    ResumeState& s = state.value();
    QFile log(ResumeLogPathFor(job.csvPath));
    // Only logBytes bytes are read. A missing log reads as empty, which ReadResumeLog accepts only
    // when logBytes is 0.
    const QByteArray logBytes = log.open(QIODevice::ReadOnly) ? log.read(s.logBytes) : QByteArray();
    if (const Status read = ReadResumeLog(logBytes, s); !read) {
        return Result<ResumeState>::fail(read.error());
    }
    QFile csv(job.csvPath);
    // A shorter CSV cannot hold the rows the counters include; a longer one is accepted and
    // trimmed later.
    if (!csv.open(QIODevice::ReadOnly) || csv.size() < s.csvBytes) {
        return Result<ResumeState>::fail(
            QStringLiteral("CSVファイルが再開情報より短くなっているため再開できません。\n%1")
                .arg(QDir::toNativeSeparators(job.csvPath)));
    }
    // The rows after the record are cut off on resume: that must be at the end of a row the
    // record knows, never in the middle of a row changed since.
    if (!csv.seek(s.csvBytes - s.csvTailLength) ||
        CsvTailHash(csv.read(s.csvTailLength)) != s.csvTailHash) {
        // A failed seek or a hash mismatch both report the CSV as changed; csvBytes 1000 with a
        // tail of 42 rehashes bytes 958 to 999.
        return Result<ResumeState>::fail(CsvChanged(job.csvPath));
    }
    return state;
}

Status TrimCsvToState(const QString& csvPath, const ResumeState& state) {
    QFile file(csvPath);
    // Only a longer file is cut; a file of equal or shorter size is left as is and counts as
    // success.
    if (file.size() > state.csvBytes && !file.resize(state.csvBytes)) {
        return Status::fail(QStringLiteral("CSVファイルに書き込めませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(csvPath)));
    }
    return okStatus();
}

}  // namespace kobarin
