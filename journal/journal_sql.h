#pragma once
// The statements the Journal's queries run, by name, so that the tests can ask SQLite how it
// runs each one (EXPLAIN QUERY PLAN) on the very text the Journal uses. Parameters are ?1, ?2...
// Result columns are read by their names (a column's own, or its AS name where it has a table
// prefix or is computed), so the order within a SELECT is free.
// Every query is answered through an index or a primary key: none reads a whole table, so a
// journal of a million rows answers as fast as a new one.

namespace yejian::journal::sql {

#define YEJIAN_JOURNAL_BATCH_COLUMNS \
    "id, account, started_ms, ended_ms, ending, owner_pid, owner_start_ticks"
#define YEJIAN_JOURNAL_ROW_COLUMNS                                                               \
    "batch_id, row_index, position, path, file_size, file_modified_ms, board_id, board_title,"  \
    " state, reason_code, reason, file_id, pin_id, started_ms, finished_ms, settled, content_sha256"

// A row that never ended: a failed row ended, and is retry's to take, not resume's.
#define YEJIAN_JOURNAL_UNFINISHED_ROW "state NOT IN ('done', 'failed') AND settled = 0"

// ?1 account: its batches without an end, oldest first (which are cut off is up to their owner).
inline constexpr const char* open_batches_of_account =
    "SELECT " YEJIAN_JOURNAL_BATCH_COLUMNS " FROM batches"
    " WHERE account = ?1 AND ended_ms IS NULL ORDER BY id";
// ?1 batch.
inline constexpr const char* unfinished_rows_of_batch =
    "SELECT " YEJIAN_JOURNAL_ROW_COLUMNS " FROM batch_rows"
    " WHERE batch_id = ?1 AND " YEJIAN_JOURNAL_UNFINISHED_ROW " ORDER BY row_index";
inline constexpr const char* settle_unfinished_of_batch =
    "UPDATE batch_rows SET settled = 1 WHERE batch_id = ?1 AND " YEJIAN_JOURNAL_UNFINISHED_ROW;
// ?1 batch, ?2 index.
inline constexpr const char* settle_row =
    "UPDATE batch_rows SET settled = 1 WHERE batch_id = ?1 AND row_index = ?2 AND settled = 0";
// ?1 batch (cut off: its owner is gone): stopped when none of its rows is left to finish, at the
// last moment its rows record (its start when they record none).
inline constexpr const char* stop_batch_with_nothing_left =
    "UPDATE batches SET ending = 'stopped', ended_ms = max(batches.started_ms, coalesce("
    "(SELECT max(coalesce(r.finished_ms, r.started_ms)) FROM batch_rows AS r"
    " WHERE r.batch_id = ?1), batches.started_ms))"
    " WHERE id = ?1 AND ended_ms IS NULL AND NOT EXISTS (SELECT 1 FROM batch_rows"
    " WHERE batch_id = ?1 AND " YEJIAN_JOURNAL_UNFINISHED_ROW ")";
// ?1 batch.
inline constexpr const char* rows_of_batch =
    "SELECT " YEJIAN_JOURNAL_ROW_COLUMNS " FROM batch_rows WHERE batch_id = ?1 ORDER BY row_index";
// ?1 account.
inline constexpr const char* latest_batch_of_account =
    "SELECT " YEJIAN_JOURNAL_BATCH_COLUMNS " FROM batches WHERE account = ?1 ORDER BY id DESC LIMIT 1";
inline constexpr const char* latest_batch =
    "SELECT " YEJIAN_JOURNAL_BATCH_COLUMNS " FROM batches WHERE id = (SELECT max(id) FROM batches)";
// ?1 batch.
inline constexpr const char* batch_by_id =
    "SELECT " YEJIAN_JOURNAL_BATCH_COLUMNS " FROM batches WHERE id = ?1";
// ?1 board, ?2 file size, ?3 account.
inline constexpr const char* pinned_files =
    "SELECT r.batch_id AS batch_id, r.row_index AS row_index, r.content_sha256 AS content_sha256,"
    " r.pin_id AS pin_id"
    " FROM batch_rows AS r JOIN batches AS b ON b.id = r.batch_id"
    " WHERE r.board_id = ?1 AND r.file_size = ?2 AND r.state = 'done'"
    " AND b.account = ?3 AND r.content_sha256 IS NOT NULL AND r.pin_id IS NOT NULL"
    " ORDER BY r.batch_id DESC, r.row_index DESC";
// ?1 board, ?2 file size, ?3 account: rows of any state whose content hash is known, newest first.
inline constexpr const char* rows_with_content =
    "SELECT " YEJIAN_JOURNAL_ROW_COLUMNS " FROM batch_rows"
    " WHERE board_id = ?1 AND file_size = ?2 AND content_sha256 IS NOT NULL"
    " AND batch_id IN (SELECT id FROM batches WHERE account = ?3)"
    " ORDER BY batch_id DESC, row_index DESC";
// ?1 board, ?2 account: the same rows of every file size, newest first.
inline constexpr const char* rows_with_content_on_board =
    "SELECT " YEJIAN_JOURNAL_ROW_COLUMNS " FROM batch_rows"
    " WHERE board_id = ?1 AND content_sha256 IS NOT NULL"
    " AND batch_id IN (SELECT id FROM batches WHERE account = ?2)"
    " ORDER BY batch_id DESC, row_index DESC";
// ?1 batch.
inline constexpr const char* state_counts_of_batch =
    "SELECT state, count(*) AS row_count FROM batch_rows WHERE batch_id = ?1 GROUP BY state";
// ?1 a moment: the ids of the batches that ended and started before it.
inline constexpr const char* ended_batches_started_before =
    "SELECT id FROM batches WHERE ended_ms IS NOT NULL AND started_ms < ?1 ORDER BY started_ms";
// ?1 batch: its rows that did not end done (only those can hold a batch back from forgetting).
inline constexpr const char* rows_not_done_of_batch =
    "SELECT " YEJIAN_JOURNAL_ROW_COLUMNS " FROM batch_rows WHERE batch_id = ?1 AND state != 'done'";
inline constexpr const char* row_count_of_batch =
    "SELECT count(*) FROM batch_rows WHERE batch_id = ?1";
// ?1 batch; its rows go with it (ON DELETE CASCADE).
inline constexpr const char* delete_batch = "DELETE FROM batches WHERE id = ?1";

// ?1 path: what the file was found to be when last read.
inline constexpr const char* content_check_of_path =
    "SELECT device, inode, file_size, modified_ns, changed_ns, image, content_sha256, checked_ns"
    " FROM content_checks WHERE path = ?1";
// ?1 path ... ?9 checked_ns: a file's check, replacing the one it had.
inline constexpr const char* record_content_check =
    "INSERT OR REPLACE INTO content_checks (path, device, inode, file_size, modified_ns, changed_ns,"
    " image, content_sha256, checked_ns) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

#undef YEJIAN_JOURNAL_UNFINISHED_ROW
#undef YEJIAN_JOURNAL_ROW_COLUMNS
#undef YEJIAN_JOURNAL_BATCH_COLUMNS

} // namespace yejian::journal::sql
