#pragma once
// One row as the terminal program reports it, whether it comes from a batch that just ran or
// from the upload journal (a report): both are the engine's outcome (app::RowOutcome; a journal
// row rebuilt by app::outcome_of) with the row's place, so every output reads the same value and
// writes the same JSON record.
//
// The JSON record of a row (version 1), the same in `upload --json`, `resume/retry/sync --json`
// and `report --format json`:
//   type "row", version 1, batch (the journal's number, or null when the journal kept none),
//   index (0-based, in the batch), position, path, path_bytes (only for a path that is not
//   well-formed UTF-8: its exact bytes in lower-case hex, as JSON reads stray bytes as U+FFFD),
//   board_id, board_title, state (the journal's word: waiting, sending, uploaded, pinning,
//   linking, done, failed), settled (taken back or given up, never offered again), mark ("√",
//   "×" or null for a row not finished), reason (the stable code or null; a row a batch cut
//   short has "×" and its reason, e.g. "stopped", while its state stays at its step), sentence (in the
//   run's language, or null), file_id, pin_id, pin_address, started, finished (ISO 8601 UTC).
// An absent value is null. Field names and words never change with the language.
//
// The JSON record of a batch (version 1), last after its rows in both:
//   type "batch", version 1, batch, account (the account's URL name), started, ended (ISO 8601
//   UTC; ended null for a batch still running or cut off), status ("finished", "stopped",
//   "running", "cut-off"), and the rows' counts: total, done, failed, not_done.

#include "app/batch_plan.h"
#include "app/row_outcome.h"
#include "cli/json_writer.h"
#include "journal/journal_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace yejian::cli {

// The version of the JSON records; it changes only when a field changes its meaning or goes.
inline constexpr std::int64_t json_version = 1;

struct RowFacts {
    std::optional<journal::BatchId> batch;
    std::int64_t index = 0;
    app::BatchRow row;
    journal::RowState state = journal::RowState::waiting;
    bool settled = false;
    app::RowOutcome outcome;
    bool ended = false;    // the row ended (for a journal row: done or failed): mark, reason, sentence
    bool started = false;  // whether outcome.started is known
    bool finished = false; // whether outcome.finished is known

    // The pin's page, for a "√" row.
    std::optional<std::string> pin_address() const;
};

// A row of the batch that just ran.
RowFacts facts_of(std::optional<journal::BatchId> batch, std::size_t index, const app::BatchRow& row,
                  const app::RowOutcome& outcome);
// A row of the journal.
RowFacts facts_of(const journal::RowRecord& record);

// The row's JSON record; the sentence in `language`.
void add_row_record(JsonLine& line, const RowFacts& facts, app::Language language);

struct BatchFacts {
    std::optional<journal::BatchId> batch;
    std::optional<std::string> account;
    std::string status;
    journal::UnixMillis started = 0;
    std::optional<journal::UnixMillis> ended;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t not_done = 0;
};
void add_batch_record(JsonLine& line, const BatchFacts& facts);

// "path_bytes" when the path is not well-formed UTF-8; nothing otherwise.
void add_path_bytes(JsonLine& line, const std::string& path);

} // namespace yejian::cli
