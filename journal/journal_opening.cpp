#include "journal/journal_opening.h"

#include "journal/journal_file.h"
#include "journal/journal_schema.h"
#include "journal/process_identity.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <variant>

namespace yejian::journal {

namespace {

using sqlite::Database;
using sqlite::SqlFailure;
using sqlite::Statement;

// One attempt at opening the file: a database, a damaged file, or a problem that leaves the
// journal unusable.
struct Damaged {
    SqlFailure failure;
};
struct Opened {
    Database db;
    std::optional<FileIdentity> file;
    std::int64_t mark = 0;
};
using Attempt = std::variant<Opened, Damaged, Problem>;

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
std::optional<SqlFailure> use_wal(Database& db, int busy_ms)
{
    auto mode = db.text_of("PRAGMA journal_mode");
    if (auto* failure = std::get_if<SqlFailure>(&mode))
        return *failure;
    if (std::get<std::string>(mode) == "wal")
        return std::nullopt;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_ms);
    for (;;) {
        auto failure = db.execute("PRAGMA journal_mode = WAL");
        if (!failure || (failure->code & 0xFF) != SQLITE_BUSY ||
            std::chrono::steady_clock::now() >= deadline)
            return failure;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::atomic<std::size_t> checks_run{0};

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<FileIdentity> identity_of(const std::string& path)
{
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(facts.st_dev),
                        static_cast<unsigned long long>(facts.st_ino)};
}

bool alive(const ProcessIdentity& owner, const ProcessIdentity& self)
{
    return owner == self || process_running(owner);
}

// Whether the file needs the whole-file check before it is used, and the marks of programs that
// ended without closing it (removed once the check has passed).
struct CheckNeed {
    bool due = false;
    std::vector<std::int64_t> stale_marks;
};

std::variant<CheckNeed, SqlFailure> check_need(Database& db, std::int64_t version,
                                               const ProcessIdentity& self)
{
    CheckNeed need;
    // A file of a version before the marks has none and no record of a check.
    constexpr std::int64_t first_version_with_marks = 4;
    if (version < first_version_with_marks) {
        need.due = true;
        return need;
    }
    Statement marks(db, "SELECT id, owner_pid, owner_start_ticks FROM open_marks");
    const int id = marks.column("id");
    const int owner_pid = marks.column("owner_pid");
    const int owner_start_ticks = marks.column("owner_start_ticks");
    while (marks.next_row())
        if (!alive(ProcessIdentity{marks.integer(owner_pid), marks.integer(owner_start_ticks)}, self))
            need.stale_marks.push_back(marks.integer(id));
    if (marks.failed())
        return *marks.failed();
    auto checked = db.integer_of("SELECT coalesce(max(checked_ms), -1) FROM file_checks");
    if (auto* failure = std::get_if<SqlFailure>(&checked))
        return *failure;
    const std::int64_t last = std::get<std::int64_t>(checked);
    const std::int64_t now = now_ms();
    const bool too_old = last < 0 || now - last >= check_interval_ms;
    const bool from_the_future = last > now + 24LL * 60 * 60 * 1000;
    need.due = !need.stale_marks.empty() || too_old || from_the_future;
    return need;
}

// The schema brought up to date in one write transaction, looking at the version again inside
// it: another program may have migrated the file since it was first read. In the same
// transaction the marks found stale before a check that passed are removed, the check's time
// kept, and this opening's mark made; its id.
std::variant<std::int64_t, SqlFailure> bring_up_to_date(Database& db, const CheckNeed& need,
                                                        const ProcessIdentity& self)
{
    std::int64_t mark = 0;
    auto failure = sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
        auto version = db.integer_of("PRAGMA user_version");
        if (auto* failure = std::get_if<SqlFailure>(&version))
            return *failure;
        if (std::get<std::int64_t>(version) > current_schema_version)
            return SqlFailure{SQLITE_ERROR, 0, "a newer program has just changed the file's version"};
        if (auto failure = migrate_schema(db, std::get<std::int64_t>(version)))
            return failure;
        const std::int64_t now = now_ms();
        if (need.due) {
            Statement forget(db, "DELETE FROM open_marks WHERE id = ?1");
            for (std::int64_t id : need.stale_marks) {
                forget.reset();
                if (auto failure = forget.bind(1, id).run())
                    return failure;
            }
            Statement checked(db, "INSERT OR REPLACE INTO file_checks (id, checked_ms) VALUES (1, ?1)");
            if (auto failure = checked.bind(1, now).run())
                return failure;
        }
        Statement mark_open(db, "INSERT INTO open_marks (owner_pid, owner_start_ticks, opened_ms)"
                                " VALUES (?1, ?2, ?3)");
        if (auto failure = mark_open.bind(1, self.pid).bind(2, self.start_ticks).bind(3, now).run())
            return failure;
        mark = db.last_insert_rowid();
        return std::nullopt;
    });
    if (failure)
        return *failure;
    return mark;
}

Attempt attempt_open(const std::string& path, const ProcessIdentity& self, int busy_ms)
{
    if (auto cause = make_folders_for(path))
        return failure_problem(ProblemCode::cannot_open, *cause);
    if (auto cause = make_private_file(path))
        return failure_problem(ProblemCode::cannot_open, *cause);

    auto opened = Database::open(path, busy_ms);
    if (auto* failure = std::get_if<SqlFailure>(&opened))
        return failed(*failure, path);
    Database db = std::move(std::get<Database>(opened));
    const std::optional<FileIdentity> file = identity_of(path);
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

    auto need = check_need(db, std::get<std::int64_t>(version), self);
    if (auto* failure = std::get_if<SqlFailure>(&need))
        return failed(*failure, path);
    if (std::get<CheckNeed>(need).due) {
        ++checks_run;
        auto check = db.text_of("PRAGMA quick_check");
        if (auto* failure = std::get_if<SqlFailure>(&check))
            return failed(*failure, path);
        if (const std::string& verdict = std::get<std::string>(check); verdict != "ok")
            return Damaged{SqlFailure{SQLITE_CORRUPT, 0, "quick_check: " + verdict.substr(0, verdict.find('\n'))}};
    }

    // Read-only (the file's permissions or the folder's): nothing could be recorded.
    if (db.read_only())
        return failure_problem(ProblemCode::cannot_open,
                               Cause{"文件只读", path + ": opened for reading only"});

    // FULL makes each commit reach the disk before it returns.
    if (auto failure = use_wal(db, busy_ms))
        return failed(*failure, path);
    if (auto failure = db.execute("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;"))
        return failed(*failure, path);
    auto mark = bring_up_to_date(db, std::get<CheckNeed>(need), self);
    if (auto* failure = std::get_if<SqlFailure>(&mark))
        return failed(*failure, path);
    db.checkpoint_on_close(true);
    return Opened{std::move(db), file, std::get<std::int64_t>(mark)};
}

// Moves the damaged file aside and tells so; false (with the problem kept) when it cannot.
bool set_aside(const std::string& path, const SqlFailure& damage, std::vector<Problem>& problems)
{
    auto kept = set_aside_damaged(path, std::time(nullptr));
    if (auto* cause = std::get_if<Cause>(&kept)) {
        problems.push_back(failure_problem(ProblemCode::cannot_open, *cause));
        return false;
    }
    const std::string& kept_as = std::get<std::string>(kept);
    problems.push_back(damaged_file_problem(kept_as.substr(kept_as.rfind('/') + 1),
                                            path + ": " + damage.message + "; kept as " + kept_as));
    return true;
}

} // namespace

OpenedFile open_journal_file(const std::string& path, const ProcessIdentity& self, int busy_ms)
{
    OpenedFile result;
    if (path.empty()) {
        result.problems.push_back(failure_problem(
            ProblemCode::cannot_open, Cause{"找不到存放位置", "no path for the journal"}));
        return result;
    }
    // A damaged file is moved aside once; a second damaged one in its place is not chased.
    for (int round = 0; round < 2; ++round) {
        Attempt attempt = attempt_open(path, self, busy_ms);
        if (auto* opened = std::get_if<Opened>(&attempt)) {
            result.db = std::move(opened->db);
            result.file = opened->file;
            result.mark = opened->mark;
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
        if (!set_aside(path, damage, result.problems))
            return result;
    }
    return result;
}

void close_journal_file(Database& db, std::int64_t mark)
{
    Statement remove(db, "DELETE FROM open_marks WHERE id = ?1");
    remove.bind(1, mark).run();
}

OpenedFile replace_damaged_file(const std::string& path, Database db,
                                const std::optional<FileIdentity>& opened,
                                const SqlFailure& damage, const ProcessIdentity& self, int busy_ms)
{
    // Closed first, leaving the file as it is: no checkpoint copies a damaged -wal file in.
    db.checkpoint_on_close(false);
    { Database closing = std::move(db); }
    std::vector<Problem> problems;
    const std::optional<FileIdentity> now_there = identity_of(path);
    if (opened && now_there == opened && !set_aside(path, damage, problems)) {
        OpenedFile result;
        result.problems = std::move(problems);
        return result;
    }
    OpenedFile result = open_journal_file(path, self, busy_ms);
    problems.insert(problems.end(), std::make_move_iterator(result.problems.begin()),
                    std::make_move_iterator(result.problems.end()));
    result.problems = std::move(problems);
    return result;
}

std::size_t damage_checks_run()
{
    return checks_run.load();
}

} // namespace yejian::journal
