#include "job/LocalPacing.h"

#include <QUrl>

namespace kobarin {
namespace {

bool IsLoopback(const QString& endpoint) {
    const QString host = QUrl(endpoint).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

// A value that does not parse as an integer leaves the setting as it was, and a negative one
// becomes 0.
void Override(const QProcessEnvironment& environment, const char* name, int& value) {
    bool ok = false;
    const int given = environment.value(QLatin1String(name)).toInt(&ok);
    if (ok) {
        value = std::max(0, given);
    }
}

}  // namespace

void ApplyLocalPauses(JobSpec& job, const QProcessEnvironment& environment) {
    if (!IsLoopback(job.endpoint)) {
        return;
    }
    Override(environment, "KOBARIN_LOCAL_REQUEST_PAUSE_MS", job.requestPauseMs);
    Override(environment, "KOBARIN_LOCAL_IMAGE_PAUSE_MS", job.imagePauseMs);
    Override(environment, "KOBARIN_LOCAL_RETRY_WAIT_MS", job.retryWaitMs);
    // The retry-wait variable also sets the wait after a 429.
    Override(environment, "KOBARIN_LOCAL_RETRY_WAIT_MS", job.rateLimitWaitMs);
}

}  // namespace kobarin
