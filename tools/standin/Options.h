// The stand-in's command-line options.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace standin {

struct Options {
    int port = 0;
    std::uint32_t seed = 1;
    std::set<std::string> appIds;
    int failEvery = 0;         // every Nth search answers 500
    int invalidJsonEvery = 0;  // every Nth search answers 200 with a broken document
    int cutEvery = 0;          // every Nth search closes the connection halfway through the body
    int stallEvery = 0;        // every Nth search sends half its body, then nothing
    int stallSeconds = 300;
    int trickleMs = 0;                 // pause between 256-byte pieces of every body
    int minIntervalMs = 0;             // 429 when one appid calls again sooner than this
    bool retryAfter = true;            // whether a 429 says when to come back
    std::set<std::string> failGenres;  // searches in these genres always answer 500
    int padMegabytes = 0;              // a filler member that makes every answer this large
    bool hostile = false;              // the first hits carry unsafe item codes and image URLs
    bool categoryForbidden = false;    // the category search answers 403
    // --category-outage N:M: category searches N to N+M-1 answer 503, as while the service is down
    int categoryOutageFirst = 0;
    int categoryOutageLength = 0;
    int maxItems = 300;   // --max-items N: no genre holds more
    int day = 0;          // --day N: the catalogue as it stands N days on (see Catalogue)
    int dayChanges = 11;  // --day-changes P: P listings in 100 change in a day (at most 11)
    bool odd = false;     // answers open with a byte-order mark; the first hits are spelled oddly
    std::map<int, int> genreSizes;  // --genre-size ID=N: a genre with exactly N items
    int refuseAfter = 0;   // an appid is refused (403) after this many searches, as at its limit
    int resultsMax = 100;  // a larger "results" is answered 400, naming the parameter
    std::string arrivals;  // one line per search: appid and arrival in ms on a steady clock
    std::string servedLog;
    std::string cert, key;
};

void Usage();
// False on an unknown option or a value that is not a number: the caller shows the usage.
bool ParseOptions(int argc, char** argv, Options& o);

}  // namespace standin
