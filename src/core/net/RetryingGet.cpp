#include "net/RetryingGet.h"

#include <algorithm>

#include "StopFlag.h"
#include "net/UserAgents.h"

namespace kobarin {

Result<HttpResponse> GetWithRetries(const HttpClient& http, const std::string& url,
                                    const RetryPolicy& policy, StopFlag& stop,
                                    const RetryNotice& notice) {
    for (int retry = 1;; ++retry) {
        auto response = http.get(url, NextUserAgent(), stop);
        const long status = response ? response.value().status : 0;
        const bool rateLimited = status == 429;
        const bool retryable = !response || rateLimited || status / 100 == 5;
        if (!retryable || retry > policy.maxRetries || stop.isSet()) {
            return response;
        }
        QString reason = QStringLiteral("接続できない");
        int waitMs = policy.retryWaitMs;
        if (rateLimited) {
            reason = QStringLiteral("アクセスが集中している (HTTP 429) ");
            const int retryAfter = response.value().retryAfterSeconds;
            waitMs = retryAfter >= 0 ? std::min(retryAfter, 3600) * 1000 : policy.rateLimitWaitMs;
        } else if (response) {
            reason = QStringLiteral("サーバーエラー (HTTP %1) ").arg(status);
        }
        if (notice) {
            notice(reason, waitMs, retry);
        }
        if (!stop.sleepFor(waitMs)) {
            return response;
        }
    }
}

}  // namespace kobarin
