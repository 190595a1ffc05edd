#include "job/Unithread.h"

#include <climits>

#include "items/ImageSaver.h"
#include "items/ItemParser.h"
#include "job/StatusText.h"
#include "net/UserAgents.h"
#include "search/QueryBuilder.h"

namespace kobarin {

TMyThread::TMyThread(quint64 jobId, JobSpec jobSpec, QObject* parent)
    : QThread(parent), m_jobId(jobId), m_spec(std::move(jobSpec)) {
    m_http.stallSeconds = m_spec.stallSeconds;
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
        m_outcome.resultCode = kResultCsvFailed;
        m_outcome.errorMessage = m_csvError;
    } else if (m_outcome.rowsWritten > 0) {
        m_outcome.resultCode = kResultRows;
    } else if (m_outcome.failedGenres > 0) {
        m_outcome.resultCode = kResultUnreachable;
    }
    emit NotifyJobEnd(m_jobId, m_outcome);
}

void TMyThread::RunJob() {
    Status status = m_csv.open(m_spec.csvPath);
    if (status) {
        status = m_csv.writeHeader();
    }
    if (!status) {
        m_csvFailed = true;
        m_csvError = status.error();
        return;
    }
    const QString query = BuildJobQuery(m_spec, m_spec.startMillisecond);
    if (m_spec.allGenres) {
        emit ResetProgress(1);
        m_genrePath = QStringLiteral("全てのジャンル");
        emit StepProgress();
        RunRequest(query);
        return;
    }
    if (m_spec.genres.isEmpty()) {
        return;
    }
    emit ResetProgress(static_cast<int>(m_spec.genres.size()));
    for (const GenreEntry& entry : m_spec.genres) {
        emit StepProgress();
        RunGenre(query, entry);
        if (m_stop.isSet() || m_csvFailed) {
            break;
        }
    }
}

void TMyThread::RunGenre(const QString& query, const GenreEntry& entry) {
    if (entry.isSkipped()) {
        return;
    }
    m_genrePath = entry.path;
    RunRequest(query + QStringLiteral("&genre_category_id=") + entry.genreId);
}

void TMyThread::RunRequest(const QString& query) {
    m_hitTotal = 0;
    m_hitCount = 0;
    const auto response = Download(query);
    m_stop.sleepFor(m_spec.requestPauseMs);

    // Only a 2xx answer that parses is read; anything else writes no rows and counts as a
    // failed request.
    std::optional<SearchResponse> parsed;
    if (response && response.value().status / 100 == 2) {
        auto result = ParseSearchResponse(response.value().body);
        if (result) {
            parsed = std::move(result.value());
        }
    }
    if (!parsed) {
        ++m_outcome.failedGenres;
    } else {
        m_hitTotal = static_cast<int>(std::min<long long>(parsed->totalResultsAvailable, INT_MAX));
    }
    if (!parsed || m_hitTotal <= 0 || m_stop.isSet()) {
        emit ShowStatus(FormatStatus(m_genrePath, m_hitCount, m_hitTotal));
        return;
    }
    for (const ItemRow& row : parsed->rows) {
        ++m_hitCount;
        emit ShowStatus(FormatStatus(m_genrePath, m_hitCount, m_hitTotal));
        if (!WriteItemRow(row) || m_hitCount >= m_hitTotal || m_stop.isSet()) {
            break;
        }
    }
}

// One request with its retries: a 429 waits for its Retry-After (or the set wait), a 5xx answer
// or a failed transfer waits the retry pause; other answers are final. Every wait ends on a stop.
Result<HttpResponse> TMyThread::Download(const QString& query) {
    const std::string url = (m_spec.endpoint + u'?' + query).toStdString();
    for (int retry = 1;; ++retry) {
        auto response = m_http.get(url, NextUserAgent(), m_stop);
        const long status = response ? response.value().status : 0;
        const bool rateLimited = status == 429;
        const bool retryable = !response || rateLimited || status / 100 == 5;
        if (!retryable || retry > m_spec.maxRetries || m_stop.isSet()) {
            return response;
        }
        QString reason = QStringLiteral("接続できない");
        int waitMs = m_spec.retryWaitMs;
        if (rateLimited) {
            reason = QStringLiteral("アクセスが集中している (HTTP 429) ");
            const int retryAfter = response.value().retryAfterSeconds;
            waitMs = retryAfter >= 0 ? std::min(retryAfter, 3600) * 1000 : m_spec.rateLimitWaitMs;
        } else if (response) {
            reason = QStringLiteral("サーバーエラー (HTTP %1) ").arg(status);
        }
        emit ShowStatus(FormatRetryStatus(m_genrePath, reason, waitMs, retry, m_spec.maxRetries));
        if (!m_stop.sleepFor(waitMs)) {
            return response;
        }
    }
}

bool TMyThread::WriteItemRow(const ItemRow& row) {
    if (m_spec.saveImages && !m_stop.isSet() && !row[kImageUrl].isEmpty()) {
        switch (SaveImage(m_http, row[kImageUrl], m_spec.imageDir, row[kCode], m_stop)) {
            case ImageResult::Saved:
                ++m_outcome.imagesSaved;
                break;
            case ImageResult::NotWritten:
                ++m_outcome.imagesNotWritten;
                break;
            case ImageResult::NotFetched:
                break;
        }
        m_stop.sleepFor(m_spec.imagePauseMs);
    }
    const Status written = m_csv.writeRow(row);
    if (!written) {
        m_csvFailed = true;
        m_csvError = written.error();
        return false;
    }
    ++m_outcome.rowsWritten;
    return true;
}

}  // namespace kobarin
