#pragma once

#include <QString>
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

// Told before each wait: why (Japanese, for the status line), how long, which retry.
using RetryNotice = std::function<void(const QString& reason, int waitMs, int retry)>;

// One GET with its retries: a 429 waits for its Retry-After (or the set wait), a 5xx answer or
// a failed transfer waits the retry pause; other answers are final. Every wait ends on a stop.
Result<HttpResponse> GetWithRetries(const HttpClient& http, const std::string& url,
                                    const RetryPolicy& policy, StopFlag& stop,
                                    const RetryNotice& notice);

}  // namespace kobarin
