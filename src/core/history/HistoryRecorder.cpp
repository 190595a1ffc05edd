#include "history/HistoryRecorder.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QStringEncoder>
#include <QStringList>
#include <array>

#include "history/HistoryDatabase.h"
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
    return failed;
}

Status HistoryRecorder::beginRun(const QString& watchKey, bool resumed) {
    sqlite3* db = m_db->handle();
    if (!m_db->connection().exec("BEGIN IMMEDIATE")) {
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
    if (!m_db->connection().exec("COMMIT")) {
        return fail();
    }
    return okStatus();
}

Status HistoryRecorder::recordPage(std::span<const ItemRow> rows, int entry) {
    if (!m_statements) {
        m_statements = std::make_unique<RowStatements>(m_db->handle());
    }
    if (!m_db->connection().exec("BEGIN IMMEDIATE")) {
        return Status::fail(m_db->failure());
    }
    const qint64 now = Now();
    for (const ItemRow& row : rows) {
        if (row[kCode].isEmpty()) {
            continue;
        }
        if (const Status recorded = recordRow(row, entry, now); !recorded) {
            return recorded;
        }
    }
    return m_db->connection().exec("COMMIT") ? okStatus() : fail();
}

// The statements of recordRow, prepared once for the recorder's life: a page holds up to 100
// listings, a job many thousands.
struct HistoryRecorder::RowStatements final {
    explicit RowStatements(sqlite3* db)
        : sighted(db,
                  "UPDATE listing SET entry = ?1, last_seen = ?2, last_run = ?3 "
                  "WHERE code = ?4 AND watch = ?5 AND state = ?6 AND last_run <> ?3"),
          known(db, "SELECT id, last_run, last_seen FROM listing WHERE code = ? AND watch = ?"),
          latest(db,
                 "SELECT price, sale_price, points, stock, review_count, review_rate, name, "
                 "condition, shipping FROM observation WHERE listing = ? ORDER BY run DESC"),
          add(db,
              "INSERT INTO listing(code, watch, entry, first_seen, last_seen, last_run, state) "
              "VALUES(?, ?, ?, ?, ?, ?, ?)"),
          update(db,
                 "UPDATE listing SET entry = ?, last_seen = ?, last_run = ?, state = ? "
                 "WHERE id = ?"),
          detail(db, "INSERT OR REPLACE INTO listing_detail(listing, store, url) VALUES(?, ?, ?)"),
          observe(db,
                  "INSERT INTO observation(listing, run, seen, price, sale_price, points, stock, "
                  "review_count, review_rate, name, condition, shipping) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          note(db,
               "INSERT INTO change(run, listing, kind, price_before, price_after, before_seen) "
               "VALUES(?, ?, ?, ?, ?, ?)") {}

    SqliteStatement sighted;
    SqliteStatement known;
    SqliteStatement latest;
    SqliteStatement add;
    SqliteStatement update;
    SqliteStatement detail;
    SqliteStatement observe;
    SqliteStatement note;
};

Status HistoryRecorder::recordRow(const ItemRow& row, int entry, qint64 now) {
    sqlite3* db = m_db->handle();
    RowStatements& st = *m_statements;
    const qint64 state = StateDigest(row);
    // No allocation for an unchanged listing: the code is converted into a kept buffer.
    const QString& code = row[kCode];
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    m_code.resize(toUtf8.requiredSpace(code.size()));
    m_code.truncate(toUtf8.appendToBuffer(m_code.data(), code) - m_code.constData());
    // Most listings are as they were: one statement moves their last sighting.
    st.sighted.reset();
    st.sighted.bind(1, qint64{entry}).bind(2, now).bind(3, m_run).bindUtf8(4, m_code);
    st.sighted.bind(5, m_watch).bind(6, state).step();
    if (!st.sighted.ok()) {
        return fail();
    }
    if (sqlite3_changes(db) == 1) {
        return okStatus();
    }
    st.known.reset();
    const bool found = st.known.bindUtf8(1, m_code).bind(2, m_watch).step();
    if (!st.known.ok()) {
        return fail();
    }
    if (found && st.known.number(1) == m_run) {
        return okStatus();  // seen before in this run: another genre, or before an interruption
    }
    qint64 listing = found ? st.known.number(0) : 0;
    const qint64 beforeSeen = found ? st.known.number(2) : 0;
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
    } else {
        st.update.reset();
        st.update.bind(1, qint64{entry}).bind(2, now).bind(3, m_run).bind(4, state);
        st.update.bind(5, listing).step();
        if (!st.update.ok()) {
            return fail();
        }
    }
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
    SqliteStatement done(m_db->handle(),
                         "INSERT OR REPLACE INTO run_entry(run, entry, complete) VALUES(?, ?, ?)");
    done.bind(1, m_run).bind(2, qint64{entry}).bind(3, qint64{complete}).step();
    return done.ok() ? okStatus() : Status::fail(m_db->failure());
}

namespace {

// Listings of the run before that this run did not see, in an entry both runs read whole.
Result<QList<ListingChange>> GoneListings(HistoryDatabase& db, qint64 watch, qint64 run) {
    using Changes = Result<QList<ListingChange>>;
    QList<ListingChange> gone;
    SqliteStatement previous(db.handle(), "SELECT max(id) FROM run WHERE watch = ? AND id < ?");
    previous.bind(1, watch).bind(2, run).step();
    if (!previous.ok()) {
        return Changes::fail(db.failure());
    }
    if (previous.isNull(0)) {
        return Changes::ok(gone);
    }
    const qint64 previousRun = previous.number(0);
    const QByteArray sql = QByteArray("SELECT l.code, ") + kLatestName +
                           ", d.store, d.url, o.price, o.sale_price, l.last_seen "
                           "FROM listing l JOIN listing_detail d ON d.listing = l.id "
                           "JOIN observation o ON o.listing = l.id "
                           "AND o.run = (SELECT max(run) FROM observation WHERE listing = l.id) "
                           "WHERE l.watch = ? AND l.last_run = ? "
                           "AND EXISTS(SELECT 1 FROM run_entry WHERE run = ? AND entry = l.entry "
                           "AND complete = 1) "
                           "AND EXISTS(SELECT 1 FROM run_entry WHERE run = ? AND entry = l.entry "
                           "AND complete = 1)";
    SqliteStatement query(db.handle(), sql.constData());
    query.bind(1, watch).bind(2, previousRun).bind(3, previousRun).bind(4, run);
    while (query.step()) {
        ListingChange change;
        change.kind = ChangeKind::Gone;
        change.code = query.text(0);
        change.name = query.text(1);
        change.store = query.text(2);
        change.url = query.text(3);
        change.before =
            BuyerPriceOf(ReadStored(query, 4, kPriceValue), ReadStored(query, 5, kSaleValue));
        change.beforeSeen = ShownTime(query.number(6));
        gone.append(change);
    }
    if (!query.ok()) {
        return Changes::fail(db.failure());
    }
    return Changes::ok(gone);
}

}  // namespace

Result<QList<ListingChange>> ChangesOfRun(HistoryDatabase& db, qint64 watch, qint64 run) {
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
    const Changes gone = GoneListings(db, watch, run);
    if (!gone) {
        return gone;
    }
    return Changes::ok(changes + gone.value());
}

Result<QList<ListingChange>> HistoryRecorder::endRun(bool finished) {
    SqliteStatement end(m_db->handle(), "UPDATE run SET ended = ?, finished = ? WHERE id = ?");
    end.bind(1, ShownTime(Now())).bind(2, qint64{finished}).bind(3, m_run).step();
    if (!end.ok()) {
        return Result<QList<ListingChange>>::fail(m_db->failure());
    }
    return ChangesOfRun(*m_db, m_watch, m_run);
}

}  // namespace kobarin
