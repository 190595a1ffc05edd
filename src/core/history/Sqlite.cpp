/*
 * Wraps the SQLite C interface in two owners: a connection that closes its handle and a prepared
 * statement that finalizes itself. A statement keeps one ok flag, which a failed prepare, bind or
 * step clears; every later bind and step then does nothing, so a caller can chain binds and check
 * ok() once after stepping.
 */
#include "history/Sqlite.h"

#include <sqlite3.h>

namespace kobarin {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    // On failure m_stmt stays null and m_ok false, which prepared() and reset() rely on.
    m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

// Bound as UTF-16 as it is: the library makes its own copy in the file's encoding, with no
// temporary UTF-8 copy of ours per value.
SqliteStatement& SqliteStatement::bind(int index, const QString& text) {
    // A null QString gives no data pointer; pointing at kEmpty binds it as empty text, not as SQL
    // NULL.
    static const char16_t kEmpty = 0;
    const void* data = text.isNull() ? &kEmpty : static_cast<const void*>(text.utf16());
    // The length is in bytes: two per UTF-16 unit.
    m_ok = m_ok && sqlite3_bind_text16(m_stmt, index, data, static_cast<int>(text.size() * 2),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 number) {
    m_ok = m_ok && sqlite3_bind_int64(m_stmt, index, number) == SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::optional<qint64> number) {
    return number ? bind(index, *number) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    m_ok = m_ok && sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, QByteArrayView bytes) {
    return bindBytes(index, bytes, true);
}

SqliteStatement& SqliteStatement::bindBlobInPlace(int index, QByteArrayView bytes) {
    return bindBytes(index, bytes, false);
}

SqliteStatement& SqliteStatement::bindBytes(int index, QByteArrayView bytes, bool copied) {
    m_ok = m_ok && sqlite3_bind_blob64(m_stmt, index, bytes.data(),
                                       static_cast<sqlite3_uint64>(bytes.size()),
                                       copied ? SQLITE_TRANSIENT : SQLITE_STATIC) == SQLITE_OK;
    return *this;
}

bool SqliteStatement::step() {
    if (!m_ok) {
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // Ending with SQLITE_DONE keeps the statement ok; any other code marks it failed until
    // reset().
    m_ok = rc == SQLITE_DONE;
    return false;
}

void SqliteStatement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    // A statement that never prepared stays failed after a reset.
    m_ok = m_stmt != nullptr;
}

QString SqliteStatement::text(int column) const {
    const QByteArrayView bytes = utf8(column);
    // A NULL column has no text pointer and comes back as a null QString, distinct from an empty
    // one.
    return bytes.data() ? QString::fromUtf8(bytes) : QString();
}

QByteArrayView SqliteStatement::utf8(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    return {reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, column)};
}

qint64 SqliteStatement::number(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool SqliteStatement::isInteger(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

QByteArrayView SqliteStatement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(m_stmt, column);
    return {static_cast<const char*>(bytes), sqlite3_column_bytes(m_stmt, column)};
}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::close() {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteConnection::open(const QString& path, int flags) {
    // Even on failure the library may leave a handle in m_db, so error() can read why and the
    // destructor frees it.
    return sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) == SQLITE_OK;
}

bool SqliteConnection::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<QString> SqliteConnection::scalar(const char* sql) {
    SqliteStatement query(m_db, sql);
    if (query.step()) {
        return query.text(0);
    }
    // No row at all gives an empty string, distinct from an error, which gives nothing.
    return query.ok() ? std::optional<QString>(QString()) : std::nullopt;
}

QString SqliteConnection::error() const {
    // The library leaves the handle null only when it could not allocate one.
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
}

}  // namespace kobarin
