#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Result.h"
#include "history/CodeIndex.h"
#include "history/WatchState.h"
#include "items/ItemRow.h"

namespace kobarin {

class HistoryDatabase;

// What became of a listing since the run before, in the order the changes file lists them.
enum class ChangeKind : int { New, Cheaper, Dearer, Restocked, SoldOut, Gone, Altered };

struct ListingChange final {
    ChangeKind kind = ChangeKind::New;
    QString code;
    QString name;
    QString store;
    QString url;
    std::optional<qint64> before;  // the buyer's price at the last sighting
    std::optional<qint64> after;   // the buyer's price now
    QString beforeSeen;            // when it was last seen before this run
};

// The counts a run's end reports: "新規 120件、値下がり 30件、値上がり 12件、在庫切れ 5件、
// 掲載終了 8件".
QString ChangeCountsText(const QList<ListingChange>& changes);

// What the buyer pays: the sale price when there is one, else the usual price.
std::optional<qint64> BuyerPrice(const ItemRow& row);

// The changes of run `run`, as its end noted them: the one reading of a run's changes, for its
// changes file and for showing it later.
Result<QList<ListingChange>> ChangesOfRun(HistoryDatabase& db, qint64 run);

// Records one run of a watch (the job's conditions, genres and hits per genre) into the
// history file: each listing once per run, a change point only when a tracked value changed.
// A listing as it was costs no row of its own: the listings seen on a page are kept as one
// packed row of sightings. A job calls it from its worker thread only.
class HistoryRecorder final {
public:
    explicit HistoryRecorder(std::unique_ptr<HistoryDatabase> db);
    ~HistoryRecorder();

    // A recorder on the file at `path`, made when the file opened sound; else why it did not
    // (the file is then left as it was).
    static Result<std::shared_ptr<HistoryRecorder>> open(const QString& path);

    // A new run of the watch, or, for a job that goes on after an interruption, the run it
    // left unfinished.
    Status beginRun(const QString& watchKey, bool resumed);
    // One page of listings of genre entry `entry`, in one transaction, after they were
    // written to the output. A listing this run already recorded is left alone.
    Status recordPage(std::span<const ItemRow> rows, int entry);
    // An entry is complete when every listing it holds was read: not failed, not capped, not
    // cut by the hits per genre, not interrupted. Only such entries can prove a listing gone.
    Status entryDone(int entry, bool complete);
    // Ends the run (finished: nothing of it is left to fetch) and gives its changes.
    Result<QList<ListingChange>> endRun(bool finished);

    qint64 runId() const { return m_run; }

private:
    using Known = history::KnownListing;

    Status fail();
    Status loadWatch();
    bool loadKeptState();
    Status loadListings();
    qint64 dataVersion();
    Status recordRow(const ItemRow& row, int entry, qint64 now, Known* known);
    Status noteGone();

    struct RowStatements;

    std::unique_ptr<HistoryDatabase> m_db;
    std::unique_ptr<RowStatements> m_statements;
    std::vector<Known> m_known;  // in the order of their ids
    history::CodeIndex m_codes;  // their codes, at the same places
    std::vector<qint64> m_seen;  // the listings of the page being recorded
    qint64 m_watch = 0;
    qint64 m_run = 0;
    qint64 m_previousRun = 0;  // 0: the watch's first run
    qint64 m_page = 0;
    qint64 m_dataVersion = 0;  // as the run began: another program's writes since change it
    bool m_broken = false;     // a failed step left the file and what is held of it apart
};

}  // namespace kobarin
