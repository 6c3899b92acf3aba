#pragma once
// Opening the journal file for the Journal: the folder and the file made when missing, the
// connection set up (WAL, synchronous=FULL, a busy time-out so programs can share the file,
// foreign keys), a damaged file moved aside for a new one, a file of a newer version left as it
// is, and the schema brought to the current version. What went wrong comes back as problems,
// in the order they happened; without a database the journal is unusable.

#include "journal/journal_problem.h"
#include "journal/sqlite_database.h"

#include <optional>
#include <string>
#include <vector>

namespace yejian::journal {

// How long a statement waits for another program's write to finish before it fails.
inline constexpr int busy_timeout_ms = 5000;

struct OpenedFile {
    std::optional<sqlite::Database> db;
    std::vector<Problem> problems;
};

OpenedFile open_journal_file(const std::string& path);

} // namespace yejian::journal
