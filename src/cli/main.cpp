/*
 * Entry point of kobarin-cli. It parses the arguments and answers help and version at once.
 * Otherwise it hands off, in this order of precedence, to the listing history, the genre update or
 * a job run, and passes the resulting exit code to EndProcess. A parse failure prints the message
 * and the usage text and exits with kExitUsage.
 */
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>

#include "CliJob.h"
#include "CliOptions.h"
#include "GenreUpdate.h"
#include "platform/ProcessEnd.h"
#include "settings/Settings.h"

namespace {

int Run(int argc, char* argv[]) {
#ifdef SIGXFSZ
    // A file-size limit must fail the write (reported, exit 4), not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so only the options reach the parser.
    const auto options = kobarin::ParseCliOptions(QCoreApplication::arguments().mid(1));
    if (!options) {
        std::fprintf(stderr, "kobarin-cli: %s\n\n%s", qPrintable(options.error()),
                     qPrintable(kobarin::CliUsage()));
        return kobarin::kExitUsage;
    }
    if (options.value().help) {
        std::printf("%s", qPrintable(kobarin::CliUsage()));
        return kobarin::kExitRows;
    }
    if (options.value().version) {
        std::printf("kobarin-cli %s\n", KOBARIN_VERSION);
        return kobarin::kExitRows;
    }
    // The default settings file is looked up beside the executable, not in the working directory.
    const QString defaultSettings =
        QDir(QCoreApplication::applicationDirPath()).filePath(kobarin::kSettingsFileName);
    if (!options.value().historyOf.isEmpty()) {
        return kobarin::PrintListingHistory(options.value(), defaultSettings);
    }
    if (options.value().updateGenres) {
        return kobarin::RunGenreUpdate(options.value(), defaultSettings);
    }
    const kobarin::PreparedJob prepared = kobarin::PrepareCliJob(options.value(), defaultSettings);
    if (!prepared.job) {
        std::fprintf(stderr, "%s\n", qPrintable(prepared.message));
        return prepared.exitCode;
    }
    return kobarin::RunCliJob(*prepared.job, options.value().quiet, prepared.settingsPath);
}

}  // namespace

int main(int argc, char* argv[]) {
    return kobarin::EndProcess(Run(argc, argv));
}
