#include "journal/journal_schema.h"

#include <string>

namespace yejian::journal {

namespace {

// Version 1: batches and their rows. A batch's end and how it ended come together or not at
// all; a row is named by its batch and its index in the batch.
constexpr const char* version_1 = R"sql(
CREATE TABLE batches (
    id INTEGER PRIMARY KEY,
    account TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'stopped')),
    CHECK ((ended_ms IS NULL) = (ending IS NULL))
);
CREATE INDEX batches_by_account ON batches (account, id);
CREATE TABLE batch_rows (
    batch_id INTEGER NOT NULL REFERENCES batches (id) ON DELETE CASCADE,
    row_index INTEGER NOT NULL CHECK (row_index >= 0),
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    file_size INTEGER,
    file_modified_ms INTEGER,
    board_id INTEGER NOT NULL,
    board_title TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('waiting', 'sending', 'done', 'failed')),
    reason_code TEXT,
    reason TEXT,
    file_id INTEGER,
    pin_id TEXT,
    started_ms INTEGER,
    finished_ms INTEGER,
    PRIMARY KEY (batch_id, row_index)
) WITHOUT ROWID;
)sql";

// Version 2: the process that owns a batch (pid and its start time; none for batches written
// before), so a batch without an end can be told cut off; and rows the user has settled.
constexpr const char* version_2 = R"sql(
ALTER TABLE batches ADD COLUMN owner_pid INTEGER;
ALTER TABLE batches ADD COLUMN owner_start_ticks INTEGER;
ALTER TABLE batch_rows ADD COLUMN settled INTEGER NOT NULL DEFAULT 0 CHECK (settled IN (0, 1));
)sql";

// Version 3: a row's state follows each of its requests (uploaded, pinning, linking), so a
// cut-off row tells what may exist; the content hash of what its upload sent; indexes for
// what resume and the "already pinned" check ask. The state's CHECK changes, so the rows
// table is made anew and its rows copied.
constexpr const char* version_3 = R"sql(
CREATE TABLE batch_rows_v3 (
    batch_id INTEGER NOT NULL REFERENCES batches (id) ON DELETE CASCADE,
    row_index INTEGER NOT NULL CHECK (row_index >= 0),
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    file_size INTEGER,
    file_modified_ms INTEGER,
    board_id INTEGER NOT NULL,
    board_title TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('waiting', 'sending', 'uploaded', 'pinning', 'linking',
                                         'done', 'failed')),
    reason_code TEXT,
    reason TEXT,
    file_id INTEGER,
    pin_id TEXT,
    started_ms INTEGER,
    finished_ms INTEGER,
    settled INTEGER NOT NULL DEFAULT 0 CHECK (settled IN (0, 1)),
    content_sha256 TEXT,
    PRIMARY KEY (batch_id, row_index)
) WITHOUT ROWID;
INSERT INTO batch_rows_v3 (batch_id, row_index, position, path, file_size, file_modified_ms,
                           board_id, board_title, state, reason_code, reason, file_id, pin_id,
                           started_ms, finished_ms, settled)
    SELECT batch_id, row_index, position, path, file_size, file_modified_ms, board_id,
           board_title, state, reason_code, reason, file_id, pin_id, started_ms, finished_ms,
           settled
    FROM batch_rows;
DROP TABLE batch_rows;
ALTER TABLE batch_rows_v3 RENAME TO batch_rows;
CREATE INDEX batch_rows_by_board_and_size ON batch_rows (board_id, file_size);
CREATE INDEX batches_open_by_account ON batches (account, id) WHERE ended_ms IS NULL;
)sql";

// Version 4: what lets opening skip the whole-file damage check when nothing calls for it. A
// mark for each Journal that has the file open (its process, told apart from a later one with
// the same pid by its start time), removed when that Journal closes: a mark whose process is
// gone tells of an end that was not clean. When the file was last checked whole. And an index
// for forgetting the batches that ended before a day.
constexpr const char* version_4 = R"sql(
CREATE TABLE open_marks (
    id INTEGER PRIMARY KEY,
    owner_pid INTEGER NOT NULL,
    owner_start_ticks INTEGER NOT NULL,
    opened_ms INTEGER NOT NULL
);
CREATE TABLE file_checks (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    checked_ms INTEGER NOT NULL
);
CREATE INDEX batches_ended_by_start ON batches (started_ms) WHERE ended_ms IS NOT NULL;
)sql";

// Version 5: what a file was found to be when last read (an image or not, and its SHA-256 when
// one was computed), with the facts of its stat then, so a file whose stat has not moved since
// is not read again. Named by its path; `checked_ns` is when the check began, for telling a
// file changed in the same moment it was read (see content_check_trusted).
constexpr const char* version_5 = R"sql(
CREATE TABLE content_checks (
    path TEXT NOT NULL PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    file_size INTEGER NOT NULL,
    modified_ns INTEGER NOT NULL,
    changed_ns INTEGER NOT NULL,
    image INTEGER NOT NULL CHECK (image IN (0, 1)),
    content_sha256 TEXT,
    checked_ns INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// steps[n] brings version n to version n + 1.
constexpr const char* steps[] = {version_1, version_2, version_3, version_4, version_5};
static_assert(std::size(steps) == current_schema_version);

} // namespace

std::optional<sqlite::SqlFailure> migrate_schema(sqlite::Database& db, std::int64_t from_version)
{
    if (from_version >= current_schema_version)
        return std::nullopt;
    for (std::int64_t version = from_version < 0 ? 0 : from_version;
         version < current_schema_version; ++version) {
        if (auto failure = db.execute(steps[version]))
            return failure;
    }
    const std::string set_version =
        "PRAGMA user_version = " + std::to_string(current_schema_version);
    return db.execute(set_version.c_str());
}

} // namespace yejian::journal
