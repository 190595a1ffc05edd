#include "job/Unithread.h"

#include <QFile>
#include <climits>

#include "Unicommon.h"
#include "history/ChangesFile.h"
#include "history/HistoryRecorder.h"
#include "items/ImageSaver.h"
#include "items/ItemParser.h"
#include "job/PageSpool.h"
#include "job/StatusText.h"
#include "net/UserAgents.h"
#include "search/AppIdPool.h"
#include "search/QueryBuilder.h"

namespace kobarin {

namespace {

// The worker holds the output lock itself, so that it can let go of it with the file.
JobSpec WithoutLock(JobSpec job) {
    job.outputLock.reset();
    return job;
}

}  // namespace

TMyThread::TMyThread(quint64 jobId, JobSpec jobSpec, QObject* parent)
    : QThread(parent),
      m_jobId(jobId),
      m_outputLock(jobSpec.outputLock),
      m_spec(WithoutLock(std::move(jobSpec))),
      m_recorder(m_spec.csvPath) {
    m_http.stallSeconds = m_spec.stallSeconds;
    m_http.proxy = m_spec.proxy.toStdString();
    qRegisterMetaType<kobarin::JobOutcome>();
}

TMyThread::~TMyThread() {
    // Only reached for a thread that was never started or has returned from run().
    requestStop();
    wait();
}

void TMyThread::run() {
    Execute();
}

void TMyThread::Execute() {
    m_outcome = JobOutcome{};
    RunJob();
    m_outcome.pageSizeFellBack = m_sizes && m_sizes->fellBack.load();
    EndHistory();  // a workbook takes the changes as a sheet of its own before it is closed
    const Status closed = m_csv.close();
    if (!closed && !m_csvFailed) {
        m_csvFailed = true;
        m_csvError = closed.error();
    }
    m_outcome.keptAs = m_csv.keptAs();
    // A failure is never reported as success: the CSV comes first, then the application IDs,
    // then rows, then whether any request failed.
    if (m_csvFailed) {
        m_outcome.result = JobResult::CsvFailed;
        m_outcome.errorMessage = m_csvError;
    } else if (m_appIdsRefused) {
        m_outcome.result = JobResult::AppIdsRefused;
        m_outcome.errorMessage =
            AppIdsRefusedMessage(m_outcome.rowsWritten > 0 && m_csv.continuable());
    } else if (m_outcome.rowsWritten > 0) {
        m_outcome.result = JobResult::Rows;
    } else if (m_outcome.failedGenres > 0) {
        m_outcome.result = JobResult::Unreachable;
    }
    m_outputLock.reset();  // the file is closed: another program may take it
    emit NotifyJobEnd(m_jobId, m_outcome);
}

// Opens the output: a new file with its header, or the CSV an interrupted run left, cut back
// to the rows its record includes, with the counters and codes of that run.
bool TMyThread::StartCsv() {
    ListingWriter::Options output;
    output.encoding = m_spec.options.utf8 ? CsvEncoding::Utf8 : CsvEncoding::ShiftJis;
    output.formulaGuard = m_spec.options.csvFormulaGuard;
    output.pictures = m_spec.saveImages;
    const std::optional<ResumeState>& resumed = m_spec.resumeFrom;
    Status status = resumed ? m_csv.openToContinue(m_spec.csvPath, output, resumed->csvBytes)
                            : m_csv.open(m_spec.csvPath, output);
    if (status && !resumed) {
        status = m_csv.writeHeader();
    }
    if (status && m_csv.continuable()) {
        status = m_recorder.begin(resumed ? &*resumed : nullptr);
    }
    if (!status) {
        m_csvFailed = true;
        m_csvError = status.error();
        return false;
    }
    if (resumed) {
        m_state = *resumed;
        m_outcome.rowsWritten = resumed->rowsWritten;
        m_outcome.imagesSaved = resumed->imagesSaved;
        m_outcome.imagesNotWritten = resumed->imagesNotWritten;
        m_outcome.failedGenres = resumed->failedGenres;
        m_outcome.cappedGenres = resumed->cappedGenres;
        m_writtenCodes = QSet<QString>(resumed->codes.cbegin(), resumed->codes.cend());
    } else {
        m_state = ResumeState{};
        m_state.jobKey = JobKey(m_spec);
    }
    StartHistory();
    return true;
}

void TMyThread::RunJob() {
    if (!StartCsv()) {
        return;
    }
    if (m_spec.saveImages) {
        // A save a crash cut short must not stay behind: the folder ends as a whole run leaves it.
        RemoveImageLeftovers(m_spec.imageDir);
    }
    m_usage = std::make_unique<AppIdUsage>(m_spec.usagePath);
    // The classic job keeps its one request of 50; a resumed job keeps the size it ended with.
    m_sizes = std::make_unique<PageSizeState>(m_spec.options.classic() ? JobOptions::kClassicHits
                                              : m_spec.resumeFrom      ? m_spec.resumeFrom->pageSize
                                                                       : m_spec.options.pageSize);
    const QList<Entry> entries = JobEntries();
    if (m_spec.resumeFrom) {
        for (const int failed : m_spec.resumeFrom->failedEntries) {
            if (failed >= 0 && failed < entries.size()) {
                m_outcome.failedGenrePaths.append(entries.at(failed).path);
            }
        }
    }
    StartStreams(entries);
    if (!m_spec.resumeFrom) {
        RecordProgress(nullptr);  // from the start, a stopped job can go on
    }
    if (entries.isEmpty()) {
        return;
    }
    const int resumeEntry = m_state.entry;
    emit ResetProgress(static_cast<int>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        emit StepProgress();
        if (i < resumeEntry) {
            continue;  // finished before the interruption
        }
        if (!entry.skipped) {
            FetchGenre(i, entry,
                       m_spec.resumeFrom && i == resumeEntry ? &*m_spec.resumeFrom : nullptr);
        }
        if (m_stop.isSet() || m_csvFailed || m_appIdsRefused) {
            break;
        }
        m_state.entry = i + 1;
        RecordProgress(nullptr);
        if (m_ahead) {
            m_ahead->entryDone(i);
        }
    }
    // The streams stop; what they fetched ahead stays for a later run of a CSV job, while a
    // workbook's pages, of use to no run, go with them.
    m_ahead.reset();
    // A job that went to its end needs no record; one cut short keeps it to go on later.
    const bool finished = m_state.entry >= entries.size() && !m_csvFailed;
    m_finished = finished;
    m_recorder.close();
    if (finished && (!m_stop.isSet() || RecordIsOurs())) {
        DiscardResumeFiles(m_spec.csvPath);
    }
    m_outcome.stoppedEarly = m_stop.isSet() && m_state.entry < entries.size();
    m_outcome.resumable =
        !finished && m_csv.continuable() && QFile::exists(ResumePathFor(m_spec.csvPath));
}

// One stream fetches what the worker writes; with several application IDs to use at once,
// that many streams fetch ahead of it, each with its own IDs and pace.
void TMyThread::StartStreams(const QList<Entry>& entries) {
    const int idCount = static_cast<int>(m_spec.appIds.size());
    const int drawn = std::max<int>(
        0,
        static_cast<int>(m_spec.appIds.indexOf(PickAppId(m_spec.appIds, m_spec.startMillisecond))));
    // A record of a job whose settings since lost IDs may point past the list.
    const int firstId = std::clamp(m_spec.resumeFrom ? m_spec.resumeFrom->appIdIndex : drawn, 0,
                                   std::max(0, idCount - 1));
    // One entry gains nothing: its pages follow from each other.
    const int streams = entries.size() > 1 ? std::min(m_spec.options.parallelIds, idCount) : 1;
    if (streams <= 1) {
        m_stream = std::make_unique<SearchStream>(m_spec, ShareAppIds(idCount, firstId, 1).front(),
                                                  m_usage.get(), m_stop);
        m_stream->onStatus = [this](const QString& text) { emit ShowStatus(text); };
        return;
    }
    AheadFetch::Setup setup;
    setup.job = &m_spec;
    setup.entries = entries;
    setup.resumed = m_spec.resumeFrom.has_value();
    setup.firstEntry = m_state.entry;
    setup.firstRest = m_spec.resumeFrom ? m_spec.resumeFrom->slices : QList<ResumeSlice>();
    setup.streams = streams;
    setup.firstAppId = firstId;
    setup.usage = m_usage.get();
    setup.stop = &m_streamsStop;
    setup.sizes = m_sizes.get();
    setup.walk = WalkSettings();
    setup.keepPages = m_csv.continuable();
    setup.onStatus = [this](const QString& text) { emit ShowStatus(text); };
    setup.writtenCodes = m_writtenCodes;
    m_ahead = std::make_unique<AheadFetch>(std::move(setup));
    m_ahead->start();
}

// The job's walk: one entry for all genres, or one per selected genre.
QList<TMyThread::Entry> TMyThread::JobEntries() const {
    if (m_spec.allGenres) {
        return {Entry{QStringLiteral("全てのジャンル"), QString(), false}};
    }
    QList<Entry> entries;
    for (const GenreEntry& genre : m_spec.genres) {
        entries.append(Entry{genre.path, QStringLiteral("&genre_category_id=") + genre.genreId,
                             genre.isSkipped()});
    }
    return entries;
}

// Records what is done: the CSV first made durable up to its last row, then the record that
// points there, so a crash at any moment leaves a record the CSV fully backs.
void TMyThread::RecordProgress(const GenreWalk* walk) {
    // After a stop the record stays as it was: the window may already have started another
    // job into the same file, whose record this worker must not overwrite.
    if (m_csvFailed || m_stop.isSet() || !m_csv.continuable()) {
        return;
    }
    m_state.pageSize = m_sizes->size.load();
    m_state.appIdIndex = std::max(0, m_ahead ? m_ahead->appIdIndex() : m_stream->appIdIndex());
    m_state.slices = walk ? walk->rest() : QList<ResumeSlice>();
    m_state.hitTotal = walk ? m_genre.hitTotal : 0;
    m_state.hitCount = walk ? m_genre.hitCount : 0;
    m_state.totalKnown = walk && m_genre.totalKnown;
    m_state.capped = walk && walk->capped();
    m_state.failed = walk && walk->failed();
    m_state.rowsWritten = m_outcome.rowsWritten;
    m_state.imagesSaved = m_outcome.imagesSaved;
    m_state.imagesNotWritten = m_outcome.imagesNotWritten;
    m_state.failedGenres = m_outcome.failedGenres;
    m_state.cappedGenres = m_outcome.cappedGenres;
    if (m_state.csvBytes != m_csv.size() || m_state.csvTailHash.isEmpty()) {
        m_state.csvTailLength = m_csv.lastLine().size();
        m_state.csvTailHash = CsvTailHash(m_csv.lastLine());
    }
    m_state.csvBytes = m_csv.size();
    if (m_csv.sync()) {
        (void)m_recorder.save(m_state);
    }
}

// Only a CSV has a record to go on with.
void TMyThread::NoteInLog(const QByteArray& line) {
    if (m_csv.continuable()) {
        m_recorder.addLogLine(line);
    }
}

// After a stop, the record beside the CSV may already be that of a newer job into the same
// file; it is ours only while it holds what this worker wrote last.
bool TMyThread::RecordIsOurs() const {
    QFile file(ResumePathFor(m_spec.csvPath));
    return file.open(QIODevice::ReadOnly) && file.readAll() == m_recorder.lastRecord();
}

GenreWalk::Settings TMyThread::WalkSettings() const {
    GenreWalk::Settings settings;
    settings.maxHits = m_spec.options.maxHits;
    settings.classic = m_spec.options.classic();
    settings.sort = m_spec.conditions.sort;
    bool lowOk = false;
    bool highOk = false;
    const qint64 low = TrimText(m_spec.conditions.price1).toLongLong(&lowOk);
    const qint64 high = TrimText(m_spec.conditions.price2).toLongLong(&highOk);
    settings.lowestPrice = lowOk ? low : 0;
    settings.highestPrice = highOk ? high : GenreWalk::kHighestPrice;
    return settings;
}

// Fetches one genre entry page by page, recording after each page what is left of it.
void TMyThread::FetchGenre(int index, const Entry& entry, const ResumeState* resumed) {
    m_genre = GenreProgress{};
    m_genre.path = entry.path;
    if (resumed) {
        m_genre.hitTotal = resumed->hitTotal;
        m_genre.hitCount = resumed->hitCount;
        m_genre.totalKnown = resumed->totalKnown;
    }
    GenreWalk walk(WalkSettings(), m_sizes->size.load(),
                   resumed ? resumed->slices : QList<ResumeSlice>());
    if (resumed) {
        walk.restoreFlags(resumed->capped, resumed->failed);
    }
    while (!walk.done()) {
        NotePage(walk.next());
        PageAnswer answer;
        if (!NextPage(index, entry, walk.next(), answer)) {
            return;  // this page was not read: a later run goes on from it
        }
        // The walk moves on by the listings the page was asked for.
        walk.setPageSize(answer.results);
        if (!answer.page) {
            ShowProgress();
            walk.pageFailed();
        } else {
            const SearchResponse& page = *answer.page;
            NoteGenreTotal(page.totalResultsAvailable);
            const int take = walk.pageRead(page.totalResultsAvailable,
                                           static_cast<int>(page.rows.size()), page.prices);
            if (!WriteRows(index, page, take, answer.images)) {
                break;
            }
        }
        // After a stop the page may be cut short: the record stays at the page before it.
        if (m_stop.isSet()) {
            break;
        }
        // A finished entry is recorded as the next one begun: an entry with nothing left would
        // read as one not begun and be fetched again.
        if (!walk.done()) {
            RecordProgress(&walk);
        }
    }
    EntryDone(index, walk);
    if (walk.failed()) {
        ++m_outcome.failedGenres;
        m_outcome.failedGenrePaths.append(m_genre.path);
        NoteInLog(FailedLogLine(index));
    }
    if (walk.capped()) {
        ++m_outcome.cappedGenres;
    }
}

void TMyThread::NoteGenreTotal(long long total) {
    // The first answer of a genre gives the total that the status line counts against.
    if (!m_genre.totalKnown) {
        m_genre.hitTotal = static_cast<int>(std::min<long long>(total, INT_MAX));
        m_genre.totalKnown = true;
    }
}

// The page or price slice being fetched, for the status line of the paging modes.
void TMyThread::NotePage(const ResumeSlice& piece) {
    if (m_spec.options.classic()) {
        return;
    }
    const int pageSize = m_sizes->size.load();
    const int pageNumber = (piece.start - 1) / pageSize + 1;
    m_genre.pageNote =
        FormatPageNote(piece.priced, piece.low, piece.high, GenreWalk::kHighestPrice, pageNumber);
}

// The answer to the walk's next page: fetched here with one stream, taken from the streams
// fetching ahead with several. False when it was not read and the entry cannot go on: a stop,
// every application ID refused, or pages that could not be kept.
bool TMyThread::NextPage(int index, const Entry& entry, const ResumeSlice& piece,
                         PageAnswer& answer) {
    if (!m_ahead) {
        m_stream->path = entry.path;
        answer = m_stream->fetchPage(
            [&](int results) {
                return PieceQuery(m_spec.conditions, piece, results, entry.genreParam);
            },
            *m_sizes);
        m_appIdsRefused = m_stream->refused();
        // A transfer the stop cut short was not read: the genre is interrupted, not failed.
        return !m_appIdsRefused && (answer.page || !m_stop.isSet());
    }
    switch (m_ahead->take(index, piece, answer)) {
        case AheadFetch::Taken::Page:
            return true;
        case AheadFetch::Taken::Stopped:
            return false;
        case AheadFetch::Taken::Refused:
            m_appIdsRefused = true;
            return false;
        case AheadFetch::Taken::SpoolFailed:
            m_csvFailed = true;
            m_csvError = m_ahead->spoolError();
            return false;
    }
    return false;
}

// Writes up to `take` rows of a page; false when the CSV failed. The rows written go to the
// history after the output holds them, before the record of the job points past them.
// images: what became of each row's image when the rows were fetched ahead.
bool TMyThread::WriteRows(int index, const SearchResponse& page, int take,
                          const QByteArray& images) {
    if (take <= 0 || page.totalResultsAvailable <= 0 || m_stop.isSet()) {
        ShowProgress();
        return true;
    }
    int written = 0;
    for (int i = 0; i < take; ++i) {
        ++m_genre.hitCount;
        ShowProgress();
        if (!WriteItemRow(page.rows[static_cast<std::size_t>(i)],
                          i < images.size() ? images.at(i) : '\0')) {
            return false;
        }
        ++written;
        if (m_stop.isSet()) {
            break;
        }
    }
    RecordHistory(page, written, index);
    return true;
}

void TMyThread::StartHistory() {
    if (!m_spec.history) {
        return;
    }
    m_history = m_spec.history.get();
    if (const Status begun = m_history->beginRun(WatchKey(m_spec), m_spec.resumeFrom.has_value());
        !begun) {
        HistoryFailed(begun.error());
    }
}

void TMyThread::RecordHistory(const SearchResponse& page, int rows, int index) {
    if (!m_history || rows <= 0) {
        return;
    }
    const std::span<const ItemRow> taken(page.rows.data(), static_cast<std::size_t>(rows));
    if (const Status recorded = m_history->recordPage(taken, index); !recorded) {
        HistoryFailed(recorded.error());
    }
}

// Whether the entry was read whole decides whether listings missing from it are gone: a
// failed, capped, cut or interrupted entry proves nothing.
void TMyThread::EntryDone(int index, const GenreWalk& walk) {
    if (!m_history) {
        return;
    }
    const bool cut = HitGoal() < m_genre.hitTotal;  // the listings-per-genre setting
    const bool complete = walk.done() && !walk.failed() && !walk.capped() && !cut &&
                          m_genre.totalKnown && !m_stop.isSet() && !m_csvFailed;
    if (const Status noted = m_history->entryDone(index, complete); !noted) {
        HistoryFailed(noted.error());
    }
}

// The run ends with its changes written beside the CSV, or into the workbook as its second
// sheet, whether or not it went to its end: a job that goes on later writes them again.
void TMyThread::EndHistory() {
    if (!m_history) {
        return;
    }
    auto changes = m_history->endRun(m_finished);
    if (!changes) {
        HistoryFailed(changes.error());
        return;
    }
    const bool workbook = !m_csv.continuable();
    if (workbook && m_csvFailed) {
        return;  // no workbook to hold them; the job reports why
    }
    const QString path = workbook ? QString() : ChangesPathFor(m_spec.csvPath);
    const Status written =
        workbook ? m_csv.addSheet(kChangesSheetName, ChangesHeaderNames(),
                                  ChangeRows(changes.value()), kChangeNumberColumns)
                 : WriteChangesFile(path, changes.value(),
                                    m_spec.options.utf8 ? CsvEncoding::Utf8 : CsvEncoding::ShiftJis,
                                    m_spec.options.csvFormulaGuard);
    if (!written) {
        HistoryFailed(written.error());
        return;
    }
    m_outcome.historyCounts = ChangeCountsText(changes.value());
    m_outcome.changesPath = path;
}

// The output goes on without the history; the end of the job says why.
void TMyThread::HistoryFailed(const QString& error) {
    m_history = nullptr;
    if (m_outcome.historyError.isEmpty()) {
        m_outcome.historyError = error;
    }
}

void TMyThread::ShowProgress() {
    ReportHits();
    // The count reads against what will be fetched, as the bar does.
    const int goal = m_genre.totalKnown ? HitGoal() : m_genre.hitTotal;
    QString text =
        FormatStatus(m_genre.path, std::min(m_genre.hitCount, goal), goal, m_spec.saveImages) +
        m_genre.pageNote;
    if (TodayCount() >= AppIdUsage::kWarnAt) {
        text += QStringLiteral(" [本日のリクエスト %1回: 上限%2回]")
                    .arg(TodayCount())
                    .arg(AppIdUsage::kDailyLimit);
    }
    emit ShowStatus(text);
}

// What the job will take of the reported total: the hits-per-genre setting and the API's cap
// bound it, except in the all-hits mode, which splits by price instead.
int TMyThread::HitGoal() const {
    const int maxHits = m_spec.options.maxHits;
    return maxHits == JobOptions::kAllHits
               ? m_genre.hitTotal
               : std::min(m_genre.hitTotal, std::min(maxHits, GenreWalk::kApiHitCap));
}

void TMyThread::ReportHits() {
    if (!m_genre.totalKnown) {
        emit HitProgress(0, 0);
        return;
    }
    const int goal = HitGoal();
    emit HitProgress(std::min(m_genre.hitCount, goal), goal);
}

int TMyThread::TodayCount() const {
    return m_ahead ? m_ahead->todayCount() : m_stream ? m_stream->todayCount() : 0;
}

// True when the pause ran out, false when a stop ended it.
bool TMyThread::Pause(int milliseconds) {
    if (m_spec.pause) {
        m_spec.pause(milliseconds);
        return !m_stop.isSet();
    }
    return m_stop.sleepFor(milliseconds);
}

// imageFetched: the row's image as a stream saved it ahead (ImageLetter), or 0 to save it here.
bool TMyThread::WriteItemRow(const ItemRow& row, char imageFetched) {
    // In the all-hits mode slices and shifting pages can repeat a listing; it is written once.
    const bool dedupe =
        m_spec.options.skipDuplicates || m_spec.options.maxHits == JobOptions::kAllHits;
    if (dedupe && !row[kCode].isEmpty()) {
        if (m_writtenCodes.contains(row[kCode])) {
            return true;
        }
        m_writtenCodes.insert(row[kCode]);
        NoteInLog(CodeLogLine(row[kCode]));
    }
    QString picture;
    if (m_spec.saveImages && !m_stop.isSet() && !row[kImageUrl].isEmpty()) {
        // With streams fetching ahead, they and this writer share the folder through m_ahead.
        bool downloaded = imageFetched == '\0';
        const ImageResult saved =
            m_ahead ? m_ahead->rowImage(row, imageFetched, m_http, m_stop, downloaded)
            : imageFetched != '\0'
                ? ImageFromLetter(imageFetched)
                : SaveImage(m_http, row[kImageUrl], m_spec.imageDir, row[kCode], m_stop);
        switch (saved) {
            case ImageResult::Saved:
                ++m_outcome.imagesSaved;
                picture = ImageFilePath(m_spec.imageDir, row[kCode]);
                break;
            case ImageResult::NotWritten:
                ++m_outcome.imagesNotWritten;
                break;
            case ImageResult::NotFetched:
            case ImageResult::NotTried:
                break;
        }
        if (saved != ImageResult::NotTried && downloaded) {
            Pause(m_spec.imagePauseMs);  // only after a download was attempted
        }
    }
    const Status written = m_csv.writeRow(row, picture);
    if (!written) {
        m_csvFailed = true;
        m_csvError = written.error();
        return false;
    }
    ++m_outcome.rowsWritten;
    return true;
}

}  // namespace kobarin
