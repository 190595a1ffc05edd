#pragma once

#include <QString>
#include <optional>

#include "CliOptions.h"
#include "job/Job.h"

namespace kobarin {

// The job the window would start with the same settings, or why it cannot start.
struct PreparedJob final {
    std::optional<JobSpec> job;
    int exitCode = kExitRows;
    QString message;
    QString settingsPath;  // the settings the job was made from
};

PreparedJob PrepareCliJob(const CliOptions& options, const QString& defaultSettingsPath);

// Prints the change points of one listing (--history-of).
int PrintListingHistory(const CliOptions& options, const QString& defaultSettingsPath);

// First Ctrl+C: stop like Cancel; second: end at once.
void CatchInterrupts();
bool Interrupted();

// Runs the job to its end, reporting progress on stderr; Ctrl+C stops it like Cancel.
int RunCliJob(const JobSpec& job, bool quiet, const QString& settingsPath = QString());

}  // namespace kobarin
