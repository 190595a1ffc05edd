#pragma once

#include <QSet>
#include <QThread>
#include <memory>
#include <optional>

#include "StopFlag.h"
#include "items/ItemParser.h"
#include "items/ItemRow.h"
#include "items/ListingWriter.h"
#include "job/AheadFetch.h"
#include "job/GenreWalk.h"
#include "job/Job.h"
#include "job/SearchStream.h"
#include "net/HttpClient.h"
#include "search/AppIdUsage.h"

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
    void requestStop() {
        m_stop.request();
        m_streamsStop.request();
    }

signals:
    void ResetProgress(int maximum);
    void StepProgress();
    // The genre entry under way: hits handled of those the job will take of it; total 0
    // until the first answer tells it.
    void HitProgress(int done, int total);
    void ShowStatus(const QString& text);
    void NotifyJobEnd(quint64 jobId, const kobarin::JobOutcome& outcome);

protected:
    void run() override;

private:
    using Entry = AheadFetch::Entry;

    void Execute();
    void RunJob();
    QList<Entry> JobEntries() const;
    bool StartCsv();
    void StartStreams(const QList<Entry>& entries);
    void FetchGenre(int index, const Entry& entry, const ResumeState* resumed);
    void NotePage(const ResumeSlice& piece);
    bool NextPage(int index, const Entry& entry, const ResumeSlice& piece, PageAnswer& answer);
    bool WriteRows(int index, const SearchResponse& page, int take, const QByteArray& images);
    void StartHistory();
    void RecordHistory(const SearchResponse& page, int rows, int index);
    void EntryDone(int index, const GenreWalk& walk);
    void EndHistory();
    void HistoryFailed(const QString& error);
    GenreWalk::Settings WalkSettings() const;
    void NoteGenreTotal(long long total);
    void ShowProgress();
    void ReportHits();
    int HitGoal() const;
    int TodayCount() const;
    bool Pause(int milliseconds);
    bool WriteItemRow(const ItemRow& row, char imageFetched);
    void RecordProgress(const GenreWalk* walk);
    void NoteInLog(const QByteArray& line);
    bool RecordIsOurs() const;

    const quint64 m_jobId;
    // Taken out of the job's settings so that it goes when the file is closed, before the end
    // is told.
    std::shared_ptr<QLockFile> m_outputLock;
    const JobSpec m_spec;
    StopFlag m_stop;
    StopFlag m_streamsStop;  // the streams fetching ahead, when there are several
    HttpClient m_http;       // the images'
    ListingWriter m_csv;
    JobOutcome m_outcome;
    bool m_csvFailed = false;
    QString m_csvError;
    std::unique_ptr<AppIdUsage> m_usage;
    bool m_appIdsRefused = false;
    std::unique_ptr<PageSizeState> m_sizes;
    std::unique_ptr<SearchStream> m_stream;  // one stream: the worker fetches what it writes
    std::unique_ptr<AheadFetch> m_ahead;     // several: they fetch, the worker writes
    ResumeState m_state;                     // what is done, as last recorded
    ResumeRecorder m_recorder;               // writes the record and its log
    // What the status line and the record need of the genre being fetched.
    struct GenreProgress {
        QString path;
        int hitTotal = 0;
        int hitCount = 0;
        QString pageNote;  // the page or price slice being fetched, when there is more than one
        bool totalKnown = false;
    };
    GenreProgress m_genre;
    QSet<QString> m_writtenCodes;
    HistoryRecorder* m_history = nullptr;  // the job's recorder, while it records without a fault
    bool m_finished = false;               // every entry was fetched
};

}  // namespace kobarin
