#pragma once

#include <QSet>
#include <QThread>
#include <memory>
#include <optional>

#include "StopFlag.h"
#include "items/ItemParser.h"
#include "items/ItemRow.h"
#include "items/ListingWriter.h"
#include "job/JobSpec.h"
#include "net/HttpClient.h"
#include "search/PriceSlice.h"

namespace kobarin {

// Runs one job on a thread of its own. Everything it needs comes in the JobSpec; the window
// hears from it only through the signals below, which are queued to the UI thread.
class TMyThread final : public QThread {
    Q_OBJECT

public:
    TMyThread(quint64 jobId, JobSpec jobSpec, QObject* parent = nullptr);
    ~TMyThread() override;

    quint64 jobId() const { return m_jobId; }

    // The cooperative stop: ends pauses and transfers in flight, and the job at its next check.
    void requestStop() { m_stop.request(); }

signals:
    void ResetProgress(int maximum);
    void StepProgress();
    // Jobs of one genre entry (one genre, or all genres at once): hits handled of those the
    // job will take; total 0 until the first answer tells it.
    void HitProgress(int done, int total);
    void ShowStatus(const QString& text);
    void NotifyJobEnd(quint64 jobId, const kobarin::JobOutcome& outcome);

protected:
    void run() override;

private:
    void Execute();
    void RunJob();
    static constexpr int kPageSize = 50;
    static constexpr int kApiHitCap = 1000;  // start + results may not pass it
    static constexpr qint64 kHighestPrice = 99999999;

    QString PageQuery(const std::optional<PriceRange>& prices, int start,
                      const QString& genreParam) const;
    void FetchGenre(const QString& path, const QString& genreParam);
    bool FetchPages(const std::optional<PriceRange>& prices, const QString& genreParam, int limit,
                    std::optional<SearchResponse> firstPage = std::nullopt);
    bool FetchSlice(const std::optional<PriceRange>& prices, const QString& genreParam);
    std::optional<SearchResponse> FetchPage(const QString& query,
                                            const std::optional<PriceRange>& prices, int start);
    bool WriteRows(const SearchResponse& page, int take);
    PriceRange UserPriceRange() const;
    void NoteGenreTotal(long long total);
    void ShowProgress();
    void ReportHits();
    Result<HttpResponse> Download(const QString& query);
    bool Pause(int milliseconds);
    bool WriteItemRow(const ItemRow& row);

    const quint64 m_jobId;
    const JobSpec m_spec;
    StopFlag m_stop;
    HttpClient m_http;
    ListingWriter m_csv;
    JobOutcome m_outcome;
    bool m_csvFailed = false;
    QString m_csvError;
    bool m_singleEntry = false;  // the bar counts hits instead of genres
    QString m_appId;
    // What the status line and the outcome need of the genre being fetched.
    struct GenreProgress {
        QString path;
        int hitTotal = 0;
        int hitCount = 0;
        QString pageNote;  // the page or price slice being fetched, when there is more than one
        bool totalKnown = false;
        bool capped = false;
    };
    GenreProgress m_genre;
    QSet<QString> m_writtenCodes;
};

}  // namespace kobarin
