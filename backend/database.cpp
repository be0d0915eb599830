/*
 * Wraps SQLite in three RAII types. Statement owns one prepared statement, Database owns the
 * connection and creates the schema when it opens, and Transaction brackets work between BEGIN
 * IMMEDIATE and COMMIT or ROLLBACK. Every SQLite error becomes a std::runtime_error carrying
 * SQLite's message, so callers never check return codes. A Statement borrows the raw connection
 * handle, so it must be destroyed before its Database.
 */
#include "database.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace velmoran::backend {

namespace {

// Reads the connection's latest error text, so it must be called right after the failing call,
// before another call on the connection replaces that text.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Every table uses IF NOT EXISTS, so running this text at each start leaves existing tables and
// rows untouched, and a changed column is never applied to a table that already exists. The
// composite keys allow one code row per e-mail and purpose, and one use row per promo code and
// user. Deleting a user cascades to subscriptions, devices, sessions, share tokens and Telegram
// states; the other tables have no such link.
const char *const schema = R"sql(
CREATE TABLE IF NOT EXISTS plans (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    price REAL NOT NULL,
    duration_days INTEGER NOT NULL,
    devices_limit INTEGER NOT NULL,
    listed INTEGER NOT NULL,
    position INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS servers (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    country TEXT NOT NULL,
    country_code TEXT NOT NULL,
    city TEXT NOT NULL,
    ip TEXT NOT NULL,
    port INTEGER NOT NULL,
    protocol TEXT NOT NULL,
    ping_ms INTEGER,
    server_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    name TEXT,
    password_hash TEXT,
    vless_uuid TEXT NOT NULL,
    telegram_id TEXT UNIQUE,
    email_verified INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS subscriptions (
    user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    plan_id TEXT NOT NULL,
    end_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    device_id TEXT NOT NULL,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    UNIQUE (user_id, device_id)
);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    device_row TEXT,
    revoked TEXT,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS email_codes (
    email TEXT NOT NULL,
    purpose TEXT NOT NULL,
    user_id TEXT,
    salt TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    tries INTEGER NOT NULL DEFAULT 0,
    used INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (email, purpose)
);
CREATE TABLE IF NOT EXISTS share_tokens (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE TABLE IF NOT EXISTS qr_sessions (
    token_hash TEXT PRIMARY KEY,
    device_id TEXT NOT NULL,
    device_name TEXT NOT NULL,
    device_platform TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    user_id TEXT,
    device_row TEXT,
    delivered INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS promo_codes (
    code TEXT PRIMARY KEY,
    days INTEGER NOT NULL,
    plan_id TEXT,
    max_uses INTEGER
);
CREATE TABLE IF NOT EXISTS promo_uses (
    code TEXT NOT NULL,
    user_id TEXT NOT NULL,
    used_at INTEGER NOT NULL,
    PRIMARY KEY (code, user_id)
);
CREATE TABLE IF NOT EXISTS telegram_states (
    state_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS bot_subscriptions (
    telegram_id TEXT PRIMARY KEY,
    plan_id TEXT NOT NULL,
    end_at INTEGER NOT NULL
);
)sql";

} // namespace

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    // Passing -1 makes SQLite read the SQL up to its terminating zero. A failed prepare throws, so
    // every constructed Statement holds a prepared statement.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement::~Statement()
{
    // sqlite3_finalize accepts a null handle, which is what a moved-from Statement holds.
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt)
{
    // Taking the handle leaves the source with null, so only one destructor finalizes the
    // statement.
    other.m_stmt = nullptr;
}

Statement &Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because utf8 is destroyed when
    // this call returns.
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &value)
{
    // An empty optional binds SQL NULL through the nullopt overload.
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

Statement &Statement::bind(int index, const std::optional<qint64> &value)
{
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

Statement &Statement::bind(int index, std::nullopt_t)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result throws, including a constraint violation or a database still busy after the
    // timeout.
    fail(m_db, "step");
}

void Statement::run()
{
    // Steps until SQLITE_DONE and discards any rows.
    while (next()) {
    }
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives a null pointer and so an empty QString; use optionalText to tell NULL
    // apart from empty text. The byte count is read after the text pointer so that it measures the
    // converted text.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

qint64 Statement::integer(int column) const
{
    // A NULL column reads as 0.
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Database::Database(const QString &path)
{
    const QByteArray file = path.toUtf8();
    // FULLMUTEX makes SQLite serialise calls on the one connection across threads; the class's own
    // mutex additionally keeps whole transactions from interleaving.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // On failure SQLite may still return a handle that carries the error text. That text is
        // read before the handle is closed, and a null handle means allocation failed.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open database " + file.toStdString() + ": " + message);
    }
    // Waits up to 5000 milliseconds for a lock held elsewhere before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // WAL keeps the file consistent when the process is killed mid-transaction.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    migrate();
}

Database::~Database()
{
    sqlite3_close(m_db);
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("exec: ") + message);
    }
}

qint64 Database::changes() const
{
    // Counts the rows changed by the latest INSERT, UPDATE or DELETE on this connection, so it
    // must be read straight after the statement of interest.
    return sqlite3_changes(m_db);
}

void Database::migrate()
{
    // The whole schema is created in one transaction, so a failure leaves no half-made tables
    // behind.
    exec("BEGIN IMMEDIATE");
    try {
        exec(schema);
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            // Runs when the work throws or commit fails. A destructor must not throw, so a failing
            // ROLLBACK is swallowed here.
            m_db.exec("ROLLBACK");
        } catch (...) {
            // Nothing left to undo: SQLite rolled back already.
        }
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set only after COMMIT succeeds, so a failed commit still leads the destructor to roll back.
    m_done = true;
}

} // namespace velmoran::backend
