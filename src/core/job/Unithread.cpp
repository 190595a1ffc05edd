#include "job/Unithread.h"

#include "job/StatusText.h"
#include "search/QueryBuilder.h"

namespace kobarin {

TMyThread::TMyThread(quint64 jobId, JobSpec spec, QObject* parent)
    : QThread(parent), m_jobId(jobId), m_spec(std::move(spec)) {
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
    if (!closed && m_outcome.errorMessage.isEmpty()) {
        Fail(kResultCsvFailed, closed.error());
    }
    emit NotifyJobEnd(m_jobId, m_outcome);
}

void TMyThread::Fail(int resultCode, const QString& message) {
    m_outcome.resultCode = resultCode;
    m_outcome.errorMessage = message;
}

void TMyThread::RunJob() {
    Status status = m_csv.open(m_spec.csvPath);
    if (status) {
        status = m_csv.writeHeader();
    }
    if (!status) {
        Fail(kResultCsvFailed, status.error());
        return;
    }
    const QString query = BuildJobQuery(m_spec);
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
        if (m_stop.isSet() || m_outcome.resultCode == kResultCsvFailed) {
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
    const std::string url = (m_spec.endpoint + u'?' + query).toStdString();
    const auto response = m_http.get(url, "Mozilla/5.0", m_stop);
    m_stop.sleepFor(m_spec.requestPauseMs);
    (void)response;
    emit ShowStatus(FormatStatus(m_genrePath, m_hitCount, m_hitTotal));
}

}  // namespace kobarin
