/*
 * Runs --update-genres. It loads the settings and takes the longest pauses needed by the item and
 * category endpoints. It then runs the genre refresher on a worker thread while the main thread
 * polls for Ctrl+C, and finally writes the collected rows to the genre file beside the settings
 * with a count per depth. Each failure has its own exit code: unreadable settings or no
 * application ID give kExitUsage, a stop gives kExitInterrupted, a failed refresh gives
 * kExitUnreachable, and a failed write gives kExitNotWritten.
 */
#include "GenreUpdate.h"

#include <QDir>
#include <QTime>
#include <atomic>
#include <cstdio>
#include <thread>

#include "CliJob.h"
#include "genres/GenreFile.h"
#include "genres/GenreRefresher.h"
#include "job/LocalPacing.h"
#include "search/QueryBuilder.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace kobarin {
int RunGenreUpdate(const CliOptions& options, const QString& defaultSettingsPath) {
    const QString settingsPath =
        options.settingsPath.isEmpty() ? defaultSettingsPath : options.settingsPath;
    const auto ini = IniFile::Load(settingsPath);
    if (!ini) {
        std::fprintf(stderr, "設定ファイルを読み込めませんでした。\n%s\n",
                     qPrintable(settingsPath));
        return kExitUsage;
    }
    const SettingsValues settings = ReadSettings(ini.value());
    if (settings.appIds.isEmpty()) {
        std::fprintf(stderr,
                     "アプリケーションIDが設定されていません。\n"
                     "kbr.ini の [Api] に AppId1 を設定してください。\n");
        return kExitUsage;
    }
    const GenreTableChoice table = ChooseGenreTable(settingsPath);
    GenreRefreshSpec setup =
        MakeGenreRefreshSpec(ini.value(), settings, settingsPath, table.catalog());
    // Test pacing applies only when both services are on this machine.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These two JobSpecs exist only to run each endpoint through ApplyLocalPauses. The refresh
    // then uses the larger value of each pair: request pauses of 0 and 200 ms give 200 ms for
    // every request.
    JobSpec items;
    items.endpoint = setup.itemEndpoint;
    ApplyLocalPauses(items, environment);
    JobSpec categories;
    categories.endpoint = setup.categoryEndpoint;
    ApplyLocalPauses(categories, environment);
    setup.requestPauseMs = std::max(items.requestPauseMs, categories.requestPauseMs);
    setup.retry.retryWaitMs = std::max(items.retryWaitMs, categories.retryWaitMs);
    setup.retry.rateLimitWaitMs = std::max(items.rateLimitWaitMs, categories.rateLimitWaitMs);
    std::fprintf(stderr, "ジャンル表を更新します: %s\n",
                 qPrintable(GenreRefresher::EstimateText(table.catalog(), setup.requestPauseMs)));

    const bool quiet = options.quiet;
    // quiet is copied into the callback; with --quiet the per-request lines are skipped and only
    // the totals below are printed.
    GenreRefresher refresher(setup, [quiet](int requests, int estimate, const QString& status) {
        if (!quiet) {
            std::fprintf(stderr, "[%d/%d] %s\n", requests, estimate, qPrintable(status));
        }
    });
    // Interrupt handling is installed before the worker starts, so a Ctrl+C during the refresh is
    // seen by the polling loop below.
    CatchInterrupts();
    GenreRefreshOutcome outcome;
    std::atomic<bool> finished{false};
    // outcome is written only by the worker and read by this thread only after join(); finished
    // only tells the loop when to stop polling.
    std::thread worker([&] {
        outcome = refresher.run();
        finished.store(true);
    });
    // Interrupted() is checked every 50 ms, so a Ctrl+C reaches the refresher within about that
    // time; the loop then keeps waiting until run() returns.
    while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Interrupted()) {
            refresher.requestStop();
        }
    }
    worker.join();

    // The totals are printed for every outcome, including a stopped or failed run.
    std::fprintf(stderr, "requests: %d, elapsed: %.1f s, method: %s\n", outcome.requests,
                 static_cast<double>(outcome.elapsedMs) / 1000.0, qPrintable(outcome.method));
    // stopped is tested before ok, so an interrupted run exits with 130 whatever ok says.
    if (outcome.stopped) {
        std::fprintf(stderr, "中断しました。もう一度実行すると続きから更新します。\n");
        return kExitInterrupted;
    }
    if (!outcome.ok) {
        std::fprintf(stderr, "%s\nもう一度実行すると続きから更新します。\n",
                     qPrintable(outcome.error));
        return kExitUnreachable;
    }
    // Rows reach the file only after a run that was neither stopped nor failed.
    const QString path = GenreFilePathBeside(settingsPath);
    if (const Status written = refresher.writeTable(path, outcome.rows); !written) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(written.error()));
        return kExitNotWritten;
    }
    int perDepth[3] = {0, 0, 0};
    for (const QString& row : outcome.rows) {
        // The first character of each row is used directly as the array index; a row beginning
        // "1:" adds to perDepth[1].
        ++perDepth[row.at(0).digitValue()];
    }
    std::fprintf(stderr, "genres: %lld (depth 0: %d, 1: %d, 2: %d) written to %s\n",
                 static_cast<long long>(outcome.rows.size()), perDepth[0], perDepth[1], perDepth[2],
                 qPrintable(QDir::toNativeSeparators(path)));
    return kExitRows;
}

}  // namespace kobarin
