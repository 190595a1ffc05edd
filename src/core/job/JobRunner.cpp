#include "job/JobRunner.h"

#include "job/Unithread.h"

namespace kobarin {

JobRunner::JobRunner(int exitWaitMs, QObject* parent) : QObject(parent), m_exitWaitMs(exitWaitMs) {
    qRegisterMetaType<kobarin::JobOutcome>();
}

// Quitting while workers still run: tell them all to stop and give them a moment. One that
// does not end in time is left to end on its own rather than destroyed while running.
JobRunner::~JobRunner() {
    for (const QPointer<TMyThread>& worker : m_workers) {
        if (worker) {
            worker->disconnect(this);
            worker->requestStop();
        }
    }
    for (const QPointer<TMyThread>& worker : m_workers) {
        if (worker && worker->wait(m_exitWaitMs)) {
            delete worker.data();
        }
    }
}

quint64 JobRunner::start(JobSpec jobSpec) {
    abandon();
    m_currentId = ++m_lastId;
    auto* worker = new TMyThread(m_currentId, std::move(jobSpec));
    // Job ids are never reused, so a late signal of an abandoned worker is told apart by its
    // id even after that worker is gone.
    const quint64 id = m_currentId;
    connect(worker, &TMyThread::ResetProgress, this, [this, id](int maximum) {
        if (id == m_currentId) {
            emit ResetProgress(maximum);
        }
    });
    connect(worker, &TMyThread::StepProgress, this, [this, id] {
        if (id == m_currentId) {
            emit StepProgress();
        }
    });
    connect(worker, &TMyThread::HitProgress, this, [this, id](int done, int total) {
        if (id == m_currentId) {
            emit HitProgress(done, total);
        }
    });
    connect(worker, &TMyThread::ShowStatus, this, [this, id](const QString& text) {
        if (id == m_currentId) {
            emit ShowStatus(text);
        }
    });
    connect(worker, &TMyThread::NotifyJobEnd, this, &JobRunner::onWorkerEnd);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_current = worker;
    std::erase_if(m_workers, [](const QPointer<TMyThread>& p) { return p.isNull(); });
    m_workers.emplace_back(worker);
    worker->start();
    return m_currentId;
}

void JobRunner::requestStop() {
    if (m_current) {
        m_current->requestStop();
    }
}

void JobRunner::abandon() {
    requestStop();
    m_current = nullptr;
    m_currentId = 0;
}

int JobRunner::runningWorkers() const {
    return static_cast<int>(
        std::count_if(m_workers.begin(), m_workers.end(),
                      [](const QPointer<TMyThread>& w) { return w && w->isRunning(); }));
}

void JobRunner::onWorkerEnd(quint64 jobId, const JobOutcome& outcome) {
    if (m_currentId == 0 || jobId != m_currentId) {
        return;  // an abandoned worker: its job was already over for the front end
    }
    m_current = nullptr;
    m_currentId = 0;
    emit JobEnded(jobId, outcome);
}

}  // namespace kobarin
