#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <optional>

#include "Result.h"
#include "items/ItemParser.h"
#include "job/Job.h"
#include "net/HttpClient.h"
#include "search/AppIdPool.h"

namespace kobarin {

class AppIdUsage;
class StopFlag;

// The listings a job asks for in a request, shared by all of its streams: 100 in the paging
// modes until the service refuses that, then 50.
struct PageSizeState final {
    explicit PageSizeState(int first) : size(first) {}
    std::atomic<int> size;
    std::atomic<bool> largeSent{false};  // a request asked for more than 50 listings
    std::atomic<bool> fellBack{false};
};

// One page as a stream got it.
struct PageAnswer final {
    int results = JobOptions::kClassicHits;  // the listings the page was asked for
    std::optional<SearchResponse> page;      // empty: no usable answer
    QByteArray body;                         // the usable answer's bytes
    QByteArray images;  // the images of its rows saved ahead, one ImageLetter each; empty: none
};

// One stream of search requests: its own connection, its own application IDs and its own
// pace, so that no ID is ever asked faster than the pause after each request allows.
class SearchStream final {
public:
    // ids: positions in job.appIds this stream may use, the one to start with first.
    SearchStream(const JobSpec& job, const QVector<int>& ids, AppIdUsage* usage, StopFlag& stop);

    // Told of retries and of a refused ID; `path` names the genre in those notices.
    std::function<void(const QString& text)> onStatus;
    QString path;

    // One page: query(results) is its query without the application ID. The pause follows
    // the request. A service that will not give 100 listings gets the same page asked again
    // with 50, and so does every later request of the job.
    PageAnswer fetchPage(const std::function<QString(int results)>& query, PageSizeState& sizes);

    // One request with its retries and the changes of ID it needs.
    Result<HttpResponse> download(const QString& query);

    // True when the pause ran out, false when a stop ended it.
    bool pause(int milliseconds);

    // Every ID of the stream was refused: it can send no more.
    bool refused() const { return m_refused; }
    // The position in job.appIds of the ID in use (-1: none left).
    int appIdIndex() const;
    int todayCount() const { return m_pool.todayCount(); }
    const HttpClient& http() const { return m_http; }

private:
    const JobSpec& m_job;
    StopFlag& m_stop;
    HttpClient m_http;
    QVector<int> m_ids;
    AppIdPool m_pool;
    bool m_refused = false;
};

// The query of one piece of a genre entry without its application ID: the job's conditions
// (with the piece's price slice), the listings asked for and the page's start, then the genre.
QString PieceQuery(const SearchConditions& conditions, const ResumeSlice& piece, int results,
                   const QString& genreParam);

// The streams' shares of a job's application IDs: stream s of n takes every n-th ID from
// `first` on, round to the start, so that no two streams ever send with the same ID.
QVector<QVector<int>> ShareAppIds(int idCount, int first, int streams);

}  // namespace kobarin
