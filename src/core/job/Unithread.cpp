#include "job/Unithread.h"

#include <QFile>
#include <climits>

#include "Unicommon.h"
#include "items/ImageSaver.h"
#include "items/ItemParser.h"
#include "job/StatusText.h"
#include "net/RetryingGet.h"
#include "net/UserAgents.h"
#include "search/AppIdPool.h"
#include "search/QueryBuilder.h"

namespace kobarin {

TMyThread::TMyThread(quint64 jobId, JobSpec jobSpec, QObject* parent)
    : QThread(parent), m_jobId(jobId), m_spec(std::move(jobSpec)) {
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
    const Status closed = m_csv.close();
    if (!closed && !m_csvFailed) {
        m_csvFailed = true;
        m_csvError = closed.error();
    }
    // A failure is never reported as success: the CSV comes first, then the application IDs,
    // then rows, then whether any request failed.
    if (m_csvFailed) {
        m_outcome.result = JobResult::CsvFailed;
        m_outcome.errorMessage = m_csvError;
    } else if (m_appIdsRefused) {
        m_outcome.result = JobResult::AppIdsRefused;
        m_outcome.errorMessage = AppIdsRefusedMessage();
    } else if (m_outcome.rowsWritten > 0) {
        m_outcome.result = JobResult::Rows;
    } else if (m_outcome.failedGenres > 0) {
        m_outcome.result = JobResult::Unreachable;
    }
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
        m_writtenCodeList = resumed->codes;
        m_writtenCodes = QSet<QString>(resumed->codes.cbegin(), resumed->codes.cend());
    } else {
        m_state = ResumeState{};
        m_state.jobKey = JobKey(m_spec);
    }
    return true;
}

void TMyThread::RunJob() {
    if (!StartCsv()) {
        return;
    }
    m_usage = std::make_unique<AppIdUsage>(m_spec.usagePath);
    const int drawn = std::max<int>(
        0,
        static_cast<int>(m_spec.appIds.indexOf(PickAppId(m_spec.appIds, m_spec.startMillisecond))));
    m_appIds = std::make_unique<AppIdPool>(
        m_spec.appIds, m_spec.resumeFrom ? m_spec.resumeFrom->appIdIndex : drawn, m_usage.get());
    // The classic job keeps its one request of 50; a resumed job keeps the size it ended with.
    m_pageSize = m_spec.options.classic() ? JobOptions::kClassicHits
                 : m_spec.resumeFrom      ? m_spec.resumeFrom->pageSize
                                          : m_spec.options.pageSize;
    if (!m_spec.resumeFrom) {
        RecordProgress(nullptr);  // from the start, a stopped job can go on
    }

    const QList<Entry> entries = JobEntries();
    if (entries.isEmpty()) {
        return;
    }
    const int resumeEntry = m_state.entry;
    m_singleEntry = entries.size() == 1;
    emit ResetProgress(static_cast<int>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        if (m_singleEntry) {
            ReportHits();  // first, so the bar never shows the one step as a full bar
        }
        emit StepProgress();
        if (i < resumeEntry) {
            continue;  // finished before the interruption
        }
        if (!entry.skipped) {
            FetchGenre(entry.path, entry.genreParam,
                       m_spec.resumeFrom && i == resumeEntry ? &*m_spec.resumeFrom : nullptr);
        }
        if (m_stop.isSet() || m_csvFailed || m_appIdsRefused) {
            break;
        }
        m_state.entry = i + 1;
        RecordProgress(nullptr);
    }
    // A job that went to its end needs no record; one cut short keeps it to go on later.
    const bool finished = m_state.entry >= entries.size() && !m_csvFailed;
    if (finished && (!m_stop.isSet() || RecordIsOurs())) {
        QFile::remove(ResumePathFor(m_spec.csvPath));
    }
    m_outcome.resumable =
        !finished && m_csv.continuable() && QFile::exists(ResumePathFor(m_spec.csvPath));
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
    m_state.pageSize = m_pageSize;
    m_state.appIdIndex = std::max(0, m_appIds->currentIndex());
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
    m_state.csvBytes = m_csv.size();
    m_state.codes = m_writtenCodeList;
    if (m_csv.sync() && SaveResumeState(ResumePathFor(m_spec.csvPath), m_state)) {
        m_lastRecord = FormatResumeState(m_state);
    }
}

// After a stop, the record beside the CSV may already be that of a newer job into the same
// file; it is ours only while it holds what this worker wrote last.
bool TMyThread::RecordIsOurs() const {
    QFile file(ResumePathFor(m_spec.csvPath));
    return file.open(QIODevice::ReadOnly) && file.readAll() == m_lastRecord;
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
void TMyThread::FetchGenre(const QString& path, const QString& genreParam,
                           const ResumeState* resumed) {
    m_genre = GenreProgress{};
    m_genre.path = path;
    if (resumed) {
        m_genre.hitTotal = resumed->hitTotal;
        m_genre.hitCount = resumed->hitCount;
        m_genre.totalKnown = resumed->totalKnown;
    }
    GenreWalk walk(WalkSettings(), m_pageSize, resumed ? resumed->slices : QList<ResumeSlice>());
    if (resumed) {
        walk.restoreFlags(resumed->capped, resumed->failed);
    }
    while (!walk.done()) {
        auto page = FetchPage(walk.next(), genreParam, walk);
        if (m_appIdsRefused) {
            return;  // this page was not read: a later run goes on from it
        }
        if (!page) {
            walk.pageFailed();
        } else {
            NoteGenreTotal(page->totalResultsAvailable);
            const int take = walk.pageRead(page->totalResultsAvailable,
                                           static_cast<int>(page->rows.size()), page->prices);
            if (!WriteRows(*page, take)) {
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
    if (walk.failed()) {
        ++m_outcome.failedGenres;
        m_outcome.failedGenrePaths.append(m_genre.path);
    }
    if (walk.capped()) {
        ++m_outcome.cappedGenres;
    }
}

// The query of one page without its application ID: the job's conditions (with the piece's
// price slice), the page size and the page's start, then the genre.
QString TMyThread::PageQuery(const ResumeSlice& piece, const QString& genreParam) const {
    SearchConditions conditions = m_spec.conditions;
    if (piece.priced) {
        conditions.price1 = QString::number(piece.low);
        conditions.price2 = QString::number(piece.high);
    }
    return BuildQuery(conditions, piece.start, m_pageSize) + genreParam;
}

void TMyThread::NoteGenreTotal(long long total) {
    // The first answer of a genre gives the total that the status line counts against.
    if (!m_genre.totalKnown) {
        m_genre.hitTotal = static_cast<int>(std::min<long long>(total, INT_MAX));
        m_genre.totalKnown = true;
    }
}

// Downloads, pauses and parses one page; nothing when it failed. A stop before the answer is
// read means none of its hits are written. A service that will not give 100 listings a
// request gets 50 from then on, and the same page is asked again.
std::optional<SearchResponse> TMyThread::FetchPage(const ResumeSlice& piece,
                                                   const QString& genreParam, GenreWalk& walk) {
    if (!m_spec.options.classic()) {
        const int pageNumber = (piece.start - 1) / m_pageSize + 1;
        m_genre.pageNote = piece.priced ? QStringLiteral(" (価格 %1〜%2円 %3ページ目)")
                                              .arg(piece.low)
                                              .arg(piece.high)
                                              .arg(pageNumber)
                                        : QStringLiteral(" (%1ページ目)").arg(pageNumber);
    }
    const bool large = m_pageSize > JobOptions::kClassicHits;
    auto response = Download(PageQuery(piece, genreParam));
    Pause(m_spec.requestPauseMs);
    if (large && response && response.value().status == 400 &&
        (response.value().body.contains("results") || !m_largePageSent) && !m_stop.isSet()) {
        m_pageSize = JobOptions::kClassicHits;
        walk.setPageSize(m_pageSize);
        m_outcome.pageSizeFellBack = true;
        response = Download(PageQuery(piece, genreParam));
        Pause(m_spec.requestPauseMs);
    }
    m_largePageSent = m_largePageSent || large;
    // Only a 2xx answer that parses is read; anything else writes no rows.
    if (!response || response.value().status / 100 != 2) {
        ShowProgress();
        return std::nullopt;
    }
    auto parsed = ParseSearchResponse(response.value().body);
    if (!parsed) {
        ShowProgress();
        return std::nullopt;
    }
    return std::move(parsed.value());
}

// Writes up to `take` rows of a page; false when the CSV failed.
bool TMyThread::WriteRows(const SearchResponse& page, int take) {
    if (take <= 0 || page.totalResultsAvailable <= 0 || m_stop.isSet()) {
        ShowProgress();
        return true;
    }
    for (int i = 0; i < take; ++i) {
        ++m_genre.hitCount;
        ShowProgress();
        if (!WriteItemRow(page.rows[static_cast<std::size_t>(i)])) {
            return false;
        }
        if (m_stop.isSet()) {
            break;
        }
    }
    return true;
}

void TMyThread::ShowProgress() {
    if (m_singleEntry) {
        ReportHits();
    }
    QString text =
        FormatStatus(m_genre.path, m_genre.hitCount, m_genre.hitTotal) + m_genre.pageNote;
    if (m_appIds && m_appIds->todayCount() >= AppIdUsage::kWarnAt) {
        text += QStringLiteral(" [本日のリクエスト %1回: 上限%2回]")
                    .arg(m_appIds->todayCount())
                    .arg(AppIdUsage::kDailyLimit);
    }
    emit ShowStatus(text);
}

// Counts against what the job will take of the reported total: the hits-per-genre setting
// and the API's cap bound it, except in the all-hits mode, which splits by price instead.
void TMyThread::ReportHits() {
    if (!m_genre.totalKnown) {
        emit HitProgress(0, 0);
        return;
    }
    const int maxHits = m_spec.options.maxHits;
    const int goal = maxHits == JobOptions::kAllHits
                         ? m_genre.hitTotal
                         : std::min(m_genre.hitTotal, std::min(maxHits, GenreWalk::kApiHitCap));
    emit HitProgress(std::min(m_genre.hitCount, goal), goal);
}

// One request with its retries (a 429 waits for its Retry-After, a 5xx answer or a failed
// transfer the retry pause), sent with the current application ID. An ID the service refuses
// (401, 403) gives way to the next configured one, after the usual pause; when none is left,
// the job stops instead of failing every genre that follows.
Result<HttpResponse> TMyThread::Download(const QString& query) {
    const RetryPolicy policy{m_spec.retryWaitMs, m_spec.rateLimitWaitMs, m_spec.maxRetries};
    for (;;) {
        const QString appId = m_appIds->take();
        if (appId.isEmpty() && !m_spec.appIds.isEmpty()) {
            m_appIdsRefused = true;
            return Result<HttpResponse>::fail(AppIdsRefusedMessage());
        }
        const std::string url =
            (m_spec.endpoint + QStringLiteral("?&appid=") + appId + query).toStdString();
        auto response = GetWithRetries(
            m_http, url, policy, m_stop,
            [this](long status, int waitMs, int retry) {
                emit ShowStatus(
                    FormatRetryStatus(m_genre.path, status, waitMs, retry, m_spec.maxRetries));
            },
            [this](int milliseconds) { return Pause(milliseconds); });
        const long status = response ? response.value().status : 0;
        if (status / 100 == 2) {
            m_appIds->accepted();
        }
        if (status != 401 && status != 403) {
            return response;
        }
        const AppIdPool::Refusal why = m_appIds->refuse();
        if (m_appIds->exhausted()) {
            m_appIdsRefused = true;
            return response;
        }
        emit ShowStatus(QStringLiteral("アプリケーションID %1 が%2ため、次のIDに切り替えます。")
                            .arg(MaskedAppId(appId), why == AppIdPool::Refusal::Wrong
                                                         ? QStringLiteral("受け付けられなかった")
                                                         : QStringLiteral("本日の上限に達した")));
        if (!Pause(m_spec.requestPauseMs)) {
            return response;
        }
    }
}

// True when the pause ran out, false when a stop ended it.
bool TMyThread::Pause(int milliseconds) {
    if (m_spec.pause) {
        m_spec.pause(milliseconds);
        return !m_stop.isSet();
    }
    return m_stop.sleepFor(milliseconds);
}

bool TMyThread::WriteItemRow(const ItemRow& row) {
    // In the all-hits mode slices and shifting pages can repeat a listing; it is written once.
    const bool dedupe =
        m_spec.options.skipDuplicates || m_spec.options.maxHits == JobOptions::kAllHits;
    if (dedupe && !row[kCode].isEmpty()) {
        if (m_writtenCodes.contains(row[kCode])) {
            return true;
        }
        m_writtenCodes.insert(row[kCode]);
        m_writtenCodeList.append(row[kCode]);
    }
    QString picture;
    if (m_spec.saveImages && !m_stop.isSet() && !row[kImageUrl].isEmpty()) {
        const ImageResult saved =
            SaveImage(m_http, row[kImageUrl], m_spec.imageDir, row[kCode], m_stop);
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
        if (saved != ImageResult::NotTried) {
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
