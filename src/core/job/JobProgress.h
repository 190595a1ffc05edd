#pragma once

#include <algorithm>

namespace kobarin {

// How far a job has come, for the bar and the taskbar: each genre entry is one step, and
// inside the entry under way the share of its listings fetched so far. Entries finished
// before an interruption count as done from the first moment of a resumed job.
class JobProgress final {
public:
    static constexpr int kUnitsPerEntry = 1000;

    void reset(int entries) {
        m_entries = std::max(entries, 0);
        m_begun = 0;
        m_done = 0;
        m_total = 0;
    }
    // An entry begins: the ones before it are whole.
    void beginEntry() {
        m_begun = std::min(m_begun + 1, m_entries);
        m_done = 0;
        m_total = 0;
    }
    // Listings of the entry under way fetched, of those it will take (0 while unknown).
    void hits(int done, int total) {
        m_done = std::max(done, 0);
        m_total = std::max(total, 0);
    }

    int maximum() const { return std::max(m_entries, 1) * kUnitsPerEntry; }
    int value() const {
        if (m_begun == 0) {
            return 0;
        }
        const long long within = m_total > 0 ? static_cast<long long>(std::min(m_done, m_total)) *
                                                   kUnitsPerEntry / m_total
                                             : 0;
        return static_cast<int>((m_begun - 1) * static_cast<long long>(kUnitsPerEntry) + within);
    }

private:
    int m_entries = 0;
    int m_begun = 0;
    int m_done = 0;
    int m_total = 0;
};

}  // namespace kobarin
