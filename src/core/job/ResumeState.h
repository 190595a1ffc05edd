#pragma once

#include <QFile>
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
    // The last line before csvBytes: its length and hash, so a CSV changed since is not cut.
    qint64 csvTailLength = 0;
    QByteArray csvTailHash;
    // What grows with the job lives in the log beside the record, appended page by page;
    // the record counts the bytes of it that belong to it.
    qint64 logBytes = 0;
    QStringList codes;         // item codes written, when duplicates are dropped (from the log)
    QList<int> failedEntries;  // the genre entries that failed, in order (from the log)

    bool operator==(const ResumeState&) const = default;
};

// The state file of a CSV file: beside it, with ".resume" appended.
QString ResumePathFor(const QString& csvPath);
// Its log: the codes written and the entries failed, one per line, only ever appended.
QString ResumeLogPathFor(const QString& csvPath);

// What makes two jobs the same job: everything that decides the file's bytes (conditions,
// genres, hits per genre, encoding, duplicates, formula guard, output format).
QString JobKey(const JobSpec& job);
// What makes two jobs runs of one watch in the history: the listings they fetch (conditions,
// genres, hits per genre), whatever the output file and its format.
QString WatchKey(const JobSpec& job);

// The log's lines.
QByteArray CodeLogLine(const QString& code);
QByteArray FailedLogLine(int entry);
// Reads the first `state.logBytes` bytes of a log into state.codes and state.failedEntries.
Status ReadResumeLog(const QByteArray& bytes, ResumeState& state);

// The hash the record keeps of the CSV's last line.
QByteArray CsvTailHash(const QByteArray& line);

QByteArray FormatResumeState(const ResumeState& state);
Result<ResumeState> ParseResumeState(const QByteArray& bytes);

// Written under a temporary name that then replaces the file, so a crash at any moment leaves
// either the old record or the new one.
Status SaveResumeState(const QString& path, const ResumeState& state);
Result<ResumeState> LoadResumeState(const QString& path);

// The state for this job with its log read, or why it cannot go on: no record, a record of
// another job or of an older version, a log shorter than the record, or a CSV shorter than
// the record or changed before its end. A longer CSV (rows after the last record) is fine.
Result<ResumeState> ResumableState(const JobSpec& job);

// Writes a job's record and its log: the log's new lines first, made durable, then the record
// that counts them, so a crash at any moment leaves a record its log fully backs. What one
// save writes does not grow with the job: the record is of a fixed size, the log gets only the
// lines added since the last save.
class ResumeRecorder final {
public:
    explicit ResumeRecorder(QString csvPath) : m_csvPath(std::move(csvPath)) {}

    // A new job begins without a log; a job going on keeps the log up to its record's end of
    // it (a line cut short, or lines after the record, go).
    Status begin(const ResumeState* resumed);
    void addLogLine(const QByteArray& line) { m_pending += line; }
    // Saves the state, with the log lines added since the last save.
    Status save(ResumeState& state);
    // Lets go of the log, so that it can be removed (Windows removes no open file).
    void close() { m_log.close(); }
    // The record's bytes as last saved, and all the bytes that save wrote.
    const QByteArray& lastRecord() const { return m_lastRecord; }
    qint64 lastSaveBytes() const { return m_lastSaveBytes; }

private:
    const QString m_csvPath;
    QFile m_log;
    QByteArray m_pending;
    QByteArray m_lastRecord;
    qint64 m_lastSaveBytes = 0;
};

// Cuts the CSV back to the rows the record includes.
Status TrimCsvToState(const QString& csvPath, const ResumeState& state);

}  // namespace kobarin
