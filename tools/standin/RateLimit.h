/*
 * Keeps the last request time for each appid behind a mutex and reports whether a new request
 * comes within the minimum interval. The same interval gives a Retry-After value in whole seconds.
 * A zero or negative interval turns the check off.
 */
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace standin {

// Answers 429 when the same appid comes back sooner than the set interval.
class RateLimit {
public:
    explicit RateLimit(int minIntervalMs) : m_interval(minIntervalMs) {}
    bool tooSoon(const std::string& appId) {
        if (m_interval.count() <= 0) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        const auto last = m_lastCall.find(appId);
        const bool soon = last != m_lastCall.end() && now - last->second < m_interval;
        // The timestamp is updated even when the request is too soon, so a client that keeps
        // retrying early stays rejected.
        m_lastCall[appId] = now;
        return soon;
    }
    // Rounds up to whole seconds: 1500 ms gives 2, and 1000 ms gives 1.
    int retryAfterSeconds() const { return static_cast<int>((m_interval.count() + 999) / 1000); }

private:
    std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_lastCall;
};

}  // namespace standin
