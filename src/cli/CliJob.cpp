/*
 * Drives a command-line job: PrepareCliJob turns the settings file and the options into a JobSpec,
 * and RunCliJob runs that spec on a JobRunner inside the Qt event loop, then turns the outcome
 * into a summary on stderr and an exit code. PrepareCliJob takes the output lock and keeps it in
 * the spec, and only then checks a resume record or clears the destination. Interrupts are counted
 * into one atomic counter by a signal handler, and a 50 ms timer polls that counter while the job
 * runs. PrintListingHistory answers --history-of on its own, printing one listing's recorded
 * points as tab-separated lines.
 */
#include "CliJob.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "ProgressPrinter.h"
#include "genres/GenreChecks.h"
#include "genres/GenreFile.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/ListingHistory.h"
#include "job/JobRunner.h"
#include "job/LocalPacing.h"
#include "job/PageSpool.h"
#include "job/ResumeState.h"
#include "job/StartChecks.h"
#include "job/StatusText.h"
#include "search/AppIdPool.h"
#include "settings/CheckedGenres.h"
#include "settings/Settings.h"

namespace kobarin {
namespace {

// Written by the signal handler and read by the poll timer and Interrupted, hence atomic.
std::atomic<int> g_interrupts{0};

// First Ctrl+C: stop like Cancel (the CSV keeps the rows written so far); second: end at once.
void OnInterrupt(int) {
    // fetch_add returns the earlier count. The first signal sees 0 and only records itself. The
    // second sees 1 and leaves at once through _exit, which skips destructors and Qt's cleanup.
    if (g_interrupts.fetch_add(1) >= 1) {
        _exit(kExitInterrupted);
    }
}

// No job and no settings path, only the exit code and the message to print.
PreparedJob Fail(int exitCode, const QString& message) {
    return PreparedJob{std::nullopt, exitCode, message, QString()};
}

// "--genres" takes marketplace IDs; each must name a genre the window could tick and request.
std::optional<QString> SelectionFromIds(const GenreCatalog& catalog, const QStringList& ids,
                                        QString* selection) {
    GenreChecks checks(catalog);
    for (const QString& id : ids) {
        int found = -1;
        // A linear search for the first node whose id equals the trimmed ID and that is
        // requestable. An ID that exists only on nodes that cannot be requested is reported as
        // unknown.
        for (int i = 0; i < catalog.size() && found < 0; ++i) {
            if (catalog.node(i).id == id.trimmed() && catalog.isRequestable(i)) {
                found = i;
            }
        }
        // The first unmatched ID ends the whole selection, and *selection is left untouched.
        if (found < 0) {
            return QStringLiteral("unknown genre ID: %1").arg(id);
        }
        checks.SetNodeChecked(found, true);
    }
    *selection = checks.CollectSelectedGenres(false);  // tree order, each once
    return std::nullopt;
}

// The database --history names, else the one the settings name, else the default beside them.
QString HistoryPath(const CliOptions& options, const QString& settingsPath,
                    const SettingsValues& settings) {
    // A relative --history path is resolved against the current directory, not the settings file's
    // directory.
    return options.historyFile.isEmpty() ? HistoryPathFor(settingsPath, settings.historyDatabase)
                                         : QDir::current().absoluteFilePath(options.historyFile);
}

QString SettingsPathOf(const CliOptions& options, const QString& defaultSettingsPath) {
    return options.settingsPath.isEmpty() ? defaultSettingsPath : options.settingsPath;
}

}  // namespace

// A settings file that fails to load falls back to default values, so the default history path
// still applies. A missing or unopenable file gives kExitUsage, a failed query gives
// kExitNotWritten, an unknown code gives kExitNothingFound, and printed points give kExitRows.
int PrintListingHistory(const CliOptions& options, const QString& defaultSettingsPath) {
    const QString settingsPath = SettingsPathOf(options, defaultSettingsPath);
    const auto ini = IniFile::Load(settingsPath);
    const SettingsValues settings = ini ? ReadSettings(ini.value()) : SettingsValues{};
    const QString path = HistoryPath(options, settingsPath, settings);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("履歴データベースがありません。\n%1")
                                    .arg(QDir::toNativeSeparators(path))));
        return kExitUsage;
    }
    auto db = HistoryDatabase::open(path);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return kExitUsage;
    }
    const auto points = ListingHistoryOf(*db.value(), options.historyOf);
    if (!points) {
        std::fprintf(stderr, "%s\n", qPrintable(points.error()));
        return kExitNotWritten;
    }
    if (points.value().isEmpty()) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QStringLiteral("履歴にない商品コードです: %1").arg(options.historyOf)));
        return kExitNothingFound;
    }
    // The header's five columns match the order of the fields joined for each point below.
    std::printf("%s\n", qPrintable(QStringLiteral("日時\t価格\tセール価格\tポイント\t在庫")));
    for (const ListingPoint& p : points.value()) {
        const QString line =
            QStringList{p.seen, p.price, p.salePrice, p.points, p.stock}.join(u'\t');
        std::printf("%s\n", qPrintable(line));
    }
    return kExitRows;
}

// All three signals share one counter, so two interrupts of any kinds together end the process.
void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, OnInterrupt);  // Windows: Ctrl+Break, or the console being closed
#endif
}

bool Interrupted() {
    return g_interrupts.load() > 0;
}

// Unlike the history printout, a settings file that cannot load is a failure here. Genres come
// from --all-genres first, then --genres, then the tree saved in the settings.
PreparedJob PrepareCliJob(const CliOptions& options, const QString& defaultSettingsPath) {
    const QString settingsPath = SettingsPathOf(options, defaultSettingsPath);
    const auto ini = IniFile::Load(settingsPath);
    if (!ini) {
        return Fail(kExitUsage,
                    QStringLiteral("設定ファイルを読み込めませんでした。\n%1").arg(settingsPath));
    }
    const SettingsValues settings = ReadSettings(ini.value());
    // genres.txt beside the settings, when present and sound, replaces the built-in table.
    const GenreTableChoice table = ChooseGenreTable(settingsPath);
    if (!table.notice.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(table.notice));
    }
    const GenreCatalog& catalog = table.catalog();

    JobRequest request;
    request.conditions = settings.conditions;
    request.saveImages = settings.checkImage;
    request.imageDir = settings.imageDir;
    // --image-dir turns image saving on even when the settings leave it off.
    if (options.imageDir) {
        request.saveImages = true;
        request.imageDir = *options.imageDir;
    }
    if (options.allGenres) {
        request.allGenres = true;
    } else if (options.genreIds) {
        if (const auto unknown =
                SelectionFromIds(catalog, *options.genreIds, &request.selectedGenres)) {
            return Fail(kExitUsage, *unknown);
        }
    } else {
        // What the window's start would collect right after loading this file.
        GenreChecks checks(catalog);
        // When genres.txt replaced the built-in table, the saved tree list is first passed through
        // RefreshedTreeList.
        const QString treeList = table.refreshed
                                     ? RefreshedTreeList(catalog, ini.value(), settings.treeList)
                                     : settings.treeList;
        request.allGenres = RestoreTreeList(checks, treeList).all;
        request.selectedGenres = checks.CollectSelectedGenres(request.allGenres);
    }
    if (const auto failure = CheckJobRequest(request)) {
        return Fail(kExitUsage, *failure);
    }
    // Checked after the genre request, so a bad selection is reported before missing IDs.
    if (settings.appIds.isEmpty()) {
        return Fail(kExitUsage, QStringLiteral("アプリケーションIDが設定されていません。\n"
                                               "kbr.ini の [Api] に AppId1 を設定してください。"));
    }
    const QString csvPath = WithOutputExtension(options.outPath, options.format);
    JobSpec jobTemplate;
    jobTemplate.endpoint = settings.endpoint;
    jobTemplate.proxy = settings.proxy;
    jobTemplate.appIds = settings.appIds;
    jobTemplate.options = settings.options;
    // maxHits, utf8 and parallelIds are overridden only when given on the command line.
    if (options.maxHits) {
        jobTemplate.options.maxHits = *options.maxHits;
    }
    if (options.utf8) {
        jobTemplate.options.utf8 = *options.utf8;
    }
    if (options.parallelIds) {
        jobTemplate.options.parallelIds = *options.parallelIds;
    }
    // These two are OR-ed: the command line can turn them on but never off.
    jobTemplate.options.skipDuplicates =
        jobTemplate.options.skipDuplicates || options.skipDuplicates;
    jobTemplate.options.csvFormulaGuard =
        jobTemplate.options.csvFormulaGuard || options.csvFormulaGuard;
    jobTemplate.usagePath = UsagePathBeside(settingsPath);
    // The last argument is the current time's millisecond part, a value from 0 to 999.
    JobSpec job = MakeJobSpec(request, catalog, csvPath, jobTemplate, QTime::currentTime().msec());
    // History is recorded when either the option or the settings ask for it.
    if (options.history || settings.historyEnabled) {
        // A file that is damaged or of a newer version is reported and left as it is, and so is the
        // output.
        auto recorder = HistoryRecorder::open(HistoryPath(options, settingsPath, settings));
        if (!recorder) {
            return Fail(kExitUsage, recorder.error());
        }
        job.history = std::move(recorder.value());
    }
    // Before anything of the file is touched: another program may be writing it.
    auto lock = LockOutput(csvPath);
    if (!lock) {
        return Fail(kExitNotWritten, lock.error());
    }
    // Held in the spec, so the lock stays with the job RunCliJob later runs.
    job.outputLock = std::move(lock.value());
    if (options.resume) {
        // The same job goes on into the same file; anything else is refused.
        auto state = ResumableState(job);
        if (!state) {
            return Fail(kExitUsage, state.error());
        }
        job.resumeFrom = state.value();
    } else {
        // A fresh job clears the destination and any old resume files; a file still in use fails
        // with kExitNotWritten.
        if (const auto inUse = ClearCsvDestination(csvPath)) {
            return Fail(kExitNotWritten, *inUse);
        }
        DiscardResumeFiles(csvPath);  // a new job: an old record does not apply
    }
    // Applied last, to the finished spec.
    ApplyLocalPauses(job, QProcessEnvironment::systemEnvironment());
    // Success carries kExitRows and the settings path, which RunCliJob uses to remember smaller
    // pages.
    return PreparedJob{job, kExitRows, QString(), settingsPath};
}

int RunCliJob(const JobSpec& job, bool quiet, const QString& settingsPath) {
    JobRunner runner;
    // Quiet wins. Otherwise a terminal on stderr gets Terminal mode, and pipes and logs get one
    // line per update.
    ProgressPrinter progress(quiet                   ? ProgressPrinter::Mode::Quiet
                             : isatty(STDERR_FILENO) ? ProgressPrinter::Mode::Terminal
                                                     : ProgressPrinter::Mode::Lines);
    QObject::connect(&runner, &JobRunner::ResetProgress, &progress, &ProgressPrinter::reset);
    // Set only by the second ResetProgress connection, so a job that failed before emitting it
    // still counts as never having requested anything.
    bool requested = false;  // the CSV was open and the genre walk began
    QObject::connect(&runner, &JobRunner::ResetProgress, &runner,
                     [&requested] { requested = true; });
    QObject::connect(&runner, &JobRunner::StepProgress, &progress, &ProgressPrinter::step);
    QObject::connect(&runner, &JobRunner::HitProgress, &progress, &ProgressPrinter::hits);
    QObject::connect(&runner, &JobRunner::ShowStatus, &progress, &ProgressPrinter::status);
    JobOutcome outcome;
    // Copies the outcome and quits the loop. The captured locals stay valid because exec returns
    // before this function does.
    QObject::connect(&runner, &JobRunner::JobEnded, &runner,
                     [&outcome](quint64, const JobOutcome& o) {
                         outcome = o;
                         QCoreApplication::quit();
                     });
    CatchInterrupts();
    QTimer watch;
    // The handler only bumps the counter, and this timer turns that into requestStop on Qt's
    // thread, where JobRunner may be called.
    QObject::connect(&watch, &QTimer::timeout, &runner, [&runner] {
        if (g_interrupts.load() > 0) {
            runner.requestStop();
        }
    });
    watch.start(50);
    runner.start(job);
    QCoreApplication::exec();
    // Ends the progress output before the summary lines are written.
    progress.finish();

    // A CSV that failed is said first; one that could not even be created is all there is
    // to say, as no genre was requested.
    if (!outcome.errorMessage.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.errorMessage));
    }
    if (outcome.result == JobResult::AppIdsRefused) {
        std::fprintf(stderr, "%s\n", qPrintable(AppIdsInSettingsFileHint()));
    }
    // A CSV that failed before ResetProgress gets only its error message, with no counts.
    if (!requested && outcome.result == JobResult::CsvFailed) {
        return kExitNotWritten;
    }
    // An all-genres job counts as a single requested genre.
    const int genres = job.allGenres ? 1 : static_cast<int>(job.genres.size());
    std::fprintf(stderr,
                 "genres requested: %d, rows written: %d, images saved: %d, genres failed: %d\n",
                 genres, outcome.rowsWritten, outcome.imagesSaved, outcome.failedGenres);
    if (!outcome.failedGenrePaths.isEmpty()) {
        std::fprintf(stderr, "failed genres: %s\n",
                     qPrintable(GenresToName(outcome.failedGenrePaths).join(QStringLiteral("; "))));
    }
    if (outcome.cappedGenres > 0) {
        std::fprintf(stderr, "genres with more hits than the API lets anyone fetch: %d\n",
                     outcome.cappedGenres);
    }
    if (outcome.imagesNotWritten > 0) {
        std::fprintf(stderr, "%d images could not be written into %s\n", outcome.imagesNotWritten,
                     qPrintable(job.imageDir));
    }
    if (!outcome.historyCounts.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.historyCounts));
        if (!outcome.changesPath.isEmpty()) {
            std::fprintf(stderr, "changes: %s\n",
                         qPrintable(QDir::toNativeSeparators(outcome.changesPath)));
        }
    }
    if (!outcome.historyError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.historyError));
    }
    if (outcome.pageSizeFellBack && !settingsPath.isEmpty()) {
        // Later jobs start at the size the service accepts.
        (void)RememberSmallPages(settingsPath);
    }
    // A workbook is kept unless the job ended with CsvFailed; keptAs, when set, names where it
    // went.
    const bool workbookKept = OutputFormatOf(job.csvPath) == OutputFormat::Workbook &&
                              outcome.result != JobResult::CsvFailed;
    const QString written = outcome.keptAs.isEmpty() ? job.csvPath : outcome.keptAs;
    if (workbookKept && !outcome.keptAs.isEmpty()) {
        std::fprintf(stderr,
                     "a file appeared under the chosen name during the job; the workbook was "
                     "saved as %s\n",
                     qPrintable(QDir::toNativeSeparators(outcome.keptAs)));
    }
    if (workbookKept && outcome.stoppedEarly) {
        std::fprintf(stderr,
                     "interrupted: the workbook %s holds only the rows fetched before the "
                     "interruption\n",
                     qPrintable(QDir::toNativeSeparators(written)));
    }
    if (outcome.resumable) {
        std::fprintf(stderr, "the job can go on later: add --resume to the same command\n");
    }
    // A job that had already ended when the interrupt came is reported as ended; a workbook
    // cut short is kept, finished with the rows it has, but is no less interrupted.
    if (g_interrupts.load() > 0 && (outcome.resumable || (workbookKept && outcome.stoppedEarly))) {
        return kExitInterrupted;
    }
    // Output problems take precedence over reachability, and both over the row count.
    if (outcome.result == JobResult::CsvFailed || outcome.imagesNotWritten > 0 ||
        !outcome.historyError.isEmpty()) {
        return kExitNotWritten;
    }
    if (outcome.result == JobResult::Unreachable || outcome.result == JobResult::AppIdsRefused) {
        return kExitUnreachable;
    }
    // Any other result that wrote no rows is reported as nothing found.
    return outcome.result == JobResult::Rows ? kExitRows : kExitNothingFound;
}

}  // namespace kobarin
