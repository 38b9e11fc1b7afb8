/*
 * Wraps SQLite connections, statements and transactions so that every failure throws SqliteError
 * carrying SQLite's message. prepare() hands out statements. When a statement ends, its destructor
 * gives the compiled statement back through keep(), which resets it and files it under its SQL
 * text, and the next prepare() of the same text takes it again. Transaction pairs BEGIN IMMEDIATE
 * with COMMIT, or with a rollback in its destructor.
 */
#include "store/sqlite.h"

#include <new>

namespace {

// Marked noreturn so that step() may end after this call without a return statement.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

SqliteConnection::SqliteConnection(const std::string& path, bool readOnly) {
    // NOMUTEX turns off SQLite's own locking of the connection, so the caller's mutex must keep it
    // to one thread. A read-only open never creates the file.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    // On failure SQLite may still have allocated a handle that holds the message, so the message
    // is read first and the handle closed after. A null handle means the allocation itself failed.
    if (sqlite3_open_v2(path.c_str(), &_db, flags, nullptr) != SQLITE_OK) {
        std::string msg = _db ? sqlite3_errmsg(_db) : "out of memory";
        sqlite3_close(_db);
        _db = nullptr;
        throw SqliteError("cannot open " + path + ": " + msg);
    }
    // Waits up to 10 seconds for another connection's lock before a call fails with a busy error.
    sqlite3_busy_timeout(_db, 10000);
}

SqliteConnection::~SqliteConnection() {
    // Kept statements are finalised before the database is closed.
    for (auto& [sql, stmts] : _kept)
        for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
    if (_db) sqlite3_close_v2(_db);
}

void SqliteConnection::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        // Only the first 80 characters of the SQL go into the message.
        throw SqliteError(msg + " in: " + sql.substr(0, 80));
    }
}

Statement SqliteConnection::prepare(std::string_view sql) {
    // The transparent hash and equal_to<> let the string_view find its entry without building a
    // string. A text whose vector has been emptied stays in the map and compiles anew.
    if (auto it = _kept.find(sql); it != _kept.end() && !it->second.empty()) {
        sqlite3_stmt* stmt = it->second.back();
        it->second.pop_back();
        --_keptCount;
        return Statement(*this, stmt);
    }
    // Compiled fresh when nothing is kept for this text. The statement belongs to the connection
    // only if the check below passes.
    Statement fresh(_db, sql);
    // Kept by its text: only when SQLite holds the whole text given (not so with a second
    // statement or trailing blanks after a semicolon, which would never be asked for again).
    const char* text = sqlite3_sql(fresh._stmt);
    if (text && std::string_view(text) == sql) fresh._owner = this;
    return fresh;
}

void SqliteConnection::keep(sqlite3_stmt* stmt) {
    // Reset, so it holds no read transaction open and no row, and unbound, so no value of
    // this use can leak into the next.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The cap counts kept statements across all texts. Past the cap, or when allocating the map
    // entry throws bad_alloc, the statement is finalised instead.
    if (_keptCount < kKeptStatements) {
        try {
            const std::string_view sql = sqlite3_sql(stmt);
            auto it = _kept.find(sql);
            if (it == _kept.end()) it = _kept.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
            it->second.push_back(stmt);
            ++_keptCount;
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    sqlite3_finalize(stmt);
}
int64_t SqliteConnection::lastInsertId() const { return sqlite3_last_insert_rowid(_db); }
int SqliteConnection::changes() const { return sqlite3_changes(_db); }

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    // The length is passed, so the view needs no terminating NUL.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement::~Statement() {
    if (!_stmt) return;
    if (_owner) {
        _owner->keep(_stmt);
    } else {
        sqlite3_finalize(_stmt);
    }
}

Statement::Statement(Statement&& other) noexcept : _db(other._db), _stmt(other._stmt), _owner(other._owner) {
    // The moved-from statement is left null, so its destructor neither keeps nor finalises the
    // shared handle.
    other._stmt = nullptr;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may end as soon as bind
    // returns.
    if (sqlite3_bind_text(_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(_db, "bind");
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, size_t size) {
    if (sqlite3_bind_blob64(_stmt, index, data, size, SQLITE_TRANSIENT) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK) fail(_db, "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(_db, "step");
}

void Statement::run() {
    // Any rows are stepped past and discarded. An error still throws from step().
    while (step()) {
    }
}

std::string Statement::text(int col) const {
    // column_bytes is read after column_text so it gives the length of the UTF-8 text, and
    // embedded NUL bytes are kept. NULL yields an empty string; optText tells the two apart.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(_stmt, col))) : std::string();
}

std::optional<std::string> Statement::optText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
}

int64_t Statement::integer(int col) const { return sqlite3_column_int64(_stmt, col); }
const void* Statement::blob(int col) const { return sqlite3_column_blob(_stmt, col); }
int64_t Statement::bytes(int col) const { return sqlite3_column_bytes(_stmt, col); }
bool Statement::isNull(int col) const { return sqlite3_column_type(_stmt, col) == SQLITE_NULL; }

// IMMEDIATE takes the write lock at BEGIN, so a busy database fails here, after the busy timeout,
// rather than partway through the work.
Transaction::Transaction(SqliteConnection& db) : _db(db) { _db.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!_done) {
        try {
            _db.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    // _done is set only once COMMIT returns. A failed COMMIT therefore throws, and the destructor
    // still rolls back, ignoring any error from that.
    _db.exec("COMMIT");
    _done = true;
}
