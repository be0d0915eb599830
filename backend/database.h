#pragma once

#include <QString>

#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace velmoran::backend {

class Database;

// One prepared SQLite statement. Values are bound by position (1-based) and read by column.
class Statement final {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;

    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const char *value) { return bind(index, QString::fromUtf8(value)); }
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, const std::optional<QString> &value);
    Statement &bind(int index, const std::optional<qint64> &value);
    Statement &bind(int index, std::nullopt_t);

    template <typename... Args> Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when there is none.
    [[nodiscard]] bool next();
    // Runs a statement that returns no rows.
    void run();

    [[nodiscard]] QString text(int column) const;
    [[nodiscard]] std::optional<QString> optionalText(int column) const;
    [[nodiscard]] qint64 integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] bool isNull(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// The single connection to the service's SQLite file. Every request holds the lock for the whole
// of its transaction, so requests are serialised against each other.
class Transaction;

class Database final {
public:
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    template <typename... Args> [[nodiscard]] Statement query(const char *sql, const Args &...args)
    {
        Statement statement(m_db, sql);
        statement.bindAll(args...);
        return statement;
    }

    template <typename... Args> void run(const char *sql, const Args &...args)
    {
        query(sql, args...).run();
    }

    // Runs `work` under the lock inside one transaction, committed when `work` returns and rolled
    // back when it throws.
    template <typename Work> auto transact(Work &&work);

    void exec(const char *sql);
    [[nodiscard]] qint64 changes() const;
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

private:
    void migrate();

    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};

// BEGIN IMMEDIATE on construction; rolled back unless commit() was called.
class Transaction final {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

template <typename Work> auto Database::transact(Work &&work)
{
    const auto guard = lock();
    Transaction transaction(*this);
    auto result = work();
    transaction.commit();
    return result;
}

} // namespace velmoran::backend
