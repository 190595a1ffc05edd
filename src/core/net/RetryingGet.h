#pragma once

#include <functional>
#include <string>

#include "net/HttpClient.h"

namespace kobarin {

class StopFlag;

struct RetryPolicy final {
    int retryWaitMs = 5000;       // after a 5xx answer or a failed transfer
    int rateLimitWaitMs = 60000;  // after a 429 without Retry-After
    int maxRetries = 2;
};

// Told before each wait: the HTTP status (0: no answer), how long, which retry.
using RetryNotice = std::function<void(long httpStatus, int waitMs, int retry)>;
// Waits; false when a stop ended the wait. Without one, the stop flag's own wait is used.
using RetryPause = std::function<bool(int milliseconds)>;

// One GET with its retries: a 429 waits for its Retry-After (or the set wait), a 5xx answer or
// a failed transfer waits the retry pause; other answers are final. Every wait ends on a stop.
Result<HttpResponse> GetWithRetries(const HttpClient& http, const std::string& url,
                                    const RetryPolicy& policy, StopFlag& stop,
                                    const RetryNotice& notice, const RetryPause& pause = {});

}  // namespace kobarin
