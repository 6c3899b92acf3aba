// The Journal's queries, the settling of cut-off rows, and forgetting old batches.

#include "journal/journal.h"

#include "journal/journal_sql.h"
#include "journal/journal_state.h"

#include <string>
#include <variant>

namespace yejian::journal {

namespace {

using sqlite::Database;
using sqlite::SqlFailure;
using sqlite::Statement;


// The file is read as the program wrote it, but a text the program would not write (another
// tool's edit) must still give a value: an unknown state counts as failed, so the row is
// neither lost nor taken as done.
RowState state_of(std::string_view text)
{
    // Every state but failed is tried against the text, so both a stored "failed" and an unknown
    // text fall through to the last line; "linking", for example, matches the fifth name tried.
    for (RowState state : {RowState::waiting, RowState::sending, RowState::uploaded, RowState::pinning,
                           RowState::linking, RowState::done})
        if (text == state_name(state))
            return state;
    return RowState::failed;
}

// Where each of a batch's fields is in a statement's rows, looked up once per statement by name.
struct BatchColumns {
    // Each index is looked up by column name in the statement's result, so the SQL may order its
    // columns as it likes.
    explicit BatchColumns(const Statement& s)
        : id(s.column("id")), account(s.column("account")), started(s.column("started_ms")),
          ended(s.column("ended_ms")), ending(s.column("ending")), owner_pid(s.column("owner_pid")),
          owner_start_ticks(s.column("owner_start_ticks"))
    {
    }
    int id, account, started, ended, ending, owner_pid, owner_start_ticks;
};

// The status is worked out here rather than stored: an ended batch is finished or stopped; an open
// one is running only if its owner is recorded and is this process or still alive, and cut off
// otherwise. An open batch whose owner pid no longer runs, or that has no owner at all, comes out
// cut off.
BatchRecord batch_from(const Statement& row, const BatchColumns& at,
                       const std::optional<ProcessIdentity>& self)
{
    BatchRecord batch;
    batch.id = row.integer(at.id);
    batch.account = row.text(at.account);
    batch.started = row.integer(at.started);
    batch.ended = row.optional_integer(at.ended);
    // The ending text is read only for a batch with an end; any text but "stopped" counts as
    // finished.
    if (batch.ended)
        batch.ending = row.text(at.ending) == ending_name(BatchEnding::stopped) ? BatchEnding::stopped
                                                                              : BatchEnding::finished;
    // An owner is set only when both columns hold values; one null column leaves the batch
    // ownerless, which later makes an open batch cut off.
    if (!row.is_null(at.owner_pid) && !row.is_null(at.owner_start_ticks))
        batch.owner = ProcessIdentity{row.integer(at.owner_pid), row.integer(at.owner_start_ticks)};

    // `batch.owner == self` compares two optionals, so when `self` is empty only the process check
    // can make the batch running.
    if (batch.ending)
        batch.status = *batch.ending == BatchEnding::finished ? BatchStatus::finished
                                                               : BatchStatus::stopped;
    else if (batch.owner && (batch.owner == self || process_running(*batch.owner)))
        batch.status = BatchStatus::running;
    else
        batch.status = BatchStatus::cut_off;
    return batch;
}

// Where each of a row's fields is in a statement's rows, looked up once per statement by name.
struct RowColumns {
    explicit RowColumns(const Statement& s)
        : batch_id(s.column("batch_id")), row_index(s.column("row_index")),
          position(s.column("position")), path(s.column("path")), file_size(s.column("file_size")),
          file_modified(s.column("file_modified_ms")), board_id(s.column("board_id")),
          board_title(s.column("board_title")), state(s.column("state")),
          reason_code(s.column("reason_code")), reason(s.column("reason")),
          file_id(s.column("file_id")), pin_id(s.column("pin_id")), started(s.column("started_ms")),
          finished(s.column("finished_ms")), settled(s.column("settled")),
          content_sha256(s.column("content_sha256"))
    {
    }
    int batch_id, row_index, position, path, file_size, file_modified, board_id, board_title, state,
        reason_code, reason, file_id, pin_id, started, finished, settled, content_sha256;
};

RowRecord row_from(const Statement& row, const RowColumns& at)
{
    RowRecord record;
    record.key = RowKey{row.integer(at.batch_id), row.integer(at.row_index)};
    record.position = row.integer(at.position);
    record.path = row.text(at.path);
    record.file_size = row.optional_integer(at.file_size);
    record.file_modified = row.optional_integer(at.file_modified);
    record.board_id = row.integer(at.board_id);
    record.board_title = row.text(at.board_title);
    record.state = state_of(row.text(at.state));
    record.reason_code = row.optional_text(at.reason_code);
    record.reason = row.optional_text(at.reason);
    record.file_id = row.optional_integer(at.file_id);
    record.pin_id = row.optional_text(at.pin_id);
    record.started = row.optional_integer(at.started);
    record.finished = row.optional_integer(at.finished);
    // Any nonzero integer counts as settled.
    record.settled = row.integer(at.settled) != 0;
    record.content_sha256 = row.optional_text(at.content_sha256);
    return record;
}

// Every batch a statement gives.
std::vector<BatchRecord> batches_of(Statement& statement, std::optional<SqlFailure>& failure,
                                    const std::optional<ProcessIdentity>& self)
{
    // Every row the statement gives is read before the failure is looked at, so a failure part way
    // leaves the batches read before it in the result.
    std::vector<BatchRecord> batches;
    const BatchColumns at(statement);
    while (statement.next_row())
        batches.push_back(batch_from(statement, at, self));
    // This replaces whatever `failure` held, so callers test it after each call rather than at the
    // end.
    failure = statement.failed();
    return batches;
}

// The first batch `query` gives, with `parameter` (none, a number or a text) as ?1.
using Parameter = std::variant<std::monostate, std::int64_t, std::string_view>;

// A monostate binds nothing, so a query without ?1 can use the same path. Every row the query
// gives becomes a record and only the first is kept, so the query's own order decides which batch
// comes back.
std::optional<BatchRecord> first_batch_of(Database& db, const char* query,
                                          const Parameter& parameter,
                                          std::optional<SqlFailure>& failure,
                                          const std::optional<ProcessIdentity>& self)
{
    Statement statement(db, query);
    if (const auto* number = std::get_if<std::int64_t>(&parameter))
        statement.bind(1, *number);
    else if (const auto* text = std::get_if<std::string_view>(&parameter))
        statement.bind(1, *text);
    std::vector<BatchRecord> batches = batches_of(statement, failure, self);
    if (batches.empty())
        return std::nullopt;
    return std::move(batches.front());
}

// Rows are appended to the caller's list, so rows of several batches can be gathered into one
// result.
void append_rows(Statement& statement, std::optional<SqlFailure>& failure,
                 std::vector<RowRecord>& rows)
{
    const RowColumns at(statement);
    while (statement.next_row())
        rows.push_back(row_from(statement, at));
    failure = statement.failed();
}

// The ids of this account's cut-off batches, oldest first.
std::vector<BatchId> cut_off_batches(Database& db, std::string_view account,
                                     std::optional<SqlFailure>& failure,
                                     const std::optional<ProcessIdentity>& self)
{
    // Whether an open batch is cut off depends on a live process check, which SQL cannot make, so
    // all open batches of the account are read and filtered here.
    Statement statement(db, sql::open_batches_of_account);
    statement.bind(1, account);
    std::vector<BatchId> ids;
    for (const BatchRecord& batch : batches_of(statement, failure, self))
        if (batch.status == BatchStatus::cut_off)
            ids.push_back(batch.id);
    return ids;
}

// Cut-off batches with nothing left to finish get their end, so they are never looked at again.
// Run inside the caller's write transaction; the condition is looked at again there.
std::optional<SqlFailure> stop_batches_with_nothing_left(Database& db, const std::vector<BatchId>& ids)
{
    // One prepared statement is reset and bound again for each id; the first failure returns at
    // once and leaves the remaining ids untried.
    Statement stop(db, sql::stop_batch_with_nothing_left);
    for (BatchId id : ids) {
        stop.reset();
        if (auto failure = stop.bind(1, id).run())
            return failure;
    }
    return std::nullopt;
}

} // namespace

// A read first gathers the unfinished rows of each cut-off batch and notes the batches that gave
// none; a separate write then gives those batches their end. With cut-off batches 7 (three
// unfinished rows) and 9 (none), the result holds three rows and only batch 9 is stopped.
std::vector<RowRecord> Journal::unfinished_rows(std::string_view account) const
{
    // Without state there is no journal to read, so nothing is unfinished.
    if (!state_)
        return {};
    std::vector<BatchId> done_with;
    std::vector<RowRecord> result = state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            const auto ids = cut_off_batches(db, account, failure, state_->self);
            Statement statement(db, sql::unfinished_rows_of_batch);
            // The loop also stops on a failure left by cut_off_batches, so no batch is read after
            // the first failure.
            for (std::size_t i = 0; i < ids.size() && !failure; ++i) {
                statement.reset();
                statement.bind(1, ids[i]);
                const std::size_t before = rows.size();
                append_rows(statement, failure, rows);
                // An unchanged size means this batch added no unfinished row.
                if (rows.size() == before)
                    done_with.push_back(ids[i]);
            }
            return rows;
        });
    // The write's outcome is not checked: if it fails, the batches stay cut off and are found
    // again on the next call, while the rows read are returned anyway.
    if (!done_with.empty())
        state_->write([&](Database& db) {
            return sqlite::in_write_transaction(db, [&] { return stop_batches_with_nothing_left(db, done_with); });
        });
    return result;
}

// The statement is bound with the board as ?1, the size as ?2 and the account as ?3, and its
// column indices are looked up once before the rows are stepped through.
std::vector<PinnedFile> Journal::pinned_files(std::string_view account, std::int64_t board_id,
                                              std::int64_t file_size) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<PinnedFile>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<PinnedFile> files;
            Statement statement(db, sql::pinned_files);
            statement.bind(1, board_id).bind(2, file_size).bind(3, account);
            const int batch_id = statement.column("batch_id");
            const int row_index = statement.column("row_index");
            const int content_sha256 = statement.column("content_sha256");
            const int pin_id = statement.column("pin_id");
            while (statement.next_row())
                files.push_back({RowKey{statement.integer(batch_id), statement.integer(row_index)},
                                 statement.text(content_sha256), statement.text(pin_id)});
            failure = statement.failed();
            return files;
        });
}

// Binds the same three parameters in the same order as pinned_files, but gives whole rows.
std::vector<RowRecord> Journal::rows_with_content(std::string_view account, std::int64_t board_id,
                                                  std::int64_t file_size) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            Statement statement(db, sql::rows_with_content);
            statement.bind(1, board_id).bind(2, file_size).bind(3, account);
            append_rows(statement, failure, rows);
            return rows;
        });
}

// The board-wide form: no file size, so the account moves to ?2.
std::vector<RowRecord> Journal::rows_with_content(std::string_view account, std::int64_t board_id) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            Statement statement(db, sql::rows_with_content_on_board);
            statement.bind(1, board_id).bind(2, account);
            append_rows(statement, failure, rows);
            return rows;
        });
}

// The result always has one entry per path, in the same order; a path with no saved check, and
// every path when there is no journal, gets an empty entry.
std::vector<std::optional<ContentCheck>> Journal::content_checks(const std::vector<std::string>& paths) const
{
    if (!state_)
        return std::vector<std::optional<ContentCheck>>(paths.size());
    std::vector<std::optional<ContentCheck>> checks = state_->read<std::vector<std::optional<ContentCheck>>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<std::optional<ContentCheck>> found(paths.size());
            // One read transaction for all: each look-up on its own would take and give back
            // the file's read lock.
            if ((failure = db.execute("BEGIN")))
                return found;
            // The statement is prepared once and reset for each path, all inside the one
            // transaction begun above.
            Statement statement(db, sql::content_check_of_path);
            const int device = statement.column("device");
            const int inode = statement.column("inode");
            const int file_size = statement.column("file_size");
            const int modified_ns = statement.column("modified_ns");
            const int changed_ns = statement.column("changed_ns");
            const int image = statement.column("image");
            const int content_sha256 = statement.column("content_sha256");
            const int checked_ns = statement.column("checked_ns");
            for (std::size_t i = 0; i < paths.size() && !failure; ++i) {
                statement.reset();
                statement.bind(1, std::string_view(paths[i]));
                // Only the first matching row is used; a path with none keeps its empty entry.
                if (statement.next_row())
                    found[i] = ContentCheck{
                        paths[i],
                        FileStamp{statement.integer(device), statement.integer(inode),
                                  statement.integer(file_size), statement.integer(modified_ns),
                                  statement.integer(changed_ns)},
                        statement.integer(image) != 0, statement.optional_text(content_sha256),
                        statement.integer(checked_ns)};
                failure = statement.failed();
            }
            // Reset before COMMIT, so no statement of this transaction is still part way through
            // its rows when the transaction ends.
            statement.reset();
            // A COMMIT failure is reported only when nothing failed before it; after any failure
            // ROLLBACK ends the transaction, and its own result is not checked.
            if (auto ended = db.execute("COMMIT"); ended && !failure)
                failure = ended;
            if (failure)
                db.execute("ROLLBACK");
            return found;
        });
    // A journal that failed gives nothing: every file is read as if never seen.
    checks.resize(paths.size());
    return checks;
}

// An empty list returns true without a write. All checks go in one write transaction, and the
// first failed insert ends it with that failure.
bool Journal::record_content_checks(const std::vector<ContentCheck>& checks)
{
    if (!state_)
        return false;
    if (checks.empty())
        return true;
    return state_->write([&](Database& db) {
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            Statement insert(db, sql::record_content_check);
            for (const ContentCheck& check : checks) {
                insert.reset();
                insert.bind(1, std::string_view(check.path))
                    .bind(2, check.stamp.device)
                    .bind(3, check.stamp.inode)
                    .bind(4, check.stamp.size)
                    .bind(5, check.stamp.modified_ns)
                    .bind(6, check.stamp.changed_ns)
                    .bind(7, std::int64_t{check.image ? 1 : 0})
                    .bind(8, check.content_sha256)
                    .bind(9, check.checked_ns);
                if (auto failure = insert.run())
                    return failure;
            }
            return std::nullopt;
        });
    });
}

// Counts the rows each update actually changed, so a key that names no row adds nothing: keys
// (3,0), (3,1) and (4,9), with no row (4,9), give 2. The count is dropped to 0 when the write did
// not go through.
std::size_t Journal::settle(const std::vector<RowKey>& rows)
{
    if (!state_)
        return 0;
    std::size_t settled = 0;
    const bool written = state_->write([&](Database& db) {
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            Statement update(db, sql::settle_row);
            for (const RowKey& key : rows) {
                update.reset();
                if (auto failure = update.bind(1, key.batch).bind(2, key.index).run())
                    return failure;
                // changes() tells how many rows the last statement changed, here the one row the
                // key names or none.
                settled += static_cast<std::size_t>(db.changes());
            }
            return std::nullopt;
        });
    });
    return written ? settled : 0;
}

// Cut-off batches are found inside the write transaction, their unfinished rows settled batch by
// batch, then the batches stopped in the same transaction; the return is the number of rows
// changed, or 0 if the write did not go through.
std::size_t Journal::settle_unfinished(std::string_view account)
{
    if (!state_)
        return 0;
    std::size_t settled = 0;
    const bool written = state_->write([&](Database& db) {
        // Looked for inside the write transaction, so a batch another program ends or settles
        // meanwhile is not settled twice or by mistake.
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            std::optional<SqlFailure> failure;
            const auto ids = cut_off_batches(db, account, failure, state_->self);
            Statement update(db, sql::settle_unfinished_of_batch);
            // The first failure ends the loop, including one left by cut_off_batches.
            for (std::size_t i = 0; i < ids.size() && !failure; ++i) {
                update.reset();
                failure = update.bind(1, ids[i]).run();
                settled += static_cast<std::size_t>(db.changes());
            }
            // Nothing is left to finish in these batches now.
            if (!failure)
                failure = stop_batches_with_nothing_left(db, ids);
            return failure;
        });
    });
    return written ? settled : 0;
}

std::optional<BatchRecord> Journal::latest_batch(std::string_view account) const
{
    if (!state_)
        return std::nullopt;
    // The account is passed as a text, so it is bound as ?1.
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        return first_batch_of(db, sql::latest_batch_of_account, account, failure, state_->self);
    });
}

std::optional<BatchRecord> Journal::latest_batch() const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        // The empty parameter is a monostate, so nothing is bound.
        return first_batch_of(db, sql::latest_batch, {}, failure, state_->self);
    });
}

std::optional<BatchRecord> Journal::batch(BatchId id) const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        // The id is passed as an integer, so it is bound as ?1.
        return first_batch_of(db, sql::batch_by_id, id, failure, state_->self);
    });
}

std::vector<RowRecord> Journal::rows_of(BatchId id) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            Statement statement(db, sql::rows_of_batch);
            statement.bind(1, id);
            append_rows(statement, failure, rows);
            return rows;
        });
}

// A missing batch gives nothing without counting rows. The four in-flight states are counted
// together as sending, and an unknown state text counts as failed through state_of: counts
// uploaded 2 and pinning 1 make sending 3.
std::optional<BatchSummary> Journal::summary(BatchId id) const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchSummary>>(
        [&](Database& db, std::optional<SqlFailure>& failure) -> std::optional<BatchSummary> {
            std::optional<BatchRecord> record =
                first_batch_of(db, sql::batch_by_id, id, failure, state_->self);
            if (!record)
                return std::nullopt;
            BatchSummary summary{std::move(*record), {}};
            Statement counts(db, sql::state_counts_of_batch);
            counts.bind(1, id);
            const int state = counts.column("state");
            const int row_count = counts.column("row_count");
            while (counts.next_row()) {
                const std::int64_t count = counts.integer(row_count);
                switch (state_of(counts.text(state))) {
                case RowState::waiting: summary.rows.waiting += count; break;
                case RowState::sending:
                case RowState::uploaded:
                case RowState::pinning:
                case RowState::linking: summary.rows.sending += count; break;
                case RowState::done: summary.rows.done += count; break;
                case RowState::failed: summary.rows.failed += count; break;
                }
            }
            failure = counts.failed();
            return summary;
        });
}

// Unlike the other calls this asks usable() rather than only for state. Ended batches started
// before `before` are candidates; a candidate is deleted only if every row it gives as not done is
// failed and not unsure. The file is then written anew to give back the space.
std::optional<Journal::Forgotten> Journal::forget_before(UnixMillis before)
{
    if (!usable())
        return std::nullopt;
    Forgotten forgotten;
    const bool written = state_->write([&](Database& db) {
        // Reset inside the lambda, so each run of it starts its counts from zero.
        forgotten = {};
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            Statement candidates(db, sql::ended_batches_started_before);
            candidates.bind(1, before);
            std::vector<BatchId> ids;
            // All candidate ids are read before any delete, so no delete runs while this statement
            // is still stepping through the table.
            while (candidates.next_row())
                ids.push_back(candidates.integer(0));
            if (candidates.failed())
                return candidates.failed();

            Statement not_done(db, sql::rows_not_done_of_batch);
            // The row query's columns are looked up once and reused for every batch.
            const RowColumns not_done_at(not_done);
            Statement count(db, sql::row_count_of_batch);
            Statement remove(db, sql::delete_batch);
            for (BatchId id : ids) {
                // Kept whole while any row could still be taken up: one that never ended, or
                // whose pin may exist (what recovery_of calls unsure).
                not_done.reset();
                not_done.bind(1, id);
                bool keep = false;
                while (!keep && not_done.next_row()) {
                    const RowRecord row = row_from(not_done, not_done_at);
                    // Any row still waiting or on its way keeps the batch, and so does a failed
                    // row whose pin may exist; a failed row with a known pin id comes out
                    // set_source and does not keep it.
                    keep = row.state != RowState::failed || recovery_of(row) == Recovery::unsure;
                }
                if (not_done.failed())
                    return not_done.failed();
                if (keep)
                    continue;
                count.reset();
                if (!count.bind(1, id).next_row())
                    return count.failed().value_or(SqlFailure{1, 0, "no count"});
                // Read before the delete, while the batch's rows are still there to count.
                const std::int64_t rows = count.integer(0);
                remove.reset();
                if (auto failure = remove.bind(1, id).run())
                    return failure;
                ++forgotten.batches;
                forgotten.rows += rows;
            }
            return std::nullopt;
        });
    });
    if (!written)
        return std::nullopt;
    // The space goes back to the disk: VACUUM writes the file anew (through the -wal file, so a
    // reader in another program goes on seeing the old one), and the checkpoint after it leaves
    // the -wal file empty. Either may be refused while another program writes; then the space
    // is kept for later rows, and nothing is lost.
    if (forgotten.batches > 0) {
        // The lock keeps other users of the database out between VACUUM and the checkpoint, and
        // the database is checked again because it may have been closed since the write.
        std::lock_guard guard(state_->lock);
        if (state_->db) {
            // execute gives a failure when it fails, so its absence means VACUUM succeeded; the
            // checkpoint's own result is not checked.
            forgotten.space_given_back = !state_->db->execute("VACUUM");
            if (forgotten.space_given_back)
                state_->db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }
    return forgotten;
}

} // namespace yejian::journal
