#include "history/HistoryRecorder.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>

#include "history/HistoryDatabase.h"
#include "history/Sightings.h"
#include "history/Sqlite.h"
#include "history/StoredValues.h"

namespace kobarin {
namespace {

using namespace history;

qint64 Now() {
    return QDateTime::currentSecsSinceEpoch();
}

std::optional<qint64> Price(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> BuyerPriceOf(const QString& usual, const QString& sale) {
    const std::optional<qint64> discounted = Price(sale);
    return discounted ? discounted : Price(usual);
}

TrackedValues ValuesOf(const ItemRow& row) {
    TrackedValues values;
    for (std::size_t i = 0; i < kTracked.size(); ++i) {
        values[i] = row[kTracked[i]];
    }
    return values;
}

// The listing's name as of its last change point that holds one.
constexpr const char* kLatestName =
    "(SELECT o.name FROM observation o WHERE o.listing = l.id AND o.name IS NOT NULL "
    "ORDER BY o.run DESC LIMIT 1)";

}  // namespace

QString ChangeCountsText(const QList<ListingChange>& changes) {
    auto count = [&](ChangeKind kind) {
        return static_cast<int>(
            std::count_if(changes.cbegin(), changes.cend(),
                          [&](const ListingChange& c) { return c.kind == kind; }));
    };
    return QStringLiteral("新規 %1件、値下がり %2件、値上がり %3件、在庫切れ %4件、掲載終了 %5件")
        .arg(count(ChangeKind::New))
        .arg(count(ChangeKind::Cheaper))
        .arg(count(ChangeKind::Dearer))
        .arg(count(ChangeKind::SoldOut))
        .arg(count(ChangeKind::Gone));
}

std::optional<qint64> BuyerPrice(const ItemRow& row) {
    return BuyerPriceOf(row[kDefaultPrice], row[kDiscountedPrice]);
}

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryDatabase> db) : m_db(std::move(db)) {}

HistoryRecorder::~HistoryRecorder() = default;

Result<std::shared_ptr<HistoryRecorder>> HistoryRecorder::open(const QString& path) {
    auto db = HistoryDatabase::open(path);
    if (!db) {
        return Result<std::shared_ptr<HistoryRecorder>>::fail(db.error());
    }
    return Result<std::shared_ptr<HistoryRecorder>>::ok(
        std::make_shared<HistoryRecorder>(std::move(db.value())));
}

Status HistoryRecorder::fail() {
    const Status failed = Status::fail(m_db->failure());
    m_db->connection().exec("ROLLBACK");
    m_broken = true;
    return failed;
}

Status HistoryRecorder::beginRun(const QString& watchKey, bool resumed) {
    sqlite3* db = m_db->handle();
    if (m_broken || !m_db->connection().exec("BEGIN IMMEDIATE")) {
        return Status::fail(m_db->failure());
    }
    SqliteStatement addWatch(db, "INSERT OR IGNORE INTO watch(key) VALUES(?)");
    addWatch.bind(1, watchKey).step();
    SqliteStatement watch(db, "SELECT id FROM watch WHERE key = ?");
    if (!addWatch.ok() || !watch.bind(1, watchKey).step()) {
        return fail();
    }
    m_watch = watch.number(0);
    m_run = 0;
    if (resumed) {
        SqliteStatement open(db,
                             "SELECT id FROM run WHERE watch = ? AND finished = 0 "
                             "AND id = (SELECT max(id) FROM run WHERE watch = ?)");
        if (open.bind(1, m_watch).bind(2, m_watch).step()) {
            m_run = open.number(0);
        }
    }
    if (m_run == 0) {
        // Numbered from 128 on: a run number takes the same two bytes in every listing for
        // 32,640 runs, so that marking a listing seen never makes its row grow.
        SqliteStatement add(db,
                            "INSERT INTO run(id, watch, started) "
                            "VALUES((SELECT max(coalesce(max(id), 0), 127) + 1 FROM run), ?, ?)");
        add.bind(1, m_watch).bind(2, ShownTime(Now())).step();
        if (!add.ok()) {
            return fail();
        }
        m_run = sqlite3_last_insert_rowid(db);
    }
    SqliteStatement previous(db, "SELECT max(id) FROM run WHERE watch = ? AND id < ?");
    SqliteStatement page(db, "SELECT coalesce(max(page), 0) FROM sighting WHERE run = ?");
    if (!previous.bind(1, m_watch).bind(2, m_run).step() || !page.bind(1, m_run).step()) {
        return fail();
    }
    m_previousRun = previous.isNull(0) ? 0 : previous.number(0);
    m_page = page.number(0);
    m_dataVersion = dataVersion();
    if (const Status loaded = loadWatch(); !loaded) {
        return loaded;
    }
    if (!m_db->connection().exec("COMMIT")) {
        return fail();
    }
    return okStatus();
}

// The watch as the last run left it, when nothing of it was written since: read in one piece.
bool HistoryRecorder::loadKeptState() {
    SqliteStatement kept(m_db->handle(), "SELECT state FROM watch_state WHERE watch = ?");
    return kept.bind(1, m_watch).step() && UnpackWatchState(kept.blob(0), m_known, m_codes);
}

// The watch from its listings' rows, then the sightings kept since.
Status HistoryRecorder::loadListings() {
    sqlite3* db = m_db->handle();
    m_known.clear();
    m_codes.clear();
    // Sized once, with room for the run's new listings: no table of the watch's size is made
    // and let go on the way.
    SqliteStatement count(db, "SELECT count(*) FROM listing WHERE watch = ?");
    if (!count.bind(1, m_watch).step()) {
        return fail();
    }
    const auto held = static_cast<std::size_t>(count.number(0));
    const std::size_t room = held + held / 8 + 1024;
    m_known.reserve(room);
    m_codes.reserve(room);
    SqliteStatement listings(db,
                             "SELECT id, code, state, last_run, last_seen, entry FROM listing "
                             "WHERE watch = ? ORDER BY id");
    listings.bind(1, m_watch);
    while (listings.step()) {
        m_codes.add(listings.utf8(1));
        m_known.push_back(Known{listings.number(0), listings.number(2), listings.number(3),
                                listings.number(4), static_cast<int>(listings.number(5))});
    }
    if (!listings.ok()) {
        return fail();
    }
    SqliteStatement pages(db,
                          "SELECT s.run, s.entry, s.seen, s.ids FROM sighting s "
                          "JOIN run r ON r.id = s.run WHERE r.watch = ? ORDER BY s.run, s.page");
    pages.bind(1, m_watch);
    while (pages.step()) {
        const qint64 run = pages.number(0);
        const int entry = static_cast<int>(pages.number(1));
        const qint64 seen = pages.number(2);
        auto at = m_known.begin();
        const bool read = UnpackIds(pages.blob(3), [&](qint64 id) {
            // Mostly the listing after the one before.
            if (at == m_known.end() || at->id != id) {
                at = std::lower_bound(m_known.begin(), m_known.end(), id,
                                      [](const Known& k, qint64 v) { return k.id < v; });
            }
            if (at != m_known.end() && at->id == id && run >= at->lastRun) {
                at->moved = at->moved || run != at->lastRun;
                at->lastRun = run;
                at->lastSeen = seen;
                at->entry = entry;
            }
            if (at != m_known.end()) {
                ++at;
            }
        });
        if (!read) {
            m_db->connection().exec("ROLLBACK");
            m_broken = true;
            return Status::fail(m_db->damaged());
        }
    }
    return pages.ok() ? okStatus() : fail();
}

// The version of the file as this connection sees it, which moves with every other connection's
// commit: -1 when it cannot be read.
qint64 HistoryRecorder::dataVersion() {
    SqliteStatement version(m_db->handle(), "PRAGMA data_version");
    return version.step() ? version.number(0) : -1;
}

// Every listing of the watch as of its last sighting. Sightings of the runs before the previous
// one are folded into the rows of the listings they saw last and let go, so that only the last
// two runs' sightings are ever kept.
Status HistoryRecorder::loadWatch() {
    sqlite3* db = m_db->handle();
    if (!loadKeptState()) {
        if (const Status loaded = loadListings(); !loaded) {
            return loaded;
        }
    }
    SqliteStatement fold(db,
                         "UPDATE listing SET last_run = ?, last_seen = ?, entry = ? WHERE id = ?");
    for (Known& k : m_known) {
        if (k.moved && k.lastRun < m_previousRun) {
            fold.reset();
            fold.bind(1, k.lastRun).bind(2, k.lastSeen).bind(3, qint64{k.entry}).bind(4, k.id);
            if (fold.step(), !fold.ok()) {
                return fail();
            }
            k.moved = false;
        }
    }
    SqliteStatement letGo(db,
                          "DELETE FROM sighting WHERE run IN "
                          "(SELECT id FROM run WHERE watch = ? AND id < ?)");
    letGo.bind(1, m_watch).bind(2, m_previousRun).step();
    return letGo.ok() ? okStatus() : fail();
}

// The statements of recordPage, prepared once for the recorder's life: a page holds up to 100
// listings, a job many thousands.
struct HistoryRecorder::RowStatements final {
    explicit RowStatements(sqlite3* db)
        : known(db,
                "SELECT id, state, last_run, last_seen, entry FROM listing "
                "WHERE code = ? AND watch = ?"),
          latest(db,
                 "SELECT price, sale_price, points, stock, review_count, review_rate, name, "
                 "condition, shipping FROM observation WHERE listing = ? ORDER BY run DESC"),
          add(db,
              "INSERT INTO listing(code, watch, entry, first_seen, last_seen, last_run, state) "
              "VALUES(?, ?, ?, ?, ?, ?, ?)"),
          update(db,
                 "UPDATE listing SET entry = ?, last_seen = ?, last_run = ?, state = ? "
                 "WHERE id = ?"),
          // Left alone when the store and address are as they were: a page written for
          // nothing is a page more for the log to take.
          detail(db,
                 "INSERT INTO listing_detail(listing, store, url) VALUES(?, ?, ?) "
                 "ON CONFLICT(listing) DO UPDATE SET store = excluded.store, url = excluded.url "
                 "WHERE store IS NOT excluded.store OR url IS NOT excluded.url"),
          observe(db,
                  "INSERT INTO observation(listing, run, seen, price, sale_price, points, stock, "
                  "review_count, review_rate, name, condition, shipping) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          note(db,
               "INSERT INTO change(run, listing, kind, price_before, price_after, before_seen) "
               "VALUES(?, ?, ?, ?, ?, ?)"),
          sighting(db, "INSERT INTO sighting(run, page, entry, seen, ids) VALUES(?, ?, ?, ?, ?)"),
          dropState(db, "DELETE FROM watch_state WHERE watch = ?") {}

    SqliteStatement known;
    SqliteStatement latest;
    SqliteStatement add;
    SqliteStatement update;
    SqliteStatement detail;
    SqliteStatement observe;
    SqliteStatement note;
    SqliteStatement sighting;
    SqliteStatement dropState;
};

Status HistoryRecorder::recordPage(std::span<const ItemRow> rows, int entry) {
    if (m_broken) {
        return Status::fail(m_db->failure());
    }
    if (!m_statements) {
        m_statements = std::make_unique<RowStatements>(m_db->handle());
    }
    if (!m_db->connection().exec("BEGIN IMMEDIATE")) {
        return Status::fail(m_db->failure());
    }
    // The watch's kept state no longer holds once this page is in: it is made again at the end
    // of a run that no other program wrote beside.
    SqliteStatement& dropState = m_statements->dropState;
    dropState.reset();
    if (dropState.bind(1, m_watch).step(), !dropState.ok()) {
        return fail();
    }
    const qint64 now = Now();
    m_seen.clear();
    for (const ItemRow& row : rows) {
        if (row[kCode].isEmpty()) {
            continue;
        }
        const std::optional<std::size_t> at = m_codes.find(row[kCode]);
        Known* known = at ? &m_known[*at] : nullptr;
        if (known && known->lastRun == m_run) {
            continue;  // seen before in this run: another genre, or before an interruption
        }
        // Most listings are as they were: they are only noted as seen.
        if (known && known->state == StateDigest(row)) {
            known->lastRun = m_run;
            known->lastSeen = now;
            known->entry = entry;
            known->moved = true;
            m_seen.push_back(known->id);
            continue;
        }
        if (const Status recorded = recordRow(row, entry, now, known); !recorded) {
            return recorded;
        }
    }
    if (!m_seen.empty()) {
        SqliteStatement& sighting = m_statements->sighting;
        sighting.reset();
        sighting.bind(1, m_run).bind(2, ++m_page).bind(3, qint64{entry}).bind(4, now);
        sighting.bindBlob(5, PackIds(m_seen)).step();
        if (!sighting.ok()) {
            return fail();
        }
    }
    return m_db->connection().exec("COMMIT") ? okStatus() : fail();
}

// A listing that is new to the watch or whose values changed. known: what is held of it, or
// nothing when it was not in the watch as the run began.
Status HistoryRecorder::recordRow(const ItemRow& row, int entry, qint64 now, Known* known) {
    sqlite3* db = m_db->handle();
    RowStatements& st = *m_statements;
    const qint64 state = StateDigest(row);
    if (!known) {
        // Another program recording the same watch may have added it since.
        st.known.reset();
        const bool found = st.known.bind(1, row[kCode]).bind(2, m_watch).step();
        if (!st.known.ok()) {
            return fail();
        }
        if (found) {
            m_codes.add(row[kCode]);
            m_known.push_back(Known{st.known.number(0), st.known.number(1), st.known.number(2),
                                    st.known.number(3), static_cast<int>(st.known.number(4))});
            known = &m_known.back();
            if (known->lastRun == m_run) {
                return okStatus();
            }
        }
    }
    const bool found = known != nullptr;
    qint64 listing = found ? known->id : 0;
    const qint64 beforeSeen = found ? known->lastSeen : 0;
    // The values as they are now, from the last change point and, for the texts kept only
    // when they changed, from the points before it.
    TrackedValues before;
    if (found) {
        std::array<bool, kTracked.size()> have{};
        std::size_t missing = kTracked.size();
        st.latest.reset();
        st.latest.bind(1, listing);
        while (missing > 0 && st.latest.step()) {
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (!have[i] && !st.latest.isNull(static_cast<int>(i))) {
                    before[i] = ReadStored(st.latest, static_cast<int>(i), static_cast<int>(i));
                    have[i] = true;
                    --missing;
                }
            }
        }
        if (!st.latest.ok()) {
            return fail();
        }
    }
    const TrackedValues values = ValuesOf(row);
    const bool changed = !found || before != values;
    if (!found) {
        st.add.reset();
        st.add.bind(1, row[kCode]).bind(2, m_watch).bind(3, qint64{entry}).bind(4, now);
        st.add.bind(5, now).bind(6, m_run).bind(7, state).step();
        if (!st.add.ok()) {
            return fail();
        }
        listing = sqlite3_last_insert_rowid(db);
        m_codes.add(row[kCode]);
        m_known.push_back(Known{listing, state, m_run, now, entry});
    } else {
        st.update.reset();
        st.update.bind(1, qint64{entry}).bind(2, now).bind(3, m_run).bind(4, state);
        st.update.bind(5, listing).step();
        if (!st.update.ok()) {
            return fail();
        }
        *known = Known{listing, state, m_run, now, entry};
    }
    m_seen.push_back(listing);
    if (!changed) {
        return okStatus();  // its digest was not known yet
    }
    st.detail.reset();
    st.detail.bind(1, listing).bind(2, row[kStoreName]).bind(3, row[kItemUrl]).step();
    if (!st.detail.ok()) {
        return fail();
    }
    st.observe.reset();
    st.observe.bind(1, listing).bind(2, m_run).bind(3, now);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 4;
        if (KeptWhenChanged(static_cast<int>(i)) && found && before[i] == values[i]) {
            st.observe.bindNull(index);
        } else {
            BindStored(st.observe, index, static_cast<int>(i), values[i]);
        }
    }
    st.observe.step();
    if (!st.observe.ok()) {
        return fail();
    }
    // What the changes file will say of it.
    QList<ChangeKind> kinds;
    const std::optional<qint64> was =
        found ? BuyerPriceOf(before[kPriceValue], before[kSaleValue]) : std::nullopt;
    const std::optional<qint64> is = BuyerPrice(row);
    if (!found) {
        kinds.append(ChangeKind::New);
    } else {
        if (was && is && *was != *is) {
            kinds.append(*is < *was ? ChangeKind::Cheaper : ChangeKind::Dearer);
        }
        const QString& stockWas = before[kStockValue];
        const QString& stockIs = values[kStockValue];
        if (stockWas == kOutOfStockText && stockIs == kInStockText) {
            kinds.append(ChangeKind::Restocked);
        } else if (stockWas == kInStockText && stockIs == kOutOfStockText) {
            kinds.append(ChangeKind::SoldOut);
        }
        if (kinds.isEmpty() && (before[kNameValue] != values[kNameValue] ||
                                before[kConditionValue] != values[kConditionValue] ||
                                before[kShippingValue] != values[kShippingValue])) {
            kinds.append(ChangeKind::Altered);
        }
    }
    for (const ChangeKind kind : kinds) {
        st.note.reset();
        st.note.bind(1, m_run).bind(2, listing).bind(3, qint64{static_cast<int>(kind)});
        st.note.bind(4, was).bind(5, is);
        if (found) {
            st.note.bind(6, beforeSeen);
        } else {
            st.note.bindNull(6);
        }
        st.note.step();
        if (!st.note.ok()) {
            return fail();
        }
    }
    return okStatus();
}

Status HistoryRecorder::entryDone(int entry, bool complete) {
    if (m_broken) {
        return Status::fail(m_db->failure());
    }
    SqliteStatement done(m_db->handle(),
                         "INSERT OR REPLACE INTO run_entry(run, entry, complete) VALUES(?, ?, ?)");
    done.bind(1, m_run).bind(2, qint64{entry}).bind(3, qint64{complete}).step();
    return done.ok() ? okStatus() : Status::fail(m_db->failure());
}

// Listings the run before saw last, in an entry both runs read whole, are gone. Noted with the
// run's other changes, so that reading the run later needs no sightings; a run that goes on
// after an interruption notes them afresh at its end.
Status HistoryRecorder::noteGone() {
    sqlite3* db = m_db->handle();
    const qint64 gone = static_cast<int>(ChangeKind::Gone);
    SqliteStatement clear(db, "DELETE FROM change WHERE run = ? AND kind = ?");
    if (clear.bind(1, m_run).bind(2, gone).step(), !clear.ok()) {
        return fail();
    }
    if (m_previousRun == 0) {
        return okStatus();
    }
    SqliteStatement whole(db,
                          "SELECT a.entry FROM run_entry a JOIN run_entry b ON b.entry = a.entry "
                          "WHERE a.run = ? AND a.complete = 1 AND b.run = ? AND b.complete = 1");
    whole.bind(1, m_previousRun).bind(2, m_run);
    QSet<int> entries;
    while (whole.step()) {
        entries.insert(static_cast<int>(whole.number(0)));
    }
    if (!whole.ok()) {
        return fail();
    }
    SqliteStatement latest(db,
                           "SELECT price, sale_price FROM observation WHERE listing = ? "
                           "ORDER BY run DESC LIMIT 1");
    SqliteStatement note(db,
                         "INSERT INTO change(run, listing, kind, price_before, before_seen) "
                         "VALUES(?, ?, ?, ?, ?)");
    for (const Known& k : m_known) {
        if (k.lastRun != m_previousRun || !entries.contains(k.entry)) {
            continue;
        }
        latest.reset();
        const bool priced = latest.bind(1, k.id).step();
        if (!latest.ok()) {
            return fail();
        }
        const std::optional<qint64> price = priced
                                                ? BuyerPriceOf(ReadStored(latest, 0, kPriceValue),
                                                               ReadStored(latest, 1, kSaleValue))
                                                : std::nullopt;
        note.reset();
        note.bind(1, m_run).bind(2, k.id).bind(3, gone).bind(4, price).bind(5, k.lastSeen);
        if (note.step(), !note.ok()) {
            return fail();
        }
    }
    return okStatus();
}

Result<QList<ListingChange>> ChangesOfRun(HistoryDatabase& db, qint64 run) {
    using Changes = Result<QList<ListingChange>>;
    const QByteArray sql = QByteArray("SELECT c.kind, l.code, ") + kLatestName +
                           ", d.store, d.url, c.price_before, c.price_after, c.before_seen "
                           "FROM change c JOIN listing l ON l.id = c.listing "
                           "JOIN listing_detail d ON d.listing = l.id WHERE c.run = ?";
    SqliteStatement query(db.handle(), sql.constData());
    query.bind(1, run);
    QList<ListingChange> changes;
    while (query.step()) {
        ListingChange change;
        change.kind = static_cast<ChangeKind>(query.number(0));
        change.code = query.text(1);
        change.name = query.text(2);
        change.store = query.text(3);
        change.url = query.text(4);
        if (!query.isNull(5)) {
            change.before = query.number(5);
        }
        if (!query.isNull(6)) {
            change.after = query.number(6);
        }
        if (!query.isNull(7)) {
            change.beforeSeen = ShownTime(query.number(7));
        }
        changes.append(change);
    }
    if (!query.ok()) {
        return Changes::fail(db.failure());
    }
    return Changes::ok(changes);
}

Result<QList<ListingChange>> HistoryRecorder::endRun(bool finished) {
    using Changes = Result<QList<ListingChange>>;
    if (m_broken || !m_db->connection().exec("BEGIN IMMEDIATE")) {
        return Changes::fail(m_db->failure());
    }
    SqliteStatement end(m_db->handle(), "UPDATE run SET ended = ?, finished = ? WHERE id = ?");
    end.bind(1, ShownTime(Now())).bind(2, qint64{finished}).bind(3, m_run).step();
    if (!end.ok()) {
        return Changes::fail(fail().error());
    }
    if (const Status noted = noteGone(); !noted) {
        return Changes::fail(noted.error());
    }
    // What is held of the watch is all of it only when no other program wrote since the run
    // began (its listings, sightings or a state of its own).
    if (m_dataVersion >= 0 && dataVersion() == m_dataVersion) {
        SqliteStatement keep(m_db->handle(),
                             "INSERT OR REPLACE INTO watch_state(watch, state) VALUES(?, ?)");
        const QByteArray state = PackWatchState(m_known, m_codes);
        keep.bind(1, m_watch).bindBlobInPlace(2, state).step();
        if (!keep.ok()) {
            return Changes::fail(fail().error());
        }
    }
    if (!m_db->connection().exec("COMMIT")) {
        return Changes::fail(fail().error());
    }
    return ChangesOfRun(*m_db, m_run);
}

}  // namespace kobarin
