#pragma once
// A thin owner of an SQLite connection and of its prepared statements, through SQLite's C API.
// Nothing throws: a failed call gives an SqlFailure (SQLite's extended result code, the errno it
// saw and its message), taken at the moment of failure so a later call cannot overwrite it.
// A Database and its Statements are used by one thread at a time; the journal's lock sees to it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace yejian::journal::sqlite {

struct SqlFailure {
    int code = 0;            // extended result code
    int system_error = 0;    // errno of the last failed system call, 0 when none
    std::string message;
    bool damaged_file() const;   // not a database, or a corrupt one
};

class Database {
public:
    // Opens (creating when missing) the file for reading and writing, with extended result
    // codes and the given busy time-out.
    static std::variant<Database, SqlFailure> open(const std::string& path, int busy_timeout_ms);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    ~Database();

    // True when SQLite could open the file for reading only (its permissions or the folder's).
    bool read_only() const;

    // Whether closing the last connection copies the -wal file into the database and deletes
    // the -wal and -shm files (SQLite's default). Off, closing leaves every file as it is.
    void checkpoint_on_close(bool on);

    // Runs statements that give no rows. The failure of the first that fails.
    std::optional<SqlFailure> execute(const char* sql);
    // One integer result of a statement such as "PRAGMA user_version".
    std::variant<std::int64_t, SqlFailure> integer_of(const char* sql);
    // The single-column text rows of a statement such as "PRAGMA quick_check", joined by '\n'.
    std::variant<std::string, SqlFailure> text_of(const char* sql);

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    SqlFailure failure(int code) const;
    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    // A failed preparation is kept and returned by the first step().
    Statement(Database& db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1. Texts are copied; any bytes, NUL included, go in as they
    // are and come back the same.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind_null(int index);

    // True while a row is ready; false at the end or on failure (then failed() says which).
    bool next_row();
    // Runs a statement that gives no rows; the failure, if any.
    std::optional<SqlFailure> run();
    // Ready to run again with new parameters.
    void reset();
    const std::optional<SqlFailure>& failed() const { return failure_; }

    // The number of the result column called `name` (its AS name, else the column's own), -1
    // when there is none; a value read at -1 is NULL. Rows are read by these numbers, so a
    // reordered SELECT cannot mix fields up; ask once per statement, not per row.
    int column(std::string_view name) const;
    // Columns are numbered from 0.
    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    std::optional<std::string> optional_text(int column) const;

private:
    void note(int code);
    Database& db_;
    sqlite3_stmt* statement_ = nullptr;
    std::optional<SqlFailure> failure_;
};

// Runs `work` (a callable taking no arguments and giving std::optional<SqlFailure>) in a write
// transaction begun at once (BEGIN IMMEDIATE), so the busy time-out covers taking the write
// lock and a transaction never fails half-way for another program's write. Committed when
// `work` succeeds, rolled back when anything fails; the first failure.
template <class Work>
std::optional<SqlFailure> in_write_transaction(Database& db, Work&& work)
{
    if (auto failure = db.execute("BEGIN IMMEDIATE"))
        return failure;
    std::optional<SqlFailure> failure = work();
    if (!failure)
        failure = db.execute("COMMIT");
    if (failure)
        db.execute("ROLLBACK");
    return failure;
}

} // namespace yejian::journal::sqlite
