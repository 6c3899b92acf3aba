#pragma once
// The tables of the journal file and the steps that bring a file of any earlier version to the
// current one. The version lives in PRAGMA user_version: 0 is an empty file, 1 the first
// schema (batches and their rows), 2 adds what resuming a cut-off batch needs (the process that
// owns a batch, and rows settled by the user), 3 a state per request of a row and the content
// hash of what was uploaded, 4 the marks of the programs that have the file open and the time
// of its last whole-file check, 5 the content check of each file looked at (so an unchanged
// file is not read again). A step is never changed once released; a new
// version is a new step.

#include "journal/sqlite_database.h"

#include <cstdint>
#include <optional>

namespace yejian::journal {

inline constexpr std::int64_t current_schema_version = 5;

// Applies the steps after `from_version` up to the current version and records the new version.
// Runs inside the caller's write transaction, so a file is migrated whole or not at all.
std::optional<sqlite::SqlFailure> migrate_schema(sqlite::Database& db, std::int64_t from_version);

} // namespace yejian::journal
