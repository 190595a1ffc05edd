#pragma once

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

#include "genres/GenreCatalog.h"
#include "items/ListingWriter.h"
#include "job/Job.h"

namespace kobarin {

// What a job starts from, as the user set it (in the window or in kbr.ini).
struct JobRequest final {
    SearchConditions conditions;
    bool allGenres = false;
    QString selectedGenres;  // "2,516,": node indexes of the chosen genres
    bool saveImages = false;
    QString imageDir;
};

// The start checks in their order; the message of the first that fails. On the way the two
// prices are put in order and written in decimal (when both are set), and the image folder
// gets its trailing separator; these stay even when a later check fails.
std::optional<QString> CheckJobRequest(JobRequest& request);

// The folder path ending in a path separator.
QString WithTrailingSeparator(const QString& folder);

// A name whose extension is not ".csv" (any letter case) gets ".csv" appended.
QString WithCsvExtension(const QString& path);

// The output file's name for a format: a workbook's ends in ".xlsx" (appended unless it does);
// a CSV's follows WithCsvExtension. Without a format, a name ending in ".xlsx" is a workbook.
QString WithOutputExtension(const QString& path, std::optional<OutputFormat> format = std::nullopt);

// An existing file of that name is deleted; the message when it cannot be. On Windows a file
// still open is given a moment: a job of this program stopped just before may be closing it.
std::optional<QString> ClearCsvDestination(const QString& path);

// Takes the lock beside the output file (its name with ".lock" appended) that tells other
// programs a job is writing it; the message when another program holds it. Jobs of this
// program share it: the window's stopped worker may still be ending. When no lock can be
// made at all (a folder that refuses files), there is none, and the file's own errors say why.
Result<std::shared_ptr<QLockFile>> LockOutput(const QString& path);

// The job's snapshot: the request over the template's endpoint, IDs and pauses.
JobSpec MakeJobSpec(const JobRequest& request, const GenreCatalog& catalog, const QString& csvPath,
                    const JobSpec& jobTemplate, int startMillisecond);

}  // namespace kobarin
