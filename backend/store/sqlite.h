#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Thin RAII layer over the SQLite C API. Errors throw SqliteError.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// One connection, used by one thread at a time (the caller's lock), with its statements.
// A statement that is done goes back to the connection, reset and with its bindings cleared,
// and the next prepare() of the same SQL takes it again instead of compiling the SQL anew.
// Every statement must end before its connection; closing finalises the ones kept.
class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(const std::string& path, bool readOnly);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const std::string& sql);
    Statement prepare(std::string_view sql);
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return _db; }
    // Statements kept for reuse (at most kKeptStatements).
    std::size_t keptStatements() const { return _keptCount; }

    static constexpr std::size_t kKeptStatements = 64;

private:
    friend class Statement;
    void keep(sqlite3_stmt* stmt);

    struct SqlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    sqlite3* _db = nullptr;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, SqlHash, std::equal_to<>> _kept;
    std::size_t _keptCount = 0;
};

class Statement {
public:
    // A statement of its own, finalised when it ends.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bindNull(int index);
    Statement& bindBlob(int index, const void* data, size_t size);
    Statement& bind(int index, const std::optional<std::string>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Advances to the next row; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    int64_t integer(int col) const;
    const void* blob(int col) const;
    int64_t bytes(int col) const;
    bool isNull(int col) const;

private:
    friend class SqliteConnection;
    Statement(SqliteConnection& owner, sqlite3_stmt* stmt) : _db(owner._db), _stmt(stmt), _owner(&owner) {}

    sqlite3* _db = nullptr;
    sqlite3_stmt* _stmt = nullptr;
    SqliteConnection* _owner = nullptr; // takes the statement back when it ends
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() was reached.
class Transaction {
public:
    explicit Transaction(SqliteConnection& db);
    ~Transaction();
    void commit();

private:
    SqliteConnection& _db;
    bool _done = false;
};
