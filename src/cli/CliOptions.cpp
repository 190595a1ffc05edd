/*
 * Turns the command-line arguments into a CliOptions value and holds the usage text printed on
 * parse errors and for --help. ParseCliOptions walks the arguments once: each flag sets a field,
 * and each valued option takes the next argument. A value outside its allowed set, or an argument
 * it does not recognise, ends the parse with a failure message instead of options. After the loop,
 * the modes that run no job (help, version, genre update, listing history) are returned without
 * the checks a job run needs.
 */
#include "CliOptions.h"

#include "job/Job.h"

namespace kobarin {

// The exit codes listed at the end of this text are the CliExit values declared in CliOptions.h,
// so a change to either needs the same change in the other.
QString CliUsage() {
    return QStringLiteral(
        "usage: kobarin-cli [--settings FILE] --out FILE [--all-genres | --genres ID,ID,...]\n"
        "                   [--images DIR] [--max-hits N|all] [--encoding sjis|utf8]\n"
        "                   [--format csv|xlsx] [--csv-formula-guard] [--skip-duplicates] "
        "[--resume]\n"
        "                   [--parallel-ids N] [--history [FILE]] [--quiet]\n"
        "       kobarin-cli --history-of CODE [--history FILE] [--settings FILE]\n"
        "       kobarin-cli --update-genres [--settings FILE]\n"
        "       kobarin-cli --help | --version\n"
        "\n"
        "Runs the job the window would run with the given kbr.ini and writes the CSV file\n"
        "or an Excel workbook.\n"
        "  --settings FILE  settings to use (default: kbr.ini beside the program)\n"
        "  --out FILE       the output file: a name ending in \".xlsx\" is an Excel workbook;\n"
        "                   any other is a CSV (\".csv\" is added unless the name ends in it)\n"
        "  --format F       csv or xlsx, whatever the name (the extension is added)\n"
        "  --all-genres     one request over all genres\n"
        "  --genres IDS     marketplace genre IDs instead of the genres ticked in the settings\n"
        "  --images DIR     save the product images into DIR\n"
        "  --max-hits N|all hits per genre: 50 (one request), up to 1000, or all of them\n"
        "  --encoding E     sjis (Shift-JIS, the default) or utf8 (UTF-8 with BOM)\n"
        "  --csv-formula-guard  a CSV value starting with = + - @ gets a leading apostrophe\n"
        "  --skip-duplicates  write each item code once\n"
        "  --resume         go on with the interrupted job of this CSV file (FILE.resume)\n"
        "  --parallel-ids N use N of the configured application IDs at once (1 to 5), each\n"
        "                   with its own pace; the marketplace's limits apply per ID\n"
        "  --history [FILE] record the run in the history database (default:\n"
        "                   kobarin-history.sqlite beside the settings) and write the changes\n"
        "                   since the run before into NAME.changes.csv beside the output\n"
        "  --history-of CODE  print the change points of the listing with this item code\n"
        "  --quiet          print only the summary\n"
        "  --update-genres  build the genre table from the marketplace into genres.txt beside\n"
        "                   the settings file (continues an interrupted update)\n"
        "Exit codes: 0 rows written, 1 nothing found, 2 usage or check failed,\n"
        "            3 the site could not be reached or refused every application ID,\n"
        "            4 a file could not be written,\n"
        "            130 interrupted.\n");
}

Result<CliOptions> ParseCliOptions(const QStringList& arguments) {
    CliOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // value() consumes the next argument by advancing i, so the loop resumes after it. At the
        // last argument it returns nothing and leaves i alone. Because of the && it runs only once
        // the name has matched, so a valued option with no value falls through the whole chain to
        // the "unknown or incomplete option" failure; for example, "--out" as the last argument
        // fails there.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };
        // Filled inside the conditions below by value(), and read only in the branch whose name
        // matched.
        std::optional<QString> v;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
        } else if (arg == QLatin1String("--version")) {
            o.version = true;
        } else if (arg == QLatin1String("--update-genres")) {
            o.updateGenres = true;
        } else if (arg == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (arg == QLatin1String("--history")) {
            o.history = true;
            // The file is optional: the next argument is it unless it is an option.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))) {
                o.historyFile = arguments[++i];
            }
        } else if (arg == QLatin1String("--history-of") && (v = value())) {
            o.historyOf = *v;
        } else if (arg == QLatin1String("--all-genres")) {
            o.allGenres = true;
        } else if (arg == QLatin1String("--settings") && (v = value())) {
            o.settingsPath = *v;
        } else if (arg == QLatin1String("--out") && (v = value())) {
            o.outPath = *v;
        } else if (arg == QLatin1String("--images") && (v = value())) {
            o.imageDir = *v;
        } else if (arg == QLatin1String("--resume")) {
            o.resume = true;
        } else if (arg == QLatin1String("--csv-formula-guard")) {
            o.csvFormulaGuard = true;
        } else if (arg == QLatin1String("--format") && (v = value())) {
            // The value is checked before anything is stored, so a bad format fails the whole
            // parse instead of leaving the format unset.
            if (*v != QLatin1String("csv") && *v != QLatin1String("xlsx")) {
                return Result<CliOptions>::fail(QStringLiteral("--format takes csv or xlsx"));
            }
            o.format = *v == QLatin1String("xlsx") ? OutputFormat::Workbook : OutputFormat::Csv;
        } else if (arg == QLatin1String("--skip-duplicates")) {
            o.skipDuplicates = true;
        } else if (arg == QLatin1String("--max-hits") && (v = value())) {
            bool ok = false;
            // toInt runs before the "all" test; "all" does not convert, so ok is false, and the
            // "all" branch must come first to accept it.
            const int n = v->toInt(&ok);
            if (*v == QLatin1String("all")) {
                o.maxHits = JobOptions::kAllHits;
            } else if (ok && n >= 1 && n <= 1000) {
                o.maxHits = n;
            } else {
                return Result<CliOptions>::fail(
                    QStringLiteral("--max-hits takes 1 to 1000 or all"));
            }
        } else if (arg == QLatin1String("--parallel-ids") && (v = value())) {
            bool ok = false;
            const int n = v->toInt(&ok);
            // Non-numbers and values outside 1 to JobOptions::kMaxParallelIds fail the parse; no
            // value is clamped into range.
            if (!ok || n < 1 || n > JobOptions::kMaxParallelIds) {
                return Result<CliOptions>::fail(QStringLiteral("--parallel-ids takes 1 to 5"));
            }
            o.parallelIds = n;
        } else if (arg == QLatin1String("--encoding") && (v = value())) {
            if (*v != QLatin1String("sjis") && *v != QLatin1String("utf8")) {
                return Result<CliOptions>::fail(QStringLiteral("--encoding takes sjis or utf8"));
            }
            // utf8 is set only when the option is given, so an explicit sjis (false) can be told
            // apart from no choice at all.
            o.utf8 = *v == QLatin1String("utf8");
        } else if (arg == QLatin1String("--genres") && (v = value())) {
            // SkipEmptyParts drops empty pieces, so "1,,2," gives ["1","2"], while "," gives an
            // empty list that the check after the loop rejects. The IDs are neither trimmed nor
            // checked for digits here.
            o.genreIds = v->split(u',', Qt::SkipEmptyParts);
        } else {
            return Result<CliOptions>::fail(
                QStringLiteral("unknown or incomplete option: %1").arg(arg));
        }
    }
    // These modes return before the --out and genre checks, so "--update-genres" needs no --out.
    // Other options given alongside them are still parsed and kept.
    if (o.help || o.version || o.updateGenres || !o.historyOf.isEmpty()) {
        return Result<CliOptions>::ok(o);
    }
    if (o.outPath.isEmpty()) {
        return Result<CliOptions>::fail(QStringLiteral("--out FILE is required"));
    }
    // genreIds counts as given once --genres had a value, even an empty list, so "--all-genres
    // --genres ," fails here and not with the empty-list message.
    if (o.allGenres && o.genreIds) {
        return Result<CliOptions>::fail(
            QStringLiteral("--all-genres and --genres exclude each other"));
    }
    if (o.genreIds && o.genreIds->isEmpty()) {
        return Result<CliOptions>::fail(QStringLiteral("--genres needs at least one genre ID"));
    }
    return Result<CliOptions>::ok(o);
}

}  // namespace kobarin
