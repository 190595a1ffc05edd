#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kobarin {

// One prepared statement; parameters are numbered from 1, columns from 0.
class SqliteStatement final {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool prepared() const { return m_stmt != nullptr; }
    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bind(int index, qint64 number);
    SqliteStatement& bind(int index, std::optional<qint64> number);
    SqliteStatement& bindNull(int index);
    SqliteStatement& bindBlob(int index, QByteArrayView bytes);
    // Bound where it is, not copied: the bytes must stay as they are until the statement is
    // stepped (for a value of megabytes).
    SqliteStatement& bindBlobInPlace(int index, QByteArrayView bytes);
    // True while it yields a row; false at the end or on an error (see ok()).
    bool step();
    bool ok() const { return m_ok; }
    void reset();

    QString text(int column) const;
    // The text as stored (UTF-8), valid until the next step or reset: no conversion, no copy.
    QByteArrayView utf8(int column) const;
    qint64 number(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    // Valid until the next step or reset.
    QByteArrayView blob(int column) const;

private:
    SqliteStatement& bindBytes(int index, QByteArrayView bytes, bool copied);

    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = true;
};

// A connection that closes itself.
class SqliteConnection final {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // flags: SQLITE_OPEN_* ; false with error() when it cannot be opened.
    bool open(const QString& path, int flags);
    // Closes it now; a statement still open keeps it open until that statement is gone.
    void close();
    sqlite3* handle() const { return m_db; }
    bool exec(const char* sql);
    // The first column of the first row of a query, as text; empty on none.
    std::optional<QString> scalar(const char* sql);
    QString error() const;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace kobarin
