#include "history/HistoryRecorder.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QStringList>
#include <array>

#include "history/HistoryDatabase.h"
#include "history/Sqlite.h"

namespace kobarin {
namespace {

// The values whose change makes a change point, in the column order of listing and
// observation.
constexpr std::array<Column, 9> kTracked = {kDefaultPrice, kDiscountedPrice, kPointAmount,
                                            kInStock,      kReviewCount,     kReviewRate,
                                            kName,         kCondition,       kShipping};
constexpr int kNameValue = 6;
const QString kInStockText = QStringLiteral("在庫あり");
const QString kOutOfStockText = QStringLiteral("在庫無し");

QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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

using Values = std::array<QString, kTracked.size()>;

Values ValuesOf(const ItemRow& row) {
    Values values;
    for (std::size_t i = 0; i < kTracked.size(); ++i) {
        values[i] = row[kTracked[i]];
    }
    return values;
}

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
        SqliteStatement add(db, "INSERT INTO run(watch, started) VALUES(?, ?)");
        add.bind(1, m_watch).bind(2, Now()).step();
        if (!add.ok()) {
            return fail();
        }
        m_run = sqlite3_last_insert_rowid(db);
    }
    SqliteStatement previous(db, "SELECT max(id) FROM run WHERE watch = ? AND id < ?");
    m_previousRun = previous.bind(1, m_watch).bind(2, m_run).step() ? previous.number(0) : 0;
    if (!previous.ok() || !m_db->connection().exec("COMMIT")) {
        return fail();
    }
    return okStatus();
}

Status HistoryRecorder::recordPage(std::span<const ItemRow> rows, int entry) {
    if (!m_db->connection().exec("BEGIN IMMEDIATE")) {
        return Status::fail(m_db->failure());
    }
    const QString now = Now();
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
        : known(db,
                "SELECT id, last_run, last_seen, price, sale_price, points, stock, "
                "review_count, review_rate, name, condition, shipping "
                "FROM listing WHERE watch = ? AND code = ?"),
          add(db,
              "INSERT INTO listing(watch, code, entry, first_seen, last_seen, last_run) "
              "VALUES(?, ?, ?, ?, ?, ?)"),
          seen(db, "UPDATE listing SET entry = ?, last_seen = ?, last_run = ? WHERE id = ?"),
          update(db,
                 "UPDATE listing SET entry = ?, last_seen = ?, last_run = ?, store = ?, "
                 "url = ?, price = ?, sale_price = ?, points = ?, stock = ?, "
                 "review_count = ?, review_rate = ?, name = ?, condition = ?, "
                 "shipping = ? WHERE id = ?"),
          observe(db,
                  "INSERT INTO observation(listing, run, seen, price, sale_price, "
                  "points, stock, review_count, review_rate, name, condition, shipping) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          note(db,
               "INSERT INTO change(run, listing, kind, price_before, price_after, before_seen) "
               "VALUES(?, ?, ?, ?, ?, ?)") {}

    SqliteStatement known;
    SqliteStatement add;
    SqliteStatement seen;
    SqliteStatement update;
    SqliteStatement observe;
    SqliteStatement note;
};

Status HistoryRecorder::recordRow(const ItemRow& row, int entry, const QString& now) {
    sqlite3* db = m_db->handle();
    if (!m_statements) {
        m_statements = std::make_unique<RowStatements>(db);
    }
    RowStatements& st = *m_statements;
    const Values values = ValuesOf(row);
    st.known.reset();
    const bool found = st.known.bind(1, m_watch).bind(2, row[kCode]).step();
    if (!st.known.ok()) {
        return fail();
    }
    if (found && st.known.number(1) == m_run) {
        st.known.reset();
        return okStatus();  // seen before in this run: another genre, or before an interruption
    }
    Values before;
    for (std::size_t i = 0; i < before.size() && found; ++i) {
        before[i] = st.known.text(static_cast<int>(i) + 3);
    }
    qint64 listing = found ? st.known.number(0) : 0;
    const QString beforeSeen = found ? st.known.text(2) : QString();
    st.known.reset();
    const bool changed = !found || before != values;
    if (!found) {
        st.add.reset();
        st.add.bind(1, m_watch).bind(2, row[kCode]).bind(3, qint64{entry}).bind(4, now);
        st.add.bind(5, now).bind(6, m_run).step();
        if (!st.add.ok()) {
            return fail();
        }
        listing = sqlite3_last_insert_rowid(db);
    }
    if (!changed) {
        st.seen.reset();
        st.seen.bind(1, qint64{entry}).bind(2, now).bind(3, m_run).bind(4, listing).step();
        return st.seen.ok() ? okStatus() : fail();
    }
    st.update.reset();
    st.update.bind(1, qint64{entry}).bind(2, now).bind(3, m_run).bind(4, row[kStoreName]);
    st.update.bind(5, row[kItemUrl]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        st.update.bind(static_cast<int>(i) + 6, values[i]);
    }
    st.update.bind(15, listing).step();
    if (!st.update.ok()) {
        return fail();
    }
    // A change point: the name, often long and seldom changed, only when it did.
    st.observe.reset();
    st.observe.bind(1, listing).bind(2, m_run).bind(3, now);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 4;
        if (i == kNameValue && found && before[i] == values[i]) {
            st.observe.bindNull(index);
        } else {
            st.observe.bind(index, values[i]);
        }
    }
    st.observe.step();
    if (!st.observe.ok()) {
        return fail();
    }
    // What the changes file will say of it.
    QList<ChangeKind> kinds;
    const std::optional<qint64> was = found ? BuyerPriceOf(before[0], before[1]) : std::nullopt;
    const std::optional<qint64> is = BuyerPrice(row);
    if (!found) {
        kinds.append(ChangeKind::New);
    } else {
        if (was && is && *was != *is) {
            kinds.append(*is < *was ? ChangeKind::Cheaper : ChangeKind::Dearer);
        }
        if (before[3] == kOutOfStockText && values[3] == kInStockText) {
            kinds.append(ChangeKind::Restocked);
        } else if (before[3] == kInStockText && values[3] == kOutOfStockText) {
            kinds.append(ChangeKind::SoldOut);
        }
        if (kinds.isEmpty() &&
            (before[6] != values[6] || before[7] != values[7] || before[8] != values[8])) {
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

// Listings of the run before that this run did not see, in an entry both runs read whole.
Result<QList<ListingChange>> HistoryRecorder::goneListings() {
    QList<ListingChange> gone;
    if (m_previousRun == 0) {
        return Result<QList<ListingChange>>::ok(gone);
    }
    SqliteStatement query(m_db->handle(),
                          "SELECT code, name, store, url, price, sale_price, last_seen "
                          "FROM listing l WHERE watch = ? AND last_run = ? "
                          "AND EXISTS(SELECT 1 FROM run_entry WHERE run = ? AND entry = l.entry "
                          "AND complete = 1) "
                          "AND EXISTS(SELECT 1 FROM run_entry WHERE run = ? AND entry = l.entry "
                          "AND complete = 1)");
    query.bind(1, m_watch).bind(2, m_previousRun).bind(3, m_previousRun).bind(4, m_run);
    while (query.step()) {
        ListingChange change;
        change.kind = ChangeKind::Gone;
        change.code = query.text(0);
        change.name = query.text(1);
        change.store = query.text(2);
        change.url = query.text(3);
        change.before = BuyerPriceOf(query.text(4), query.text(5));
        change.beforeSeen = query.text(6);
        gone.append(change);
    }
    if (!query.ok()) {
        return Result<QList<ListingChange>>::fail(m_db->failure());
    }
    return Result<QList<ListingChange>>::ok(gone);
}

Result<QList<ListingChange>> HistoryRecorder::endRun(bool finished) {
    using Changes = Result<QList<ListingChange>>;
    SqliteStatement end(m_db->handle(), "UPDATE run SET ended = ?, finished = ? WHERE id = ?");
    end.bind(1, Now()).bind(2, qint64{finished}).bind(3, m_run).step();
    if (!end.ok()) {
        return Changes::fail(m_db->failure());
    }
    SqliteStatement query(
        m_db->handle(),
        "SELECT c.kind, l.code, l.name, l.store, l.url, c.price_before, c.price_after, "
        "c.before_seen FROM change c JOIN listing l ON l.id = c.listing "
        "WHERE c.run = ?");
    query.bind(1, m_run);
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
        change.beforeSeen = query.text(7);
        changes.append(change);
    }
    if (!query.ok()) {
        return Changes::fail(m_db->failure());
    }
    const Changes gone = goneListings();
    if (!gone) {
        return gone;
    }
    return Changes::ok(changes + gone.value());
}

}  // namespace kobarin
