#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

#include "genres/GenreCatalog.h"
#include "job/ResumeState.h"
#include "search/SearchConditions.h"

class QLockFile;

namespace kobarin {

class HistoryRecorder;

inline const QString kDefaultEndpoint =
    QStringLiteral("https://shopping.yahooapis.jp/ShoppingWebService/V3/itemSearch");

// How much of each genre to fetch and how to write it. The defaults are the classic job: one
// request of 50 hits per genre, Shift-JIS, duplicates kept.
struct JobOptions final {
    static constexpr int kAllHits = 0;
    static constexpr int kClassicHits = 50;  // one request per genre, no paging
    int maxHits = kClassicHits;              // hits per genre: 50, 100, 200, 500, 1000, or kAllHits
    bool utf8 = false;
    bool skipDuplicates = false;
    // Listings a request in the paging modes: 100, or 50 once the service refused 100.
    static constexpr int kLargePage = 100;
    int pageSize = kLargePage;
    bool csvFormulaGuard = false;  // "=1+1" and the like reach the CSV as "'=1+1"
    // Application IDs used at once, each by a stream of its own with its own pace.
    int parallelIds = 1;
    static constexpr int kMaxParallelIds = 5;  // AppId1 to AppId5

    bool classic() const { return maxHits == kClassicHits; }
};

// The hits-per-genre settings a user can choose, in the order the options show them.
inline const QList<int> kMaxHitsChoices = {50, 100, 200, 500, 1000, JobOptions::kAllHits};

// Everything one job needs, copied on the UI thread before the worker starts: the worker
// reads no widget and no global.
struct JobSpec final {
    SearchConditions conditions;
    bool allGenres = false;
    QList<GenreEntry> genres;
    QString csvPath;  // the output file: a workbook when its name ends in ".xlsx", else a CSV
    bool saveImages = false;
    QString imageDir;
    QString endpoint = kDefaultEndpoint;
    QString proxy;  // empty: a direct connection
    QStringList appIds;
    JobOptions options;
    int requestPauseMs = 2000;
    int imagePauseMs = 300;
    // A 5xx answer or a failed transfer is tried again after retryWaitMs, a 429 after its
    // Retry-After or rateLimitWaitMs; at most maxRetries times per request.
    int retryWaitMs = 5000;
    int rateLimitWaitMs = 60000;
    int maxRetries = 2;
    int stallSeconds = 60;     // a transfer that moves no byte for this long has failed
    int startMillisecond = 0;  // the millisecond part of the start time; draws the app ID
    QString usagePath;         // the file of requests per ID and day; empty: not kept
    // Where an interrupted run of this job stopped; the CSV is kept up to it.
    std::optional<ResumeState> resumeFrom;
    // The lock that keeps other programs from writing the same file (LockOutput), held as
    // long as any copy of the job lives; empty: none taken.
    std::shared_ptr<QLockFile> outputLock;
    // How the job waits out its pauses and retry waits. Empty: it sleeps, and a stop ends the
    // sleep. Tests set it to see every wait without spending the time.
    std::function<void(int milliseconds)> pause;
    // Records the run into the history of listings; empty: history is off and no file but
    // the output changes.
    std::shared_ptr<HistoryRecorder> history;
};

// How a job ended, as both front ends tell it apart.
enum class JobResult {
    NoRows,         // nothing written
    Rows,           // rows written
    CsvFailed,      // the output file (CSV or workbook) failed
    Unreachable,    // no row, and the site could not be reached
    AppIdsRefused,  // the service refused every application ID; the job can go on later
};

// What the worker reports at its end.
struct JobOutcome final {
    JobResult result = JobResult::NoRows;
    int rowsWritten = 0;
    int imagesSaved = 0;
    int imagesNotWritten = 0;      // fetched, but the image folder refused them
    int failedGenres = 0;          // requests that got no usable answer
    QStringList failedGenrePaths;  // their display paths, in the order requested
    int cappedGenres = 0;          // genres with more hits than the API lets anyone fetch
    QString errorMessage;
    bool pageSizeFellBack = false;  // the service refused 100 listings a request
    bool resumable = false;         // stopped early; its state file lets it go on later
    bool stoppedEarly = false;      // a stop ended it before its last genre was written
    // The workbook's name when a file appeared under the chosen one during the job.
    QString keptAs;
    // With history on: the changes since the run before, counted, and where they were written;
    // or why the history could not be kept.
    QString historyCounts;
    QString changesPath;
    QString historyError;
};

}  // namespace kobarin

Q_DECLARE_METATYPE(kobarin::JobOutcome)
