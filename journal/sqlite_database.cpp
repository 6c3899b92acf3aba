/*
 * Owns an SQLite connection and its prepared statements through the C API, turning every failing
 * result code into an SqlFailure taken at once. A Database is moved, never copied, and closes its
 * handle with sqlite3_close_v2 when destroyed or replaced. A Statement prepares against a Database
 * and keeps only the first failing code it sees through note(). Its binds do nothing without a
 * prepared handle, and next_row refuses to step once a failure is kept. Callers chain binds, step
 * rows or run(), then read failed() to learn the first failure.
 */
#include "journal/sqlite_database.h"

#include <sqlite3.h>

#include <utility>

namespace yejian::journal::sqlite {

bool SqlFailure::damaged_file() const
{
    // Extended codes keep the primary code in the low byte, so SQLITE_CORRUPT_INDEX masks to
    // SQLITE_CORRUPT.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::variant<Database, SqlFailure> Database::open(const std::string& path, int busy_timeout_ms)
{
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     nullptr);
    // The handle is wrapped at once, so every return below, failures included, closes it.
    Database database(db);
    // sqlite3_open_v2 leaves the handle null only when it could not allocate one.
    if (db == nullptr)
        return SqlFailure{SQLITE_NOMEM, 0, "out of memory"};
    // Switched on before any statement runs, so later failures carry extended codes, which
    // damaged_file relies on.
    sqlite3_extended_result_codes(db, 1);
    if (code != SQLITE_OK)
        return database.failure(code);
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return database;
}

// The source is left null, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept
{
    // Without this guard, a self-move would close the handle it is about to keep.
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database()
{
    sqlite3_close_v2(db_);
}

bool Database::read_only() const
{
    return sqlite3_db_readonly(db_, "main") == 1;
}

void Database::checkpoint_on_close(bool on)
{
    // SQLite's option is a "no checkpoint" switch, so on maps to 0.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

SqlFailure Database::failure(int code) const
{
    // sqlite3_errmsg speaks of the last call on this connection, which is the one that failed.
    return SqlFailure{code, sqlite3_system_errno(db_), sqlite3_errmsg(db_)};
}

std::optional<SqlFailure> Database::execute(const char* sql)
{
    // sqlite3_exec runs each statement of the text in turn and stops at the first error, so a
    // schema step can hold several statements.
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return failure(code);
    return std::nullopt;
}

std::variant<std::int64_t, SqlFailure> Database::integer_of(const char* sql)
{
    Statement statement(*this, sql);
    // A statement that ends without a row and without a failure is reported as SQLITE_ERROR "no
    // result".
    if (!statement.next_row())
        return statement.failed().value_or(SqlFailure{SQLITE_ERROR, 0, "no result"});
    return statement.integer(0);
}

std::variant<std::string, SqlFailure> Database::text_of(const char* sql)
{
    Statement statement(*this, sql);
    std::string text;
    // Rows "a" and "b" give "a\nb"; no rows give an empty text.
    while (statement.next_row()) {
        if (!text.empty())
            text += '\n';
        text += statement.text(0);
    }
    if (statement.failed())
        return *statement.failed();
    return text;
}

std::int64_t Database::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Database::changes() const
{
    return sqlite3_changes64(db_);
}

Statement::Statement(Database& db, std::string_view sql) : db_(db)
{
    // The length is passed, so the view need not end in NUL.
    const int code = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                        &statement_, nullptr);
    note(code);
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

void Statement::note(int code)
{
    // SQLITE_ROW and SQLITE_DONE are normal step results; any other code is kept only if no
    // failure was kept before.
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE && !failure_)
        failure_ = db_.failure(code);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (statement_)
        note(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // A zero-length text still binds as text, not NULL: the data pointer must not be null.
    if (statement_)
        note(sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value)
{
    return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& text)
{
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index)
{
    if (statement_)
        note(sqlite3_bind_null(statement_, index));
    return *this;
}

bool Statement::next_row()
{
    // A statement that has failed is never stepped again; a missing handle with no failure kept
    // yet gets SQLITE_MISUSE.
    if (failure_ || statement_ == nullptr) {
        if (!failure_)
            failure_ = SqlFailure{SQLITE_MISUSE, 0, "no statement"};
        return false;
    }
    const int code = sqlite3_step(statement_);
    note(code);
    return code == SQLITE_ROW;
}

std::optional<SqlFailure> Statement::run()
{
    // Steps until done or failed; any rows are dropped.
    while (next_row()) {
    }
    return failure_;
}

void Statement::reset()
{
    // A statement that never prepared keeps that failure.
    if (statement_ == nullptr)
        return;
    sqlite3_reset(statement_);
    // Bindings are cleared too, so a parameter not bound again runs as NULL rather than with its
    // old value.
    sqlite3_clear_bindings(statement_);
    // The kept failure goes, or next_row would refuse to step the reused statement.
    failure_.reset();
}

int Statement::column(std::string_view name) const
{
    // A statement that never prepared has no columns: the count is 0 for a null handle.
    const int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i)
        if (const char* found = sqlite3_column_name(statement_, i); found && name == found)
            return i;
    return -1;
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const
{
    // Bytes first, then their count: asking for the count first could convert the value.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // A NULL value gives a null pointer, read here as an empty text.
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::int64_t> Statement::optional_integer(int column) const
{
    // NULL is tested first, so it does not come back as 0 or as an empty text.
    if (is_null(column))
        return std::nullopt;
    return integer(column);
}

std::optional<std::string> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

} // namespace yejian::journal::sqlite
