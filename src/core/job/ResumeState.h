#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Result.h"

namespace kobarin {

struct JobSpec;

// One piece of a genre entry still to fetch: the whole query or a price slice of it, from the
// page that starts at `start`.
struct ResumeSlice final {
    bool priced = false;
    qint64 low = 0;
    qint64 high = 0;
    int start = 1;
    int seen = 0;           // hits of this piece read before `start`
    bool pageOnly = false;  // already decided: paged through, not split again

    bool operator==(const ResumeSlice&) const = default;
};

// What a job has done, recorded after every page so that an interrupted job can go on where
// it stopped and still write the file an undisturbed run would have written.
struct ResumeState final {
    QString jobKey;  // JobKey() of the job it belongs to
    int pageSize = 50;
    int appIdIndex = 0;
    int entry = 0;              // genre entries before this one are finished
    QList<ResumeSlice> slices;  // the rest of the current entry, next first; empty: not begun
    // The current entry's counters.
    int hitTotal = 0;
    int hitCount = 0;
    bool totalKnown = false;
    bool capped = false;
    bool failed = false;
    // The job's counters so far.
    int rowsWritten = 0;
    int imagesSaved = 0;
    int imagesNotWritten = 0;
    int failedGenres = 0;
    int cappedGenres = 0;
    qint64 csvBytes = 0;  // the CSV up to the end of the last row these counters include
    QStringList codes;    // item codes written, when duplicates are dropped

    bool operator==(const ResumeState&) const = default;
};

// The state file of a CSV file: beside it, with ".resume" appended.
QString ResumePathFor(const QString& csvPath);

// What makes two jobs the same job: conditions, genres, hits per genre, encoding, duplicates.
QString JobKey(const JobSpec& job);

QByteArray FormatResumeState(const ResumeState& state);
Result<ResumeState> ParseResumeState(const QByteArray& bytes);

// Written under a temporary name that then replaces the file, so a crash at any moment leaves
// either the old record or the new one.
Status SaveResumeState(const QString& path, const ResumeState& state);
Result<ResumeState> LoadResumeState(const QString& path);

// The state for this job, or why it cannot go on: no record, a record of another job, or a
// CSV shorter than the record. A longer CSV (rows after the last record) is fine.
Result<ResumeState> ResumableState(const JobSpec& job);

// Cuts the CSV back to the rows the record includes.
Status TrimCsvToState(const QString& csvPath, const ResumeState& state);

}  // namespace kobarin
