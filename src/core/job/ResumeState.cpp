#include "job/ResumeState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include "job/Job.h"

namespace kobarin {
namespace {

const QByteArray kMagic = "KobarinResume 1";
const QByteArray kEnd = "End";

QByteArray Numbers(std::initializer_list<qint64> values) {
    QByteArray out;
    for (const qint64 v : values) {
        out += (out.isEmpty() ? "" : " ") + QByteArray::number(v);
    }
    return out;
}

// Splits "a b c" into exactly n integers; false when the text is anything else.
bool ReadNumbers(const QByteArray& text, int n, QList<qint64>& out) {
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != n) {
        return false;
    }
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

}  // namespace

QString ResumePathFor(const QString& csvPath) {
    return csvPath + QStringLiteral(".resume");
}

QString JobKey(const JobSpec& job) {
    const SearchConditions& c = job.conditions;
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
                         QString::number(job.options.maxHits),
                         job.options.utf8 ? QStringLiteral("utf8") : QStringLiteral("cp932"),
                         QString::number(job.options.skipDuplicates)};
    for (const GenreEntry& entry : job.genres) {
        parts.append(QString::number(entry.nodeIndex) + u':' + entry.genreId);
    }
    QByteArray text;
    for (const QString& part : parts) {
        // Length first, so no two different lists give the same text.
        text += QByteArray::number(part.size()) + ':' + part.toUtf8() + '\n';
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QByteArray FormatResumeState(const ResumeState& s) {
    QByteArray out = kMagic + '\n';
    out += "Job=" + s.jobKey.toLatin1() + '\n';
    out += "PageSize=" + QByteArray::number(s.pageSize) + '\n';
    out += "AppId=" + QByteArray::number(s.appIdIndex) + '\n';
    out += "Entry=" + QByteArray::number(s.entry) + '\n';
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
    for (const QString& code : s.codes) {
        // Codes come from the service: encoded, so none can break a line.
        out += "Code=" + QUrl::toPercentEncoding(code) + '\n';
    }
    out += kEnd + '\n';
    return out;
}

Result<ResumeState> ParseResumeState(const QByteArray& bytes) {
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
        } else if (key == "Code") {
            s.codes.append(QUrl::fromPercentEncoding(value));
        } else {
            ok = false;
        }
        if (!ok) {
            return Result<ResumeState>::fail(Unreadable());
        }
    }
    if (s.jobKey.isEmpty() || s.entry < 0 || s.csvBytes < 0 || s.pageSize <= 0) {
        return Result<ResumeState>::fail(Unreadable());
    }
    return Result<ResumeState>::ok(std::move(s));
}

Status SaveResumeState(const QString& path, const ResumeState& state) {
    QSaveFile file(path);
    const QByteArray data = FormatResumeState(state);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return Status::fail(QStringLiteral("再開情報を保存できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(path)));
    }
    return okStatus();
}

Result<ResumeState> LoadResumeState(const QString& path) {
    QFile file(path);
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
    if (state.value().jobKey != JobKey(job)) {
        return Result<ResumeState>::fail(
            QStringLiteral("再開情報が別の条件やジャンルの取得のものです。\n"
                           "同じ条件とジャンルで再開するか、最初から取得し直してください。"));
    }
    const QFileInfo csv(job.csvPath);
    if (!csv.exists() || csv.size() < state.value().csvBytes) {
        return Result<ResumeState>::fail(
            QStringLiteral("CSVファイルが再開情報より短くなっているため再開できません。\n%1")
                .arg(QDir::toNativeSeparators(job.csvPath)));
    }
    return state;
}

Status TrimCsvToState(const QString& csvPath, const ResumeState& state) {
    QFile file(csvPath);
    if (file.size() > state.csvBytes && !file.resize(state.csvBytes)) {
        return Status::fail(QStringLiteral("CSVファイルに書き込めませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(csvPath)));
    }
    return okStatus();
}

}  // namespace kobarin
