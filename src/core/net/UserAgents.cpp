/*
 * Hands out user agents from a fixed pool in a pseudo-random order that the whole process shares
 * under a mutex. UserAgentEntryForDraw replays that sequence from scratch to tell which entry a
 * given draw gives.
 */
#include "net/UserAgents.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace kobarin {
namespace {

const std::array<std::string, 5> kUserAgents = {
    "Mozilla/5.0 (Windows NT 6.2; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/64.0.3282.140 Safari/537.36 Edge/17.17134",
    "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.36 Edge/16.16299",
};

std::uint32_t Step(std::uint32_t state) {
    return state * 134775813u + 1u;
}

int Entry(std::uint32_t state) {
    // Maps the state onto 0..4 by its high bits: (state * 5) >> 32 stays below 5 for any 32-bit
    // state, and the first draw, state 1, gives 0.
    return static_cast<int>((static_cast<std::uint64_t>(state) * 5u) >> 32);
}

}  // namespace

const std::string& NextUserAgent() {
    static std::mutex mutex;
    static std::uint32_t state = 0;
    std::lock_guard lock(mutex);
    state = Step(state);
    return kUserAgents[static_cast<std::size_t>(Entry(state))];
}

int UserAgentEntryForDraw(int draw) {
    std::uint32_t state = 0;
    // Takes draw + 1 steps from 0, because NextUserAgent steps before each pick. A negative draw
    // takes no step and gives 0.
    for (int i = 0; i <= draw; ++i) {
        state = Step(state);
    }
    return Entry(state);
}

}  // namespace kobarin
