#pragma once

#include <QString>

#include "job/Job.h"

namespace kobarin::test {

// A job that never pauses: no wait between requests, before a retry or after an image.
inline JobSpec QuickJob(const QString& endpoint, const QString& appId,
                        const QString& csvPath = QString()) {
    JobSpec jobSpec;
    jobSpec.endpoint = endpoint;
    jobSpec.appIds = {appId};
    jobSpec.csvPath = csvPath;
    jobSpec.requestPauseMs = 0;
    jobSpec.retryWaitMs = 0;
    jobSpec.imagePauseMs = 0;
    return jobSpec;
}

}  // namespace kobarin::test
