#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <memory>
#include <mutex>

#include "TimeScale.h"
#include "job/Unithread.h"

namespace kobarin::test {

// Records what a worker reports. Signals are taken directly on the worker's thread, so no
// event loop is needed.
struct JobRecord {
    std::mutex mutex;
    QList<int> resets;
    int steps = 0;
    QList<std::pair<int, int>> hits;  // (done, total)
    QStringList statuses;
    QList<JobOutcome> ends;
    QList<quint64> endIds;

    void attach(TMyThread& worker) {
        const auto direct = Qt::DirectConnection;
        QObject::connect(
            &worker, &TMyThread::ResetProgress, &worker,
            [this](int maximum) {
                auto guard = lock();
                resets.append(maximum);
            },
            direct);
        QObject::connect(
            &worker, &TMyThread::StepProgress, &worker,
            [this] {
                auto guard = lock();
                ++steps;
            },
            direct);
        QObject::connect(
            &worker, &TMyThread::HitProgress, &worker,
            [this](int done, int total) {
                auto guard = lock();
                hits.append({done, total});
            },
            direct);
        QObject::connect(
            &worker, &TMyThread::ShowStatus, &worker,
            [this](const QString& text) {
                auto guard = lock();
                statuses.append(text);
            },
            direct);
        QObject::connect(
            &worker, &TMyThread::NotifyJobEnd, &worker,
            [this](quint64 id, const JobOutcome& outcome) {
                auto guard = lock();
                endIds.append(id);
                ends.append(outcome);
            },
            direct);
    }
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex); }
};

// Runs a job to its end on a worker of its own and returns everything it reported.
inline std::unique_ptr<JobRecord> RecordJob(const JobSpec& jobSpec, quint64 jobId = 1) {
    auto record = std::make_unique<JobRecord>();
    TMyThread worker(jobId, jobSpec);
    record->attach(worker);
    worker.start();
    EXPECT_TRUE(worker.wait(Bound(60000))) << "the job did not end";  // a stop then ends it
    return record;
}

// Runs a job to its end and returns its outcome.
inline JobOutcome RunJob(const JobSpec& jobSpec) {
    return RecordJob(jobSpec)->ends.value(0);
}

}  // namespace kobarin::test
