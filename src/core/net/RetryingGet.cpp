/*
 * Repeats a GET after a transport failure, a 429 or a 5xx, waiting between attempts. It gives back
 * the last response once the answer is final, the retries run out or a stop ends it.
 */
#include "net/RetryingGet.h"

#include <algorithm>

#include "StopFlag.h"
#include "net/UserAgents.h"

namespace kobarin {

Result<HttpResponse> GetWithRetries(const HttpClient& http, const std::string& url,
                                    const RetryPolicy& policy, StopFlag& stop,
                                    const RetryNotice& notice, const RetryPause& pause) {
    for (int retry = 1;; ++retry) {
        auto response = http.get(url, NextUserAgent(), stop);
        const long status = response ? response.value().status : 0;
        const bool rateLimited = status == 429;
        const bool retryable = !response || rateLimited || status / 100 == 5;
        // retry counts the attempt just made, so maxRetries 2 allows three attempts: the third has
        // retry 3, which is above 2.
        if (!retryable || retry > policy.maxRetries || stop.isSet()) {
            return response;
        }
        int waitMs = policy.retryWaitMs;
        if (rateLimited) {
            const int retryAfter = response.value().retryAfterSeconds;
            // Retry-After is capped at an hour, so 7200 gives 3,600,000 ms.
            waitMs = retryAfter >= 0 ? std::min(retryAfter, 3600) * 1000 : policy.rateLimitWaitMs;
        }
        if (notice) {
            notice(status, waitMs, retry);
        }
        if (!(pause ? pause(waitMs) : stop.sleepFor(waitMs))) {
            return response;
        }
    }
}

}  // namespace kobarin
