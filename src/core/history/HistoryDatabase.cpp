#include "history/HistoryDatabase.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kobarin {
namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Every byte of the file in one figure, quick to make: any change of the bytes changes it (each
// step is reversible, so a file that differs in one word never gives the same figure).
std::optional<QByteArray> Fingerprint(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(file.size());
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = file.read(buffer.data(), buffer.size())) > 0;) {
        total += n;
        qint64 i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer.constData() + i, sizeof word);
            mix(word);
        }
        for (; i < n; ++i) {
            mix(static_cast<unsigned char>(buffer[i]) | 0x100ull);
        }
    }
    if (file.error() != QFileDevice::NoError || total != file.size()) {
        return std::nullopt;
    }
    return "kobarin history 1 " + QByteArray::number(total) + ' ' + QByteArray::number(h, 16);
}

// The steps from each version to the next; step i turns version i into version i + 1.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE watch(
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE);
CREATE TABLE run(
  id INTEGER PRIMARY KEY,
  watch INTEGER NOT NULL REFERENCES watch(id),
  started TEXT NOT NULL,
  ended TEXT,
  finished INTEGER NOT NULL DEFAULT 0);
CREATE INDEX run_watch ON run(watch, id);
CREATE TABLE run_entry(
  run INTEGER NOT NULL REFERENCES run(id),
  entry INTEGER NOT NULL,
  complete INTEGER NOT NULL,
  PRIMARY KEY(run, entry)) WITHOUT ROWID;
CREATE TABLE listing(
  id INTEGER PRIMARY KEY,
  watch INTEGER NOT NULL REFERENCES watch(id),
  code TEXT NOT NULL,
  entry INTEGER NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  last_run INTEGER NOT NULL,
  store TEXT, url TEXT,
  price TEXT, sale_price TEXT, points TEXT, stock TEXT,
  review_count TEXT, review_rate TEXT, name TEXT, condition TEXT, shipping TEXT,
  UNIQUE(watch, code));
CREATE TABLE observation(
  listing INTEGER NOT NULL REFERENCES listing(id),
  run INTEGER NOT NULL REFERENCES run(id),
  seen TEXT NOT NULL,
  price TEXT, sale_price TEXT, points TEXT, stock TEXT,
  review_count TEXT, review_rate TEXT, name TEXT, condition TEXT, shipping TEXT);
CREATE INDEX observation_listing ON observation(listing);
CREATE TABLE change(
  run INTEGER NOT NULL REFERENCES run(id),
  listing INTEGER NOT NULL REFERENCES listing(id),
  kind INTEGER NOT NULL,
  price_before INTEGER,
  price_after INTEGER,
  before_seen TEXT);
CREATE INDEX change_run ON change(run);
)sql",
    // Compact: times as seconds, numbers as integers, the stock as 1 or 0; the latest values
    // only in the last change point, with a digest of them beside the listing; long texts in
    // a change point only when they changed; change points and changes kept in key order.
    // A listing's row is rewritten at every sighting, so what is only shown of it (store, URL)
    // lives in a table of its own and the row stays short.
    R"sql(
CREATE TABLE listing_v2(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL,
  watch INTEGER NOT NULL REFERENCES watch(id),
  entry INTEGER NOT NULL,
  first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  last_run INTEGER NOT NULL,
  state INTEGER,
  UNIQUE(code, watch));
INSERT INTO listing_v2
  SELECT id, code, watch, entry, CAST(strftime('%s', first_seen, 'utc') AS INTEGER),
         CAST(strftime('%s', last_seen, 'utc') AS INTEGER), last_run, NULL
  FROM listing ORDER BY id;
CREATE TABLE listing_detail(
  listing INTEGER PRIMARY KEY REFERENCES listing(id),
  store TEXT,
  url TEXT);
INSERT INTO listing_detail SELECT id, store, url FROM listing ORDER BY id;
CREATE TABLE observation_v2(
  listing INTEGER NOT NULL REFERENCES listing(id),
  run INTEGER NOT NULL REFERENCES run(id),
  seen INTEGER NOT NULL,
  price, sale_price, points, stock, review_count, review_rate, name, condition, shipping,
  PRIMARY KEY(listing, run)) WITHOUT ROWID;
INSERT INTO observation_v2
  SELECT listing, run, CAST(strftime('%s', seen, 'utc') AS INTEGER),
    CASE WHEN CAST(CAST(price AS INTEGER) AS TEXT) = price THEN CAST(price AS INTEGER)
         ELSE price END,
    CASE WHEN CAST(CAST(sale_price AS INTEGER) AS TEXT) = sale_price
         THEN CAST(sale_price AS INTEGER) ELSE sale_price END,
    CASE WHEN CAST(CAST(points AS INTEGER) AS TEXT) = points THEN CAST(points AS INTEGER)
         ELSE points END,
    CASE stock WHEN '在庫あり' THEN 1 WHEN '在庫無し' THEN 0 ELSE stock END,
    CASE WHEN CAST(CAST(review_count AS INTEGER) AS TEXT) = review_count
         THEN CAST(review_count AS INTEGER) ELSE review_count END,
    CASE WHEN CAST(CAST(review_rate AS INTEGER) AS TEXT) = review_rate
         THEN CAST(review_rate AS INTEGER) ELSE review_rate END,
    name,
    CASE WHEN condition IS lag(condition) OVER byListing THEN NULL ELSE condition END,
    CASE WHEN shipping IS lag(shipping) OVER byListing THEN NULL ELSE shipping END
  FROM observation WINDOW byListing AS (PARTITION BY listing ORDER BY rowid)
  ORDER BY listing, run;
CREATE TABLE change_v2(
  run INTEGER NOT NULL REFERENCES run(id),
  listing INTEGER NOT NULL REFERENCES listing(id),
  kind INTEGER NOT NULL,
  price_before INTEGER,
  price_after INTEGER,
  before_seen INTEGER,
  PRIMARY KEY(run, listing, kind)) WITHOUT ROWID;
INSERT INTO change_v2
  SELECT run, listing, kind, price_before, price_after,
         CAST(strftime('%s', before_seen, 'utc') AS INTEGER)
  FROM change ORDER BY run, listing, kind;
DROP TABLE change;
DROP TABLE observation;
DROP TABLE listing;
ALTER TABLE listing_v2 RENAME TO listing;
ALTER TABLE observation_v2 RENAME TO observation;
ALTER TABLE change_v2 RENAME TO change;
)sql",
    // A listing as it was is no longer rewritten at each sighting: the listings seen on a page
    // are kept as one packed row, and a listing's row moves on only when its values change or
    // when the sightings of older runs are let go. What was gone in each watch's last run was
    // found from the listings' rows; it is noted now with the run's other changes.
    R"sql(
CREATE TABLE sighting(
  run INTEGER NOT NULL REFERENCES run(id),
  page INTEGER NOT NULL,
  entry INTEGER NOT NULL,
  seen INTEGER NOT NULL,
  ids BLOB NOT NULL,
  PRIMARY KEY(run, page)) WITHOUT ROWID;
CREATE INDEX listing_watch ON listing(watch);
INSERT INTO change(run, listing, kind, price_before, before_seen)
  SELECT r.id, l.id, 5,
    (SELECT CASE WHEN typeof(o.sale_price) = 'integer' THEN o.sale_price
                 WHEN typeof(o.price) = 'integer' THEN o.price END
     FROM observation o WHERE o.listing = l.id ORDER BY o.run DESC LIMIT 1),
    l.last_seen
  FROM run r
  JOIN run p ON p.id = (SELECT max(id) FROM run WHERE watch = r.watch AND id < r.id)
  JOIN listing l ON l.watch = r.watch AND l.last_run = p.id
  WHERE r.id = (SELECT max(id) FROM run WHERE watch = r.watch)
    AND EXISTS(SELECT 1 FROM run_entry WHERE run = p.id AND entry = l.entry AND complete = 1)
    AND EXISTS(SELECT 1 FROM run_entry WHERE run = r.id AND entry = l.entry AND complete = 1);
)sql",
    // A watch's listings as its last run left them, in one packed value, so that the next run
    // need not read them row by row. Kept only while it holds: a page recorded into the watch
    // takes it away, and a run's end makes it again when no other program wrote meanwhile.
    R"sql(
CREATE TABLE watch_state(
  watch INTEGER PRIMARY KEY REFERENCES watch(id),
  state BLOB NOT NULL);
)sql",
};
static_assert(std::size(kMigrations) == HistoryDatabase::kSchemaVersion);

}  // namespace

QString HistoryPathFor(const QString& settingsPath, const QString& configured) {
    const QDir beside = QFileInfo(settingsPath).absoluteDir();
    return configured.trimmed().isEmpty() ? beside.filePath(kHistoryFileName)
                                          : beside.filePath(configured.trimmed());
}

QString HistoryDatabase::damaged() const {
    return QStringLiteral("履歴データベースが壊れています。ファイルには手を加えていません。\n%1")
        .arg(Shown(m_path));
}

QString HistoryDatabase::failure() const {
    m_failed = true;
    return QStringLiteral("履歴データベースに書き込めませんでした。\n%1\n%2")
        .arg(Shown(m_path), m_db.error());
}

// quick_check reads every page as integrity_check does, but leaves out matching each index
// against its table, which is a third of integrity_check's time on a large file. The large
// tables have no index of their own (WITHOUT ROWID: their rows are their key); the small ones
// that have one (listings, watches, runs) are then checked in full.
bool HistoryDatabase::sound() {
    if (m_db.scalar("PRAGMA quick_check") != QLatin1String("ok")) {
        return false;
    }
    return m_db.scalar(
               "SELECT count(*) FROM (SELECT DISTINCT tbl_name AS name FROM sqlite_master "
               "WHERE type = 'index') t, pragma_integrity_check(t.name) c "
               "WHERE c.integrity_check <> 'ok'") == QLatin1String("0");
}

// The file is as it was left, whole and sound, by the last program that had it open: no log of
// writes beside it and the same bytes as then.
bool HistoryDatabase::knownSound() const {
    if (QFileInfo::exists(m_path + QStringLiteral("-wal"))) {
        return false;
    }
    QFile noted(m_path + kCheckedSuffix);
    if (!noted.open(QIODevice::ReadOnly)) {
        return false;
    }
    const std::optional<QByteArray> now = Fingerprint(m_path);
    return now && noted.readAll() == *now;
}

HistoryDatabase::~HistoryDatabase() {
    m_db.close();
    // The last program to close it has folded the log back into the file and removed it.
    if (!m_opened || m_failed || QFileInfo::exists(m_path + QStringLiteral("-wal"))) {
        return;
    }
    const std::optional<QByteArray> fingerprint = Fingerprint(m_path);
    QSaveFile noted(m_path + kCheckedSuffix);
    if (fingerprint && noted.open(QIODevice::WriteOnly)) {
        noted.write(*fingerprint);
        noted.commit();
    }
}

Result<std::unique_ptr<HistoryDatabase>> HistoryDatabase::open(const QString& path) {
    using Opened = Result<std::unique_ptr<HistoryDatabase>>;
    std::unique_ptr<HistoryDatabase> db(new HistoryDatabase(path));
    const bool existed = QFileInfo::exists(path);
    // A connection serves one thread at a time (a job hands its recorder over whole), so
    // SQLite's lock around every call of it would only be paid for.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
    if (!db->m_db.open(path, flags)) {
        return Opened::fail(QStringLiteral("履歴データベースを開けませんでした。\n%1\n%2")
                                .arg(Shown(path), db->m_db.error()));
    }
    sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
    // Nothing is written before the file proved sound: a damaged one stays as it was found.
    if (existed && !db->knownSound() && !db->sound()) {
        return Opened::fail(db->damaged());
    }
    const int version = db->m_db.scalar("PRAGMA user_version").value_or(QString()).toInt();
    if (version > kSchemaVersion) {
        return Opened::fail(
            QStringLiteral("履歴データベースはこのプログラムより新しい版で作られています。"
                           "新しい版で開いてください。\n%1")
                .arg(Shown(path)));
    }
    const int tables =
        db->m_db.scalar("SELECT count(*) FROM sqlite_master").value_or(QString()).toInt();
    if (version == 0 && tables > 0) {
        return Opened::fail(
            QStringLiteral("このファイルは履歴データベースではありません。\n%1").arg(Shown(path)));
    }
    // WAL: a reader never waits for a writer, and a crash at any moment leaves the last commit.
    // FULL: a committed page is on disk before the record of the job points past it.
    if (!db->m_db.exec("PRAGMA journal_mode=WAL") || !db->m_db.exec("PRAGMA synchronous=FULL")) {
        return Opened::fail(db->failure());
    }
    // Tables are rebuilt by a migration, so the keys are checked only once it is done.
    if (const Status migrated = db->migrate(); !migrated) {
        return Opened::fail(migrated.error());
    }
    if (!db->m_db.exec("PRAGMA foreign_keys=ON")) {
        return Opened::fail(db->failure());
    }
    db->m_opened = true;
    return Opened::ok(std::move(db));
}

// Brings an older file up to this version, all in one transaction; another program may have
// done it meanwhile, so the version is read again under the write lock.
Status HistoryDatabase::migrate() {
    if (m_db.scalar("PRAGMA user_version").value_or(QString()).toInt() == kSchemaVersion) {
        return okStatus();
    }
    if (!m_db.exec("BEGIN IMMEDIATE")) {
        return Status::fail(failure());
    }
    const int version = m_db.scalar("PRAGMA user_version").value_or(QString()).toInt();
    bool ok = version <= kSchemaVersion;
    for (int step = version; ok && step < kSchemaVersion; ++step) {
        ok = m_db.exec(kMigrations[step]);
    }
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
    if (!ok || !m_db.exec(setVersion.constData()) || !m_db.exec("COMMIT")) {
        const Status failed = Status::fail(failure());
        m_db.exec("ROLLBACK");
        return failed;
    }
    return okStatus();
}

}  // namespace kobarin
