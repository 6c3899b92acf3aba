#pragma once
// Opening the journal file for the Journal: the folder and the file made when missing, the
// connection set up (WAL, synchronous=FULL, a busy time-out so programs can share the file,
// foreign keys), a damaged file moved aside for a new one, a file of a newer version left as it
// is, and the schema brought to the current version. What went wrong comes back as problems,
// in the order they happened; without a database the journal is unusable.
//
// Opening takes the same short time whatever the file's size. The whole-file damage check
// (SQLite's quick check, which reads every page) runs only when there is a reason: a program
// that had the file open ended without closing it (its open mark is still there and its process
// is gone), the file has never been checked by this version, or its last check is a week old
// (or in the future: a clock set back). Damage found later by any statement is handled by
// replace_damaged_file.

#include "journal/busy_timeout.h"
#include "journal/journal_problem.h"
#include "journal/journal_records.h"
#include "journal/sqlite_database.h"

#include <cstddef>
#include <cstdint>

#include <optional>
#include <string>
#include <vector>

namespace yejian::journal {

// How long the file may go without a whole-file check.
inline constexpr std::int64_t check_interval_ms = 7LL * 24 * 60 * 60 * 1000;

// Which file a connection has open, so that a damaged file is moved aside only while it is
// still the one at the path (another program may have moved it and begun a new one already).
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct OpenedFile {
    std::optional<sqlite::Database> db;
    std::vector<Problem> problems;
    std::optional<FileIdentity> file;
    // This opening's mark in the file, to be removed by close_journal_file.
    std::optional<std::int64_t> mark;
};

// `self` is the process the open mark names: current_process(), or when /proc cannot tell,
// a pid with start time -1 that no other program takes for a running process. `busy_ms` is how
// long each statement waits for another program's write (tests set it short).
OpenedFile open_journal_file(const std::string& path, const ProcessIdentity& self,
                             int busy_ms = busy_timeout_ms);

// A clean end: the opening's mark removed, so the next opening needs no check. A failure is
// left alone: the mark stays and the next opening checks the file, which does no harm.
void close_journal_file(sqlite::Database& db, std::int64_t mark);

// A statement found the open file damaged: the connection is closed leaving the file as it is,
// the file moved aside with its -wal and -shm files when it is still the one `opened` (told as
// damaged_file_set_aside), and a new journal opened in its place.
OpenedFile replace_damaged_file(const std::string& path, sqlite::Database db,
                                const std::optional<FileIdentity>& opened,
                                const sqlite::SqlFailure& damage, const ProcessIdentity& self,
                                int busy_ms = busy_timeout_ms);

// How many whole-file checks this process has run: lets tests tell when opening checked.
std::size_t damage_checks_run();

} // namespace yejian::journal
