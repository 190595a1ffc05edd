#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kobarin {

// The cooperative stop of a job. Pauses wait on it, so a stop ends them at once.
class StopFlag final {
public:
    void request() {
        {
            std::lock_guard lock(m_mutex);
            m_stop.store(true);
        }
        m_wake.notify_all();
    }

    bool isSet() const { return m_stop.load(); }

    // Sleeps for the given time unless a stop arrives first; true when the pause ran out.
    bool sleepFor(int milliseconds) {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return m_stop.load(); });
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace kobarin
