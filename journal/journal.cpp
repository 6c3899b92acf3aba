/*
 * Writes the journal's batches and rows through a JournalState that holds the database, its lock,
 * this process's identity and a queue of problems. open builds that state and hands it to the
 * Journal; every other member checks state_ first, since a moved-from Journal holds none. A batch
 * is recorded in order: begin_claiming_batch (or begin_batch) inserts the batch and its rows in
 * one write transaction, then row_sending, row_reached and row_finished each update one row found
 * by batch id and row index, and end_batch closes the batch. Problems wait in the queue for the
 * front end to take, oldest first.
 */
#include "journal/journal.h"

#include "journal/journal_opening.h"
#include "journal/journal_state.h"
#include "journal/upload_file_facts.h"

#include <unistd.h>

#include <chrono>

namespace yejian::journal {

namespace {

using sqlite::Database;
using sqlite::SqlFailure;
using sqlite::Statement;

// Wall-clock milliseconds since the Unix epoch, the value kept as a batch's started_ms; it follows
// any change of the system clock.
UnixMillis now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A URL name is a short word of the address bar; anything that could be an e-mail address,
// a password or a cookie (spaces, '@', control characters, long texts) stays out of the file.
bool acceptable_account(std::string_view account)
{
    // For example "abc" passes, while "a b" fails on its space, "x@y" on its '@', and an empty
    // text or one of 256 bytes on its size.
    if (account.empty() || account.size() > 255)
        return false;
    // Bytes are read as unsigned so that bytes of 0x80 and above, as in UTF-8 text, pass; read as
    // a signed char they would be negative and fall under the ' ' test.
    for (unsigned char c : account) {
        if (c <= ' ' || c == 0x7F || c == '@')
            return false;
    }
    return true;
}

} // namespace

Journal::Journal(std::unique_ptr<JournalState> state) : state_(std::move(state)) {}
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;
Journal::~Journal() = default;

ProcessIdentity JournalState::marker() const
{
    // When current_process() gave no identity, the marker is this process's pid with -1 as its
    // start ticks.
    return self.value_or(ProcessIdentity{static_cast<std::int64_t>(getpid()), -1});
}

Journal Journal::open(const std::string& path, int busy_ms)
{
    // self is set before the file is opened because marker(), passed to open_journal_file, reads
    // it.
    auto state = std::make_unique<JournalState>();
    state->path = path;
    state->self = current_process();
    state->busy_ms = busy_ms;
    state->take(open_journal_file(path, state->marker(), busy_ms));
    return Journal(std::move(state));
}

bool Journal::usable() const
{
    // The database is looked at under the lock: a write on another thread may change what
    // state_->db holds.
    if (!state_)
        return false;
    std::lock_guard guard(state_->lock);
    return state_->db.has_value();
}

std::optional<Problem> Journal::problem() const
{
    if (!state_)
        return std::nullopt;
    std::lock_guard guard(state_->lock);
    if (state_->problems.empty())
        return std::nullopt;
    // Only a copy of the front problem is returned, so repeated calls give the same one until
    // take_problem removes it.
    return state_->problems.front();
}

std::optional<Problem> Journal::take_problem()
{
    if (!state_)
        return std::nullopt;
    std::lock_guard guard(state_->lock);
    if (state_->problems.empty())
        return std::nullopt;
    Problem problem = std::move(state_->problems.front());
    state_->problems.pop_front();
    return problem;
}

std::optional<BatchId> Journal::begin_batch(std::string_view account,
                                            const std::vector<NewRow>& rows)
{
    // The taken flags are dropped; a row with no takes_up is never skipped, so for such rows every
    // row is in the batch.
    const std::optional<Begun> begun = begin_claiming_batch(account, rows);
    return begun ? std::optional<BatchId>(begun->id) : std::nullopt;
}

std::optional<Journal::Begun> Journal::begin_claiming_batch(std::string_view account,
                                                             const std::vector<NewRow>& rows)
{
    if (!usable())
        return std::nullopt;
    if (!acceptable_account(account)) {
        std::lock_guard guard(state_->lock);
        // The flag is tested and set under the lock, so a refused account queues its problem once
        // however many threads and batches try.
        if (!state_->account_refusal_told)
            state_->problems.push_back(account_refused_problem());
        state_->account_refusal_told = true;
        return std::nullopt;
    }
    // The files are looked at before the write lock is taken: a slow disk must not hold up
    // another program's writes.
    std::vector<UploadFileFacts> facts;
    // facts[i] belongs to rows[i], including rows later skipped, so the loop below can index both
    // with the same i.
    facts.reserve(rows.size());
    for (const NewRow& row : rows)
        facts.push_back(upload_file_facts(row.path));
    const UnixMillis started = now_ms();

    std::optional<Begun> begun;
    const bool written = state_->write([&](Database& db) {
        return sqlite::in_write_transaction(db, [&]() -> std::optional<SqlFailure> {
            Statement batch(db, "INSERT INTO batches (account, started_ms, owner_pid,"
                                " owner_start_ticks) VALUES (?1, ?2, ?3, ?4)");
            batch.bind(1, account).bind(2, started);
            if (state_->self)
                batch.bind(3, state_->self->pid).bind(4, state_->self->start_ticks);
            if (auto failure = batch.run())
                return failure;
            // The new batch's id is its rowid; taken starts all false and a row becomes true only
            // once it is inserted.
            Begun made{db.last_insert_rowid(), std::vector<bool>(rows.size(), false)};

            Statement claim(db, "UPDATE batch_rows SET settled = 1"
                                " WHERE batch_id = ?1 AND row_index = ?2 AND settled = 0");
            Statement row(db, "INSERT INTO batch_rows (batch_id, row_index, position, path,"
                              " file_size, file_modified_ms, board_id, board_title, state, file_id,"
                              " pin_id, content_sha256)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
            std::int64_t next_index = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const NewRow& item = rows[i];
                if (item.takes_up) {
                    // Counted by what changed: a row another program claimed first changes
                    // nothing and stays that program's.
                    claim.reset();
                    if (auto failure = claim.bind(1, item.takes_up->batch).bind(2, item.takes_up->index).run())
                        return failure;
                    // No change means the earlier row was already settled, so this row is skipped
                    // and next_index is not advanced: with three rows where the second one's
                    // earlier row is gone, the batch holds indexes 0 and 1 and taken is {true,
                    // false, true}.
                    if (db.changes() == 0)
                        continue;
                }
                row.reset();
                row.bind(1, made.id)
                    .bind(2, next_index++)
                    .bind(3, item.position)
                    .bind(4, std::string_view(item.path))
                    .bind(5, facts[i].size)
                    .bind(6, facts[i].modified)
                    .bind(7, item.board_id)
                    .bind(8, std::string_view(item.board_title))
                    .bind(9, state_name(item.state))
                    .bind(10, item.facts.file_id)
                    .bind(11, item.facts.pin_id)
                    .bind(12, item.facts.content_sha256);
                if (auto failure = row.run())
                    return failure;
                made.taken[i] = true;
            }
            // Reached only when every statement ran; an early return of a failure leaves begun
            // empty.
            begun = std::move(made);
            return std::nullopt;
        });
    });
    // A rolled-back transaction leaves no batch, whatever id it had made.
    return written ? begun : std::nullopt;
}

bool Journal::row_sending(BatchId batch, std::int64_t index, UnixMillis time)
{
    if (!state_)
        return false;
    return state_->write([&](Database& db) {
        // started_ms is overwritten, so a row sent again records the time of its latest try.
        Statement update(db, "UPDATE batch_rows SET state = 'sending', started_ms = ?3"
                             " WHERE batch_id = ?1 AND row_index = ?2");
        return update.bind(1, batch).bind(2, index).bind(3, time).run();
    });
}

bool Journal::row_reached(BatchId batch, std::int64_t index, RowState state, const StepFacts& facts)
{
    if (!state_)
        return false;
    return state_->write([&](Database& db) {
        // coalesce keeps the stored value for each fact bound as null, so a later step never
        // erases an id an earlier step recorded.
        Statement update(db, "UPDATE batch_rows SET state = ?3, file_id = coalesce(?4, file_id),"
                             " pin_id = coalesce(?5, pin_id), content_sha256 = coalesce(?6, content_sha256)"
                             " WHERE batch_id = ?1 AND row_index = ?2");
        return update.bind(1, batch)
            .bind(2, index)
            .bind(3, state_name(state))
            .bind(4, facts.file_id)
            .bind(5, facts.pin_id)
            .bind(6, facts.content_sha256)
            .run();
    });
}

bool Journal::row_finished(BatchId batch, std::int64_t index, const RowEnd& outcome)
{
    if (!state_)
        return false;
    // Any result other than done is recorded as failed.
    const RowState state =
        outcome.result == RowEnd::Result::done ? RowState::done : RowState::failed;
    return state_->write([&](Database& db) {
        Statement update(db, "UPDATE batch_rows SET state = ?3, reason_code = ?4, reason = ?5,"
                             " file_id = coalesce(?6, file_id), pin_id = coalesce(?7, pin_id),"
                             " started_ms = ?8, finished_ms = ?9,"
                             " content_sha256 = coalesce(?10, content_sha256)"
                             " WHERE batch_id = ?1 AND row_index = ?2");
        return update.bind(1, batch)
            .bind(2, index)
            .bind(3, state_name(state))
            .bind(4, outcome.reason_code)
            .bind(5, outcome.reason)
            .bind(6, outcome.file_id)
            .bind(7, outcome.pin_id)
            .bind(8, outcome.started)
            .bind(9, outcome.finished)
            .bind(10, outcome.content_sha256)
            .run();
    });
}

bool Journal::end_batch(BatchId batch, BatchEnding ending, UnixMillis time)
{
    if (!state_)
        return false;
    return state_->write([&](Database& db) {
        // A batch already ended matches no row, so its first ending and time stay, while the call
        // still counts as written.
        Statement update(db, "UPDATE batches SET ended_ms = ?2, ending = ?3"
                             " WHERE id = ?1 AND ended_ms IS NULL");
        return update.bind(1, batch).bind(2, time).bind(3, ending_name(ending)).run();
    });
}

} // namespace yejian::journal
