/*
 * Sends a job's search requests over one stream. fetchPage asks for a page at the shared page size
 * and asks once more at the classic size when a large request is refused. download wraps
 * GetWithRetries and moves to the stream's next application ID on 401 or 403, and pause paces
 * every request and notices a stop. PageSizeState is shared by all streams, so one stream's
 * fallback changes the size every other stream sends next; ShareAppIds splits the ID positions
 * between streams.
 */
#include "job/SearchStream.h"

#include "StopFlag.h"
#include "job/StatusText.h"
#include "net/RetryingGet.h"
#include "search/QueryBuilder.h"

namespace kobarin {
namespace {

// Maps positions into the job's ID list in the stream's order, so the pool sees only this stream's
// share.
QStringList IdsAt(const QStringList& all, const QVector<int>& positions) {
    QStringList ids;
    for (int i : positions) {
        ids.append(all.at(i));
    }
    return ids;
}

}  // namespace

SearchStream::SearchStream(const JobSpec& job, const QVector<int>& ids, AppIdUsage* usage,
                           StopFlag& stop)
    : m_job(job), m_stop(stop), m_ids(ids), m_pool(IdsAt(job.appIds, ids), 0, usage) {
    m_http.stallSeconds = job.stallSeconds;
    m_http.proxy = job.proxy.toStdString();
}

int SearchStream::appIdIndex() const {
    const int current = m_pool.currentIndex();
    // A negative pool index means no ID is left and gives -1.
    return current < 0 ? -1 : m_ids.at(current);
}

PageAnswer SearchStream::fetchPage(const std::function<QString(int results)>& query,
                                   PageSizeState& sizes) {
    PageAnswer answer;
    // The size is read once, so this page's results stays fixed even if another stream falls back
    // meanwhile.
    answer.results = sizes.size.load();
    const bool large = answer.results > JobOptions::kClassicHits;
    // Only the job's very first request of 100 may be refused without naming `results`.
    const bool first = large && !sizes.largeSent.exchange(true);
    auto response = download(query(answer.results));
    pause(m_job.requestPauseMs);
    // Another stream may have fallen back while this request was on its way.
    if (large && response && response.value().status == 400 &&
        (response.value().body.contains("results") || first ||
         sizes.size.load() < answer.results) &&
        !m_stop.isSet()) {
        // The fallback is stored for every stream and the same page is asked again at the classic
        // size; a stop set meanwhile skips this second request.
        sizes.size = JobOptions::kClassicHits;
        sizes.fellBack = true;
        answer.results = JobOptions::kClassicHits;
        response = download(query(answer.results));
        pause(m_job.requestPauseMs);
    }
    // Only a 2xx answer that parses is read; anything else writes no rows.
    if (!response || response.value().status / 100 != 2) {
        return answer;
    }
    auto parsed = ParseSearchResponse(response.value().body);
    // A body that fails to parse leaves page empty, so the caller treats it like no answer, while
    // results still says what was asked for.
    if (parsed) {
        answer.page = std::move(parsed.value());
        answer.body = std::move(response.value().body);
    }
    return answer;
}

// A 429 waits for its Retry-After, a 5xx answer or a failed transfer the retry pause. An ID
// the service refuses (401, 403) gives way to the stream's next one after the usual pause;
// when none is left the stream is done, instead of failing every page that follows.
Result<HttpResponse> SearchStream::download(const QString& query) {
    const RetryPolicy policy{m_job.retryWaitMs, m_job.rateLimitWaitMs, m_job.maxRetries};
    for (;;) {
        const QString appId = m_pool.take();
        // An empty ID while IDs are configured means every one is used up; with no IDs configured,
        // the request goes out with an empty appid.
        if (appId.isEmpty() && !m_job.appIds.isEmpty()) {
            m_refused = true;
            return Result<HttpResponse>::fail(AppIdsRefusedMessage());
        }
        const std::string url =
            (m_job.endpoint + QStringLiteral("?&appid=") + appId + query).toStdString();
        auto response = GetWithRetries(
            m_http, url, policy, m_stop,
            [this](long status, int waitMs, int retry) {
                if (onStatus) {
                    onStatus(FormatRetryStatus(path, status, waitMs, retry, m_job.maxRetries));
                }
            },
            [this](int milliseconds) { return pause(milliseconds); });
        const long status = response ? response.value().status : 0;
        // Only a 2xx answer counts as accepted for the current ID.
        if (status / 100 == 2) {
            m_pool.accepted();
        }
        // Anything but 401 or 403, including a failed transfer read as status 0, is returned as
        // is.
        if (status != 401 && status != 403) {
            return response;
        }
        const AppIdPool::Refusal why = m_pool.refuse();
        // Once a refusal leaves no ID, the refused response is returned and refused() turns true.
        if (m_pool.exhausted()) {
            m_refused = true;
            return response;
        }
        if (onStatus) {
            onStatus(QStringLiteral("アプリケーションID %1 が%2ため、次のIDに切り替えます。")
                         .arg(MaskedAppId(appId), why == AppIdPool::Refusal::Wrong
                                                      ? QStringLiteral("受け付けられなかった")
                                                      : QStringLiteral("本日の上限に達した")));
        }
        // A stop during this pause returns the refused response instead of trying the next ID.
        if (!pause(m_job.requestPauseMs)) {
            return response;
        }
    }
}

bool SearchStream::pause(int milliseconds) {
    if (m_job.pause) {
        m_job.pause(milliseconds);
        // With a pause hook, the stop is checked only after the hook returns.
        return !m_stop.isSet();
    }
    return m_stop.sleepFor(milliseconds);
}

QString PieceQuery(const SearchConditions& conditions, const ResumeSlice& piece, int results,
                   const QString& genreParam) {
    SearchConditions sliced = conditions;
    // Only a priced piece replaces the price bounds; otherwise the job's own bounds stay.
    if (piece.priced) {
        sliced.price1 = QString::number(piece.low);
        sliced.price2 = QString::number(piece.high);
    }
    return BuildQuery(sliced, piece.start, results) + genreParam;
}

QVector<QVector<int>> ShareAppIds(int idCount, int first, int streams) {
    // n is between 1 and idCount, so no IDs give one empty share; idCount 5, first 3 and streams 2
    // give {3, 0, 2} and {4, 1}.
    const int n = std::max(1, std::min(streams, idCount));
    QVector<QVector<int>> shares(n);
    for (int p = 0; p < idCount; ++p) {
        shares[p % n].append((first + p) % idCount);
    }
    return shares;
}

}  // namespace kobarin
