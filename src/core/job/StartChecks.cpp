#include "job/StartChecks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <map>
#include <mutex>

#include "Unicommon.h"

namespace kobarin {
namespace {

bool EndsWithSeparator(const QString& path) {
    return path.endsWith(u'/') || path.endsWith(QDir::separator());
}

}  // namespace

std::optional<QString> CheckJobRequest(JobRequest& r) {
    if (!r.allGenres && r.selectedGenres.isEmpty()) {
        return QStringLiteral("ジャンルを1つ以上選択してください。");
    }
    const QString jan = TrimText(r.conditions.janCode);
    if (!jan.isEmpty() && jan.size() != 8 && jan.size() != 13) {
        return QStringLiteral("JANコードは8桁または13桁の値を入力してください。");
    }
    const QString low = TrimText(r.conditions.price1);
    const QString high = TrimText(r.conditions.price2);
    if (!low.isEmpty() && !high.isEmpty()) {
        const long long lowValue = low.toLongLong();  // not a number counts as 0
        const long long highValue = high.toLongLong();
        r.conditions.price1 = QString::number(std::min(lowValue, highValue));
        r.conditions.price2 = QString::number(std::max(lowValue, highValue));
    }
    if (r.saveImages) {
        const QString dir = TrimText(r.imageDir);
        if (dir.isEmpty()) {
            return QStringLiteral("商品画像の保存先が指定されていません。");
        }
        if (!QFileInfo(dir).isDir()) {
            return QStringLiteral("指定された商品画像保存フォルダが見つかりません。");
        }
        if (!EndsWithSeparator(dir)) {
            r.imageDir = WithTrailingSeparator(dir);
        }
    }
    return std::nullopt;
}

QString WithTrailingSeparator(const QString& folder) {
    return EndsWithSeparator(folder) ? folder : folder + QDir::separator();
}

QString WithCsvExtension(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    if (extension.compare(QStringLiteral(".csv"), Qt::CaseInsensitive) != 0) {
        return path + QStringLiteral(".csv");
    }
    return path;
}

QString WithOutputExtension(const QString& path, std::optional<OutputFormat> format) {
    if (format.value_or(OutputFormatOf(path)) == OutputFormat::Csv) {
        return WithCsvExtension(path);
    }
    return OutputFormatOf(path) == OutputFormat::Workbook ? path : path + QStringLiteral(".xlsx");
}

std::optional<QString> ClearCsvDestination(const QString& path) {
    const auto removed = [&] { return !QFileInfo::exists(path) || QFile::remove(path); };
    bool gone = removed();
#ifdef Q_OS_WIN
    // Windows deletes no open file, and a job of this program stopped a moment ago may still
    // be closing it: it is given a moment before the file counts as another program's.
    for (QDeadlineTimer closing(2000); !gone && !closing.hasExpired();) {
        QThread::msleep(20);
        gone = removed();
    }
#endif
    if (!gone) {
        return QStringLiteral(
            "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。");
    }
    return std::nullopt;
}

Result<std::shared_ptr<QLockFile>> LockOutput(const QString& path) {
    // The locks this program holds, each with its users: the last one to let go unlocks it,
    // under the same mutex as a new user takes it, so no start ever sees a lock half let go.
    // Never destroyed: a worker left to end on its own may let go after main() has returned.
    struct Held {
        std::unique_ptr<QLockFile> file;
        int users = 0;
    };
    static auto* const mutex = new std::mutex;
    static auto* const held = new std::map<QString, Held>;
    const QString name = QFileInfo(path).absoluteFilePath() + QStringLiteral(".lock");
    std::lock_guard guard(*mutex);
    auto it = held->find(name);
    if (it == held->end()) {
        auto file = std::make_unique<QLockFile>(name);
        file->setStaleLockTime(0);  // a job may hold it for hours; only a dead holder frees it
        if (!file->tryLock(0)) {
            if (file->error() != QLockFile::LockFailedError) {
                return Result<std::shared_ptr<QLockFile>>::ok(nullptr);
            }
            return Result<std::shared_ptr<QLockFile>>::fail(
                QStringLiteral("このファイルには別のKobarinが取得した商品を書き込んでいます。\n%1\n"
                               "その取得が終わるのを待つか、別のファイル名を指定してください。")
                    .arg(QDir::toNativeSeparators(path)));
        }
        it = held->emplace(name, Held{std::move(file), 0}).first;
    }
    ++it->second.users;
    return Result<std::shared_ptr<QLockFile>>::ok(
        std::shared_ptr<QLockFile>(it->second.file.get(), [name](QLockFile*) {
            std::lock_guard guard(*mutex);
            const auto user = held->find(name);
            if (user != held->end() && --user->second.users == 0) {
                held->erase(user);  // unlocks
            }
        }));
}

JobSpec MakeJobSpec(const JobRequest& request, const GenreCatalog& catalog, const QString& csvPath,
                    const JobSpec& jobTemplate, int startMillisecond) {
    JobSpec jobSpec = jobTemplate;
    jobSpec.conditions = request.conditions;
    jobSpec.allGenres = request.allGenres;
    jobSpec.genres =
        request.allGenres ? QList<GenreEntry>() : catalog.resolveSelection(request.selectedGenres);
    jobSpec.csvPath = csvPath;
    jobSpec.saveImages = request.saveImages;
    jobSpec.imageDir = TrimText(request.imageDir);
    jobSpec.startMillisecond = startMillisecond;
    return jobSpec;
}

}  // namespace kobarin
