#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TimeScale.h"

namespace kobarin::test {

// A loopback HTTP server for tests: answers every GET with the given handler and records the
// request targets it saw.
class TestServer final {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TestServer(Handler handler = {}) : m_handler(std::move(handler)) {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(req.target);
                m_agents.push_back(req.get_header_value("User-Agent"));
            }
            if (m_handler) {
                m_handler(req, res);
            } else {
                res.set_content("{}", "application/json");
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop before the accept loop runs would be lost and leave the thread running.
        const QDeadlineTimer deadline = Deadline(1000);
        while (!m_server.is_running() && !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TestServer() {
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> targets() const {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    // Waits until at least n requests have arrived, ten seconds (scaled) at most; true when they
    // have.
    bool waitForTargets(std::size_t n) const {
        const QDeadlineTimer deadline = Deadline(10000);
        while (targets().size() < n && !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return targets().size() >= n;
    }

    // The User-Agent of each request, in the order of targets().
    std::vector<std::string> agents() const {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }

private:
    Handler m_handler;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_agents;
};

}  // namespace kobarin::test
