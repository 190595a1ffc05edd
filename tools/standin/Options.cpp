#include "Options.h"

#include <charconv>
#include <iostream>

namespace standin {
namespace {

// A whole number given as an option's value; false when the text is not one.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    // The whole text must be the number: "12x" stops early and fails, empty text fails, and a
    // value out of T's range is an error, as is "-1" for the unsigned seed.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

void Usage() {
    std::cerr << "usage: kobarin-standin [--port N] [--seed N] --appid ID [--appid ID ...]\n"
                 "         [--served FILE] [--cert PEM --key PEM]\n"
                 "         faults: [--fail-every N] [--invalid-json-every N] [--cut-every N]\n"
                 "                 [--stall-every N] [--stall-seconds S] [--trickle-ms M]\n"
                 "                 [--min-interval-ms M] [--no-retry-after] [--fail-genre ID]\n"
                 "                 [--pad-mb N] [--hostile] [--genre-size ID=N]\n"
                 "                 [--odd-answers] [--category-forbidden] [--category-outage N:M]\n"
                 "                 [--max-items N] [--day N] [--day-changes P]\n"
                 "                 [--refuse-after N] [--results-max N] [--arrivals FILE]\n";
}

bool ParseOptions(int argc, char** argv, Options& o) {
    bool numbersOk = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A missing value at the end of the arguments reads as empty text, which then fails as a
        // number.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        // ParseNumber runs first so its value is always consumed even after an earlier failure;
        // with the operands swapped, short-circuiting would leave that value to be read as an
        // option. A bad number does not stop the loop, it only makes the result false.
        auto number = [&](auto& out) { numbersOk = ParseNumber(value(), out) && numbersOk; };
        if (arg == "--port") {
            number(o.port);
        } else if (arg == "--day") {
            number(o.day);
        } else if (arg == "--day-changes") {
            number(o.dayChanges);
        } else if (arg == "--seed") {
            number(o.seed);
        } else if (arg == "--appid") {
            o.appIds.insert(value());
        } else if (arg == "--fail-every") {
            number(o.failEvery);
        } else if (arg == "--invalid-json-every") {
            number(o.invalidJsonEvery);
        } else if (arg == "--cut-every") {
            number(o.cutEvery);
        } else if (arg == "--stall-every") {
            number(o.stallEvery);
        } else if (arg == "--stall-seconds") {
            number(o.stallSeconds);
        } else if (arg == "--trickle-ms") {
            number(o.trickleMs);
        } else if (arg == "--min-interval-ms") {
            number(o.minIntervalMs);
        } else if (arg == "--no-retry-after") {
            o.retryAfter = false;
        } else if (arg == "--fail-genre") {
            o.failGenres.insert(value());
        } else if (arg == "--pad-mb") {
            number(o.padMegabytes);
        } else if (arg == "--genre-size") {
            // Unlike single numbers, a malformed ID=N pair (or N:M outage below) fails parsing at
            // once.
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) {
                return false;
            }
            int genre = 0;
            int size = 0;
            if (!ParseNumber(v.substr(0, eq), genre) || !ParseNumber(v.substr(eq + 1), size)) {
                return false;
            }
            o.genreSizes[genre] = size;
        } else if (arg == "--max-items") {
            number(o.maxItems);
        } else if (arg == "--category-outage") {
            const std::string v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos ||
                !ParseNumber(v.substr(0, colon), o.categoryOutageFirst) ||
                !ParseNumber(v.substr(colon + 1), o.categoryOutageLength)) {
                return false;
            }
        } else if (arg == "--category-forbidden") {
            o.categoryForbidden = true;
        } else if (arg == "--refuse-after") {
            number(o.refuseAfter);
        } else if (arg == "--results-max") {
            number(o.resultsMax);
        } else if (arg == "--arrivals") {
            o.arrivals = value();
        } else if (arg == "--hostile") {
            o.hostile = true;
        } else if (arg == "--odd-answers") {
            o.odd = true;
        } else if (arg == "--served") {
            o.servedLog = value();
        } else if (arg == "--cert") {
            o.cert = value();
        } else if (arg == "--key") {
            o.key = value();
        } else {
            return false;
        }
    }
    // At least one appid is required, since handle refuses any search whose appid is not in this
    // set.
    return numbersOk && !o.appIds.empty();
}

}  // namespace standin
