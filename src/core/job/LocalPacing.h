#pragma once

#include <QProcessEnvironment>

#include "job/Job.h"

namespace kobarin {

// KOBARIN_LOCAL_REQUEST_PAUSE_MS, KOBARIN_LOCAL_IMAGE_PAUSE_MS and KOBARIN_LOCAL_RETRY_WAIT_MS
// shorten the job's pauses, but only for a stand-in on this machine (an endpoint on 127.0.0.1
// or localhost); the real API always gets the program's own pacing.
void ApplyLocalPauses(JobSpec& job, const QProcessEnvironment& environment);

}  // namespace kobarin
