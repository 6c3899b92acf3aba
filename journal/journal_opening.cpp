#include "journal/journal_opening.h"

#include "journal/journal_file.h"
#include "journal/journal_schema.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <variant>

namespace yejian::journal {

namespace {

using sqlite::Database;
using sqlite::SqlFailure;

// One attempt at opening the file: a database, a damaged file, or a problem that leaves the
// journal unusable.
struct Damaged {
    SqlFailure failure;
};
using Attempt = std::variant<Database, Damaged, Problem>;

Problem open_problem(const SqlFailure& failure, const std::string& path)
{
    return failure_problem(
        ProblemCode::cannot_open,
        sqlite_cause(failure.code, failure.system_error, failure.message, path));
}

// A failure while opening: damage is told apart so the file can be moved aside.
Attempt failed(const SqlFailure& failure, const std::string& path)
{
    if (failure.damaged_file())
        return Damaged{failure};
    return open_problem(failure, path);
}

// WAL lets a reader and a writer (a second program) go on side by side. Switching to it needs
// the file to itself, and SQLite does not wait for that through the busy time-out: another
// program's write transaction fails the switch at once. So it is tried again for as long as
// the busy time-out would have waited.
std::optional<SqlFailure> use_wal(Database& db)
{
    auto mode = db.text_of("PRAGMA journal_mode");
    if (auto* failure = std::get_if<SqlFailure>(&mode))
        return *failure;
    if (std::get<std::string>(mode) == "wal")
        return std::nullopt;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    for (;;) {
        auto failure = db.execute("PRAGMA journal_mode = WAL");
        if (!failure || (failure->code & 0xFF) != SQLITE_BUSY ||
            std::chrono::steady_clock::now() >= deadline)
            return failure;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The schema brought up to date in one write transaction, looking at the version again inside
// it: another program may have migrated the file since it was first read.
std::optional<SqlFailure> bring_up_to_date(Database& db)
{
    return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
        auto version = db.integer_of("PRAGMA user_version");
        if (auto* failure = std::get_if<SqlFailure>(&version))
            return *failure;
        if (std::get<std::int64_t>(version) > current_schema_version)
            return SqlFailure{SQLITE_ERROR, 0, "a newer program has just changed the file's version"};
        return migrate_schema(db, std::get<std::int64_t>(version));
    });
}

Attempt attempt_open(const std::string& path)
{
    if (auto cause = make_folders_for(path))
        return failure_problem(ProblemCode::cannot_open, *cause);
    if (auto cause = make_private_file(path))
        return failure_problem(ProblemCode::cannot_open, *cause);

    auto opened = Database::open(path, busy_timeout_ms);
    if (auto* failure = std::get_if<SqlFailure>(&opened))
        return failed(*failure, path);
    Database db = std::move(std::get<Database>(opened));
    // Until the file is known to be ours and sound, closing must not change it: a damaged
    // file is kept with its -wal and -shm files as they were, a newer one is left alone.
    db.checkpoint_on_close(false);

    // The version is read before anything is written: a newer file is left exactly as it is.
    auto version = db.integer_of("PRAGMA user_version");
    if (auto* failure = std::get_if<SqlFailure>(&version))
        return failed(*failure, path);
    if (std::get<std::int64_t>(version) > current_schema_version)
        return newer_version_problem(static_cast<long>(std::get<std::int64_t>(version)),
                                     path + ": user_version " +
                                         std::to_string(std::get<std::int64_t>(version)));

    auto check = db.text_of("PRAGMA quick_check");
    if (auto* failure = std::get_if<SqlFailure>(&check))
        return failed(*failure, path);
    if (const std::string& verdict = std::get<std::string>(check); verdict != "ok")
        return Damaged{SqlFailure{SQLITE_CORRUPT, 0, "quick_check: " + verdict.substr(0, verdict.find('\n'))}};

    // Read-only (the file's permissions or the folder's): nothing could be recorded.
    if (db.read_only())
        return failure_problem(ProblemCode::cannot_open,
                               Cause{"文件只读", path + ": opened for reading only"});

    // FULL makes each commit reach the disk before it returns.
    if (auto failure = use_wal(db))
        return failed(*failure, path);
    if (auto failure = db.execute("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;"))
        return failed(*failure, path);
    if (auto failure = bring_up_to_date(db))
        return failed(*failure, path);
    db.checkpoint_on_close(true);
    return db;
}

} // namespace

OpenedFile open_journal_file(const std::string& path)
{
    OpenedFile result;
    if (path.empty()) {
        result.problems.push_back(failure_problem(
            ProblemCode::cannot_open, Cause{"找不到存放位置", "no path for the journal"}));
        return result;
    }
    // A damaged file is moved aside once; a second damaged one in its place is not chased.
    for (int round = 0; round < 2; ++round) {
        Attempt attempt = attempt_open(path);
        if (auto* db = std::get_if<Database>(&attempt)) {
            result.db = std::move(*db);
            return result;
        }
        if (auto* problem = std::get_if<Problem>(&attempt)) {
            result.problems.push_back(std::move(*problem));
            return result;
        }
        const SqlFailure& damage = std::get<Damaged>(attempt).failure;
        if (round == 1) {
            result.problems.push_back(open_problem(damage, path));
            return result;
        }
        auto kept = set_aside_damaged(path, std::time(nullptr));
        if (auto* cause = std::get_if<Cause>(&kept)) {
            result.problems.push_back(failure_problem(ProblemCode::cannot_open, *cause));
            return result;
        }
        const std::string& kept_as = std::get<std::string>(kept);
        result.problems.push_back(damaged_file_problem(
            kept_as.substr(kept_as.rfind('/') + 1),
            path + ": " + damage.message + "; kept as " + kept_as));
    }
    return result;
}

} // namespace yejian::journal
