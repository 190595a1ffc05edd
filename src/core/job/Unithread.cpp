#include "job/Unithread.h"

#include <climits>

#include "Unicommon.h"
#include "items/ImageSaver.h"
#include "items/ItemParser.h"
#include "job/StatusText.h"
#include "net/RetryingGet.h"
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
    // A failure is never reported as success: the CSV comes first, then rows, then whether
    // any request failed.
    if (m_csvFailed) {
        m_outcome.result = JobResult::CsvFailed;
        m_outcome.errorMessage = m_csvError;
    } else if (m_outcome.rowsWritten > 0) {
        m_outcome.result = JobResult::Rows;
    } else if (m_outcome.failedGenres > 0) {
        m_outcome.result = JobResult::Unreachable;
    }
    emit NotifyJobEnd(m_jobId, m_outcome);
}

void TMyThread::RunJob() {
    ListingWriter::Options output;
    output.encoding = m_spec.options.utf8 ? CsvEncoding::Utf8 : CsvEncoding::ShiftJis;
    output.formulaGuard = m_spec.options.csvFormulaGuard;
    output.pictures = m_spec.saveImages;
    Status status = m_csv.open(m_spec.csvPath, output);
    if (status) {
        status = m_csv.writeHeader();
    }
    if (!status) {
        m_csvFailed = true;
        m_csvError = status.error();
        return;
    }
    m_appId = PickAppId(m_spec.appIds, m_spec.startMillisecond);
    m_singleEntry = m_spec.allGenres || m_spec.genres.size() == 1;
    if (m_spec.allGenres) {
        emit ResetProgress(1);
        ReportHits();
        emit StepProgress();
        FetchGenre(QStringLiteral("全てのジャンル"), QString());
        return;
    }
    if (m_spec.genres.isEmpty()) {
        return;
    }
    emit ResetProgress(static_cast<int>(m_spec.genres.size()));
    for (const GenreEntry& entry : m_spec.genres) {
        if (m_singleEntry) {
            ReportHits();  // first, so the bar never shows the one step as a full bar
        }
        emit StepProgress();
        if (!entry.isSkipped()) {
            FetchGenre(entry.path, QStringLiteral("&genre_category_id=") + entry.genreId);
        }
        if (m_stop.isSet() || m_csvFailed) {
            break;
        }
    }
}

// The query of one page: the job's conditions (with a price slice when splitting) from the
// page's start, then the genre.
QString TMyThread::PageQuery(const std::optional<PriceRange>& prices, int start,
                             const QString& genreParam) const {
    SearchConditions conditions = m_spec.conditions;
    if (prices) {
        conditions.price1 = QString::number(prices->low);
        conditions.price2 = QString::number(prices->high);
    }
    return QStringLiteral("&appid=") + m_appId + BuildQuery(conditions, start) + genreParam;
}

void TMyThread::FetchGenre(const QString& path, const QString& genreParam) {
    m_genre = GenreProgress{};
    m_genre.path = path;
    const int maxHits = m_spec.options.maxHits;
    bool ok = true;
    if (maxHits == JobOptions::kAllHits) {
        ok = FetchSlice(std::nullopt, genreParam);
    } else {
        ok = FetchPages(std::nullopt, genreParam, std::min(maxHits, kApiHitCap));
    }
    if (!ok) {
        ++m_outcome.failedGenres;
        m_outcome.failedGenrePaths.append(m_genre.path);
    }
    if (m_genre.capped) {
        ++m_outcome.cappedGenres;
    }
}

// Pages through one query until the limit, the reported total or the API's cap; false when a
// page failed.
bool TMyThread::FetchPages(const std::optional<PriceRange>& prices, const QString& genreParam,
                           int limit, std::optional<SearchResponse> firstPage) {
    int seen = 0;
    long long total = 0;
    for (int start = 1; start + kPageSize - 1 <= kApiHitCap; start += kPageSize) {
        std::optional<SearchResponse> page = std::move(firstPage);
        firstPage.reset();
        if (!page) {
            page = FetchPage(PageQuery(prices, start, genreParam), prices, start);
        }
        if (!page) {
            return false;
        }
        total = page->totalResultsAvailable;
        NoteGenreTotal(total);
        const long long reachable = std::min<long long>(total, limit);
        const int take = static_cast<int>(std::min<long long>(page->rows.size(), reachable - seen));
        if (!WriteRows(*page, std::max(take, 0))) {
            return true;
        }
        seen += static_cast<int>(page->rows.size());
        // The classic job reads one page whatever it holds.
        if (seen >= reachable || page->rows.empty() || m_stop.isSet() || m_spec.options.classic()) {
            break;
        }
    }
    if (total > kApiHitCap && limit >= kApiHitCap && seen >= kApiHitCap) {
        m_genre.capped = true;  // the API would not give more, however the query is cut
    }
    return true;
}

// The all-hits mode: a query whose total is over the cap is split in two price halves until
// every slice can be paged whole; a single price over the cap is fetched up to the cap.
bool TMyThread::FetchSlice(const std::optional<PriceRange>& prices, const QString& genreParam) {
    auto first = FetchPage(PageQuery(prices, 1, genreParam), prices, 1);
    if (!first) {
        return false;
    }
    NoteGenreTotal(first->totalResultsAvailable);
    if (first->totalResultsAvailable <= kApiHitCap || m_stop.isSet()) {
        return FetchPages(prices, genreParam, kApiHitCap, std::move(first));
    }
    const SliceSplit split = SplitSlice(first->prices, prices ? *prices : UserPriceRange(),
                                        SortOrderAt(m_spec.conditions.sort));
    if (const auto* onePrice = std::get_if<OnePriceOverCap>(&split)) {
        // One price alone holds more than the API will page through.
        m_genre.capped = true;
        return FetchPages(onePrice->range, genreParam, kApiHitCap,
                          prices == onePrice->range ? std::move(first) : std::nullopt);
    }
    const SliceHalves& halves = std::get<SliceHalves>(split);
    const bool lowerOk = FetchSlice(halves.lower, genreParam);
    if (m_stop.isSet() || m_csvFailed) {
        return lowerOk;
    }
    return FetchSlice(halves.upper, genreParam) && lowerOk;
}

PriceRange TMyThread::UserPriceRange() const {
    bool lowOk = false;
    bool highOk = false;
    const qint64 low = TrimText(m_spec.conditions.price1).toLongLong(&lowOk);
    const qint64 high = TrimText(m_spec.conditions.price2).toLongLong(&highOk);
    return PriceRange{lowOk ? low : 0, highOk ? high : kHighestPrice};
}

void TMyThread::NoteGenreTotal(long long total) {
    // The first answer of a genre gives the total that the status line counts against.
    if (!m_genre.totalKnown) {
        m_genre.hitTotal = static_cast<int>(std::min<long long>(total, INT_MAX));
        m_genre.totalKnown = true;
    }
}

// Downloads, pauses and parses one page; nothing when it failed. A stop before the answer is
// read means none of its hits are written.
std::optional<SearchResponse> TMyThread::FetchPage(const QString& query,
                                                   const std::optional<PriceRange>& prices,
                                                   int start) {
    if (!m_spec.options.classic()) {
        m_genre.pageNote = prices
                               ? QStringLiteral(" (価格 %1〜%2円 %3ページ目)")
                                     .arg(prices->low)
                                     .arg(prices->high)
                                     .arg((start - 1) / kPageSize + 1)
                               : QStringLiteral(" (%1ページ目)").arg((start - 1) / kPageSize + 1);
    }
    const auto response = Download(query);
    Pause(m_spec.requestPauseMs);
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
    emit ShowStatus(FormatStatus(m_genre.path, m_genre.hitCount, m_genre.hitTotal) +
                    m_genre.pageNote);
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
                         : std::min(m_genre.hitTotal, std::min(maxHits, kApiHitCap));
    emit HitProgress(std::min(m_genre.hitCount, goal), goal);
}

Result<HttpResponse> TMyThread::Download(const QString& query) {
    const std::string url = (m_spec.endpoint + u'?' + query).toStdString();
    const RetryPolicy policy{m_spec.retryWaitMs, m_spec.rateLimitWaitMs, m_spec.maxRetries};
    return GetWithRetries(
        m_http, url, policy, m_stop,
        [this](long status, int waitMs, int retry) {
            emit ShowStatus(
                FormatRetryStatus(m_genre.path, status, waitMs, retry, m_spec.maxRetries));
        },
        [this](int milliseconds) { return Pause(milliseconds); });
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
