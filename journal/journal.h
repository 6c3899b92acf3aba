#pragma once
// The upload journal: every batch and every row of it, kept in an SQLite file so a batch cut
// off by a crash or a power cut can be resumed, its failed rows retried and a report made.
//
// Contract:
// - Nothing throws and nothing blocks the batch for long. A file that cannot be opened or
//   written makes the journal unusable: every later call is a cheap no-op and every query
//   gives nothing. Each problem is kept as a value for the front end to show once.
// - Each write is its own short transaction, on disk before the call returns (WAL with
//   synchronous=FULL): a power cut loses at most the row in flight, and that row is known to
//   have been in flight because it was marked `sending` first.
// - One Journal may be used from several threads (the upload worker writes, the GUI thread
//   queries); calls are serialised inside. Several programs may use one file at once (two
//   accounts, two windows): each waits up to a few seconds for another's write.
// - Only the account's URL name is ever stored for an account. An account text that looks like
//   an e-mail address (it holds '@'), is empty, longer than 255 bytes or holds a space or a
//   control character is refused: nothing of the batch is written.
// - The journal knows nothing of the batch engine, Qt or windows; it takes and gives the plain
//   values of journal_records.h.

#include "journal/busy_timeout.h"
#include "journal/journal_problem.h"
#include "journal/journal_records.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::journal {

struct JournalState;

class Journal {
public:
    // Opens the journal file at `path` (journal_path.h gives the usual one), making its folder
    // (0700) and the file when missing. A damaged file (not a database, corrupt, failing
    // SQLite's quick check) is renamed to "<path>.damaged-YYYYMMDD-HHMMSS" with its -wal and
    // -shm files and a new journal begun; the move is reported as a problem. The same happens
    // when any later call finds the file damaged: that call gives nothing, and the journal goes
    // on in the new file. A file written by a newer version of the program is left untouched
    // and the journal is unusable.
    // Opening takes the same time whatever the file's size: the quick check, which reads the
    // whole file, runs only after a program ended without closing its Journal, or once a week
    // (journal_opening.h). Destroying the Journal is what closes it cleanly.
    // `busy_ms`: how long a statement waits for another program's write before it fails; the
    // real wait unless a test sets a short one.
    static Journal open(const std::string& path, int busy_ms = busy_timeout_ms);

    Journal(Journal&&) noexcept;
    Journal& operator=(Journal&&) noexcept;
    ~Journal();

    bool usable() const;

    // The first problem not yet taken, if any; take_problem() hands it out and forgets it, so
    // each problem reaches the user once. There are few: a damaged file moved aside, an account
    // refused (told once however often), and whatever made the journal unusable (after which
    // nothing more is tried).
    std::optional<Problem> problem() const;
    std::optional<Problem> take_problem();

    // --- Recording a batch. ---

    // A new batch of `account` (its URL name) owned by this process, started now, its rows in
    // the order given (their index in the batch) all `waiting`, with each file's size and
    // modification time as they are now. Written in one transaction. None when nothing was
    // written.
    std::optional<BatchId> begin_batch(std::string_view account, const std::vector<NewRow>& rows);

    // As begin_batch, for rows that may take up rows of earlier batches: in the same
    // transaction each earlier row is claimed (settled, where it was not yet), and a row whose
    // earlier row was already claimed (by another program, or an earlier take-up) is left out.
    // `taken[i]` tells whether rows[i] is in the batch; the batch's indexes count only those.
    struct Begun {
        BatchId id = 0;
        std::vector<bool> taken;
    };
    std::optional<Begun> begin_claiming_batch(std::string_view account, const std::vector<NewRow>& rows);

    // A row's steps, each its own transaction on disk before the call returns, so the request
    // that follows goes out only once the journal knows it may. False when nothing was written
    // (the journal is unusable, or the write failed after a few brief tries).
    // The upload may be on the wire: state `sending`, started at `time`.
    bool row_sending(BatchId batch, std::int64_t index, UnixMillis time);
    // The row reached `state` (uploaded, pinning or linking) with what is known of it by now;
    // the facts given are kept, the ones left out keep what the row had. One write, so no
    // state between two steps is ever on disk.
    bool row_reached(BatchId batch, std::int64_t index, RowState state, const StepFacts& facts);
    // The row ended as `outcome` says; its state becomes `done` or `failed`. Ids and the hash
    // the outcome lacks keep what the steps recorded.
    bool row_finished(BatchId batch, std::int64_t index, const RowEnd& outcome);
    // The batch ended; a batch that has an end keeps its first one.
    bool end_batch(BatchId batch, BatchEnding ending, UnixMillis time);

    // --- Resuming cut-off batches. ---

    // The rows of this account's cut-off batches (no end, and the process that owned the batch
    // is gone or was never known) that never ended (neither `done` nor `failed`) and are not
    // settled, in batch then index order. recovery_of tells what each may be sent again for.
    // A cut-off batch found with no such row left is given its end (stopped, at the last moment
    // its rows record), so it is never looked at again: the one write a query makes.
    std::vector<RowRecord> unfinished_rows(std::string_view account) const;

    // This account's `done` rows on `board_id` whose file had `file_size` bytes and whose
    // content hash is known: what a new file is compared with before it is sent again.
    std::vector<PinnedFile> pinned_files(std::string_view account, std::int64_t board_id,
                                         std::int64_t file_size) const;
    // This account's rows on `board_id` whose file had `file_size` bytes and whose content hash
    // is known, in any state, newest first: what a folder kept in step with a board compares
    // with (a file pinned, or one whose pin may exist).
    std::vector<RowRecord> rows_with_content(std::string_view account, std::int64_t board_id,
                                             std::int64_t file_size) const;
    // The same rows of every file size: for many files at once, one look-up in place of one
    // per file.
    std::vector<RowRecord> rows_with_content(std::string_view account, std::int64_t board_id) const;

    // Marks rows settled (taken back into a list, or given up) so they are never offered
    // again; the count of rows marked.
    std::size_t settle(const std::vector<RowKey>& rows);
    // Settles what unfinished_rows(account) would give now, and ends those batches (stopped);
    // the count of rows marked.
    std::size_t settle_unfinished(std::string_view account);

    // --- What files were found to be. ---

    // The last content check of each of `paths` (none where the journal holds none), in their
    // order: one read for many files.
    std::vector<std::optional<ContentCheck>> content_checks(const std::vector<std::string>& paths) const;
    // Keeps `checks`, each replacing its path's earlier one, in one transaction. Entries of
    // files that are gone are not removed: a path holds one entry at most, and a folder's
    // paths are few next to its bytes. False when nothing was written.
    bool record_content_checks(const std::vector<ContentCheck>& checks);

    // --- Forgetting. ---

    // Removes the batches that ended (finished or stopped) and started before `before`, with
    // their rows, except a batch holding any row that could still be taken up: a row that never
    // ended (neither done nor failed, settled or not) or whose pin may exist (recovery_of gives
    // unsure). Such a batch is kept whole. Then gives the space back to the disk. In one
    // transaction; none when nothing could be written.
    struct Forgotten {
        std::int64_t batches = 0;
        std::int64_t rows = 0;
        bool space_given_back = false;   // false also when nothing was removed
    };
    std::optional<Forgotten> forget_before(UnixMillis before);

    // --- Looking back. ---

    std::optional<BatchRecord> latest_batch(std::string_view account) const;
    std::optional<BatchRecord> latest_batch() const;   // of any account
    std::optional<BatchRecord> batch(BatchId id) const;
    std::vector<RowRecord> rows_of(BatchId id) const;
    // The batch and how many of its rows are in each state.
    std::optional<BatchSummary> summary(BatchId id) const;

private:
    explicit Journal(std::unique_ptr<JournalState> state);
    std::unique_ptr<JournalState> state_;
};

} // namespace yejian::journal
