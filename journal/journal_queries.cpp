// The Journal's queries and the settling of cut-off rows.

#include "journal/journal.h"

#include "journal/journal_state.h"

#include <string>
#include <variant>

namespace yejian::journal {

namespace {

using sqlite::Database;
using sqlite::SqlFailure;
using sqlite::Statement;

constexpr std::string_view batch_columns =
    "id, account, started_ms, ended_ms, ending, owner_pid, owner_start_ticks";
constexpr std::string_view row_columns =
    "batch_id, row_index, position, path, file_size, file_modified_ms, board_id, board_title,"
    " state, reason_code, reason, file_id, pin_id, started_ms, finished_ms, settled, content_sha256";

std::string batch_query(std::string_view rest)
{
    return "SELECT " + std::string(batch_columns) + " FROM batches " + std::string(rest);
}

std::string row_query(std::string_view rest)
{
    return "SELECT " + std::string(row_columns) + " FROM batch_rows " + std::string(rest);
}

// The file is read as the program wrote it, but a text the program would not write (another
// tool's edit) must still give a value: an unknown state counts as failed, so the row is
// neither lost nor taken as done.
RowState state_of(std::string_view text)
{
    for (RowState state : {RowState::waiting, RowState::sending, RowState::uploaded, RowState::pinning,
                           RowState::linking, RowState::done})
        if (text == state_name(state))
            return state;
    return RowState::failed;
}

BatchRecord batch_from(const Statement& row, const std::optional<ProcessIdentity>& self)
{
    BatchRecord batch;
    batch.id = row.integer(0);
    batch.account = row.text(1);
    batch.started = row.integer(2);
    batch.ended = row.optional_integer(3);
    if (batch.ended)
        batch.ending = row.text(4) == ending_name(BatchEnding::stopped) ? BatchEnding::stopped
                                                                      : BatchEnding::finished;
    if (!row.is_null(5) && !row.is_null(6))
        batch.owner = ProcessIdentity{row.integer(5), row.integer(6)};

    if (batch.ending)
        batch.status = *batch.ending == BatchEnding::finished ? BatchStatus::finished
                                                               : BatchStatus::stopped;
    else if (batch.owner && (batch.owner == self || process_running(*batch.owner)))
        batch.status = BatchStatus::running;
    else
        batch.status = BatchStatus::cut_off;
    return batch;
}

RowRecord row_from(const Statement& row)
{
    RowRecord record;
    record.key = RowKey{row.integer(0), row.integer(1)};
    record.position = row.integer(2);
    record.path = row.text(3);
    record.file_size = row.optional_integer(4);
    record.file_modified = row.optional_integer(5);
    record.board_id = row.integer(6);
    record.board_title = row.text(7);
    record.state = state_of(row.text(8));
    record.reason_code = row.optional_text(9);
    record.reason = row.optional_text(10);
    record.file_id = row.optional_integer(11);
    record.pin_id = row.optional_text(12);
    record.started = row.optional_integer(13);
    record.finished = row.optional_integer(14);
    record.settled = row.integer(15) != 0;
    record.content_sha256 = row.optional_text(16);
    return record;
}

// Every batch a statement gives.
std::vector<BatchRecord> batches_of(Statement& statement, std::optional<SqlFailure>& failure,
                                    const std::optional<ProcessIdentity>& self)
{
    std::vector<BatchRecord> batches;
    while (statement.next_row())
        batches.push_back(batch_from(statement, self));
    failure = statement.failed();
    return batches;
}

// The first batch of those `where` picks, with `parameter` (none, a number or a text) as ?1.
using Parameter = std::variant<std::monostate, std::int64_t, std::string_view>;

std::optional<BatchRecord> first_batch_where(Database& db, std::string_view where,
                                             const Parameter& parameter,
                                             std::optional<SqlFailure>& failure,
                                             const std::optional<ProcessIdentity>& self)
{
    Statement statement(db, batch_query(where));
    if (const auto* number = std::get_if<std::int64_t>(&parameter))
        statement.bind(1, *number);
    else if (const auto* text = std::get_if<std::string_view>(&parameter))
        statement.bind(1, *text);
    std::vector<BatchRecord> batches = batches_of(statement, failure, self);
    if (batches.empty())
        return std::nullopt;
    return std::move(batches.front());
}

void append_rows(Statement& statement, std::optional<SqlFailure>& failure,
                 std::vector<RowRecord>& rows)
{
    while (statement.next_row())
        rows.push_back(row_from(statement));
    failure = statement.failed();
}

// The ids of this account's cut-off batches, oldest first.
std::vector<BatchId> cut_off_batches(Database& db, std::string_view account,
                                     std::optional<SqlFailure>& failure,
                                     const std::optional<ProcessIdentity>& self)
{
    Statement statement(db, batch_query("WHERE account = ?1 AND ended_ms IS NULL ORDER BY id"));
    statement.bind(1, account);
    std::vector<BatchId> ids;
    for (const BatchRecord& batch : batches_of(statement, failure, self))
        if (batch.status == BatchStatus::cut_off)
            ids.push_back(batch.id);
    return ids;
}

// Rows that never ended: a failed row ended, and is retry's to take, not resume's.
constexpr std::string_view unfinished_rows_of_batch =
    "WHERE batch_id = ?1 AND state NOT IN ('done', 'failed') AND settled = 0";

} // namespace

std::vector<RowRecord> Journal::unfinished_rows(std::string_view account) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            const auto ids = cut_off_batches(db, account, failure, state_->self);
            Statement statement(db, row_query(std::string(unfinished_rows_of_batch) +
                                              " ORDER BY row_index"));
            for (std::size_t i = 0; i < ids.size() && !failure; ++i) {
                statement.reset();
                statement.bind(1, ids[i]);
                append_rows(statement, failure, rows);
            }
            return rows;
        });
}

std::vector<PinnedFile> Journal::pinned_files(std::string_view account, std::int64_t board_id,
                                              std::int64_t file_size) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<PinnedFile>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<PinnedFile> files;
            Statement statement(
                db, "SELECT r.batch_id, r.row_index, r.content_sha256, r.pin_id"
                    " FROM batch_rows AS r JOIN batches AS b ON b.id = r.batch_id"
                    " WHERE r.board_id = ?1 AND r.file_size = ?2 AND r.state = 'done'"
                    " AND b.account = ?3 AND r.content_sha256 IS NOT NULL AND r.pin_id IS NOT NULL"
                    " ORDER BY r.batch_id DESC, r.row_index DESC");
            statement.bind(1, board_id).bind(2, file_size).bind(3, account);
            while (statement.next_row())
                files.push_back({RowKey{statement.integer(0), statement.integer(1)}, statement.text(2),
                                 statement.text(3)});
            failure = statement.failed();
            return files;
        });
}

std::vector<RowRecord> Journal::rows_with_content(std::string_view account, std::int64_t board_id,
                                                  std::int64_t file_size) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            Statement statement(db, "SELECT " + std::string(row_columns) +
                                        " FROM batch_rows WHERE board_id = ?1 AND file_size = ?2"
                                        " AND content_sha256 IS NOT NULL AND batch_id IN"
                                        " (SELECT id FROM batches WHERE account = ?3)"
                                        " ORDER BY batch_id DESC, row_index DESC");
            statement.bind(1, board_id).bind(2, file_size).bind(3, account);
            append_rows(statement, failure, rows);
            return rows;
        });
}

std::size_t Journal::settle(const std::vector<RowKey>& rows)
{
    if (!state_)
        return 0;
    std::size_t settled = 0;
    const bool written = state_->write([&](Database& db) {
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            Statement update(db, "UPDATE batch_rows SET settled = 1"
                                 " WHERE batch_id = ?1 AND row_index = ?2 AND settled = 0");
            for (const RowKey& key : rows) {
                update.reset();
                if (auto failure = update.bind(1, key.batch).bind(2, key.index).run())
                    return failure;
                settled += static_cast<std::size_t>(db.changes());
            }
            return std::nullopt;
        });
    });
    return written ? settled : 0;
}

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
            Statement update(db, "UPDATE batch_rows SET settled = 1 " +
                                     std::string(unfinished_rows_of_batch));
            for (std::size_t i = 0; i < ids.size() && !failure; ++i) {
                update.reset();
                failure = update.bind(1, ids[i]).run();
                settled += static_cast<std::size_t>(db.changes());
            }
            return failure;
        });
    });
    return written ? settled : 0;
}

std::optional<BatchRecord> Journal::latest_batch(std::string_view account) const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        return first_batch_where(db, "WHERE account = ?1 ORDER BY id DESC LIMIT 1", account,
                                 failure, state_->self);
    });
}

std::optional<BatchRecord> Journal::latest_batch() const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        return first_batch_where(db, "ORDER BY id DESC LIMIT 1", {}, failure, state_->self);
    });
}

std::optional<BatchRecord> Journal::batch(BatchId id) const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchRecord>>([&](Database& db, auto& failure) {
        return first_batch_where(db, "WHERE id = ?1", id, failure, state_->self);
    });
}

std::vector<RowRecord> Journal::rows_of(BatchId id) const
{
    if (!state_)
        return {};
    return state_->read<std::vector<RowRecord>>(
        [&](Database& db, std::optional<SqlFailure>& failure) {
            std::vector<RowRecord> rows;
            Statement statement(db, row_query("WHERE batch_id = ?1 ORDER BY row_index"));
            statement.bind(1, id);
            append_rows(statement, failure, rows);
            return rows;
        });
}

std::optional<BatchSummary> Journal::summary(BatchId id) const
{
    if (!state_)
        return std::nullopt;
    return state_->read<std::optional<BatchSummary>>(
        [&](Database& db, std::optional<SqlFailure>& failure) -> std::optional<BatchSummary> {
            std::optional<BatchRecord> record =
                first_batch_where(db, "WHERE id = ?1", id, failure, state_->self);
            if (!record)
                return std::nullopt;
            BatchSummary summary{std::move(*record), {}};
            Statement counts(db, "SELECT state, count(*) FROM batch_rows WHERE batch_id = ?1"
                                 " GROUP BY state");
            counts.bind(1, id);
            while (counts.next_row()) {
                const std::int64_t count = counts.integer(1);
                switch (state_of(counts.text(0))) {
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

} // namespace yejian::journal
