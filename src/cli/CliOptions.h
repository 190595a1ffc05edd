#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Result.h"
#include "items/ListingWriter.h"

namespace kobarin {

struct CliOptions final {
    QString settingsPath;  // empty: kbr.ini beside the executable
    QString outPath;
    bool allGenres = false;
    std::optional<QStringList> genreIds;
    std::optional<QString> imageDir;
    std::optional<int> maxHits;  // JobOptions::kAllHits for "all"
    std::optional<bool> utf8;
    std::optional<int> parallelIds;
    bool skipDuplicates = false;
    bool resume = false;                 // go on from the CSV file's state file
    std::optional<OutputFormat> format;  // nothing: by the --out name
    bool csvFormulaGuard = false;
    bool quiet = false;
    bool updateGenres = false;
    bool history = false;  // record the run and write its changes beside the output
    QString historyFile;   // empty: as the settings say, or beside them
    QString historyOf;     // print this listing's change points instead of running a job
    bool help = false;
    bool version = false;
};

// Exit codes of kobarin-cli.
enum CliExit : int {
    kExitRows = 0,
    kExitNothingFound = 1,
    kExitUsage = 2,
    kExitUnreachable = 3,
    kExitNotWritten = 4,
    kExitInterrupted = 130,
};

Result<CliOptions> ParseCliOptions(const QStringList& arguments);
QString CliUsage();

}  // namespace kobarin
