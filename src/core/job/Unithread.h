#pragma once

#include <QThread>
#include <memory>

#include "items/CsvWriter.h"
#include "items/ItemRow.h"
#include "job/JobSpec.h"
#include "job/StopFlag.h"
#include "net/HttpClient.h"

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
    void ShowStatus(const QString& text);
    void NotifyJobEnd(quint64 jobId, const kobarin::JobOutcome& outcome);

protected:
    void run() override;

private:
    void Execute();
    void RunJob();
    void RunGenre(const QString& query, const GenreEntry& entry);
    void RunRequest(const QString& query);
    Result<HttpResponse> Download(const QString& query);
    bool WriteItemRow(const ItemRow& row);

    const quint64 m_jobId;
    const JobSpec m_spec;
    StopFlag m_stop;
    HttpClient m_http;
    CsvWriter m_csv;
    JobOutcome m_outcome;
    bool m_csvFailed = false;
    QString m_csvError;
    QString m_genrePath;
    int m_hitTotal = 0;
    int m_hitCount = 0;
};

}  // namespace kobarin
