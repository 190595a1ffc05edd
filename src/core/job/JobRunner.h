#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "job/Job.h"

namespace kobarin {

class TMyThread;

// The life cycle of a front end's jobs: one current job at a time, whose signals it passes
// on; workers it has let go of may still be ending, and nothing they report arrives here.
class JobRunner final : public QObject {
    Q_OBJECT

public:
    // exitWaitMs: how long the destructor waits for each worker still running.
    explicit JobRunner(int exitWaitMs = 5000, QObject* parent = nullptr);
    ~JobRunner() override;

    // Starts a job and makes it the current one (a current job is abandoned first).
    quint64 start(JobSpec jobSpec);
    // Asks the current job to stop; its end is still reported.
    void requestStop();
    // Stops the current job and lets it go: nothing it reports afterwards is passed on.
    void abandon();

    bool busy() const { return m_currentId != 0; }
    quint64 currentJobId() const { return m_currentId; }
    // Workers whose thread still runs, the abandoned ones included.
    int runningWorkers() const;

signals:
    void ResetProgress(int maximum);
    void StepProgress();
    // The entry under way: hits handled of those the job will take (TMyThread::HitProgress).
    void HitProgress(int done, int total);
    void ShowStatus(const QString& text);
    // The current job has ended; it is no longer current when this arrives.
    void JobEnded(quint64 jobId, const kobarin::JobOutcome& outcome);

private:
    void onWorkerEnd(quint64 jobId, const JobOutcome& outcome);

    const int m_exitWaitMs;
    QPointer<TMyThread> m_current;
    quint64 m_currentId = 0;
    quint64 m_lastId = 0;
    std::vector<QPointer<TMyThread>> m_workers;  // abandoned ones too, for a clean exit
};

}  // namespace kobarin
