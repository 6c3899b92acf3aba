/*
 * Gathers one row's facts into a RowFacts from either of two sources, then writes them as a JSON
 * line. The overload for a live outcome marks the row ended, started and finished, and derives its
 * journal state from the outcome. The overload for a journal record copies the record's state and
 * counts only done or failed as ended. add_row_record reads that one value, so mark, reason and
 * sentence appear only for an ended row. add_batch_record writes the batch line the same way.
 */
#include "cli/row_facts.h"

#include "app/journal_observer.h"
#include "app/upload_batch.h"
#include "cli/output_text.h"
#include "cli/time_text.h"
#include "text/utf8.h"

namespace yejian::cli {
namespace {

std::optional<std::string> time_text(bool known, app::WallClock::time_point when)
{
    // A time that is not known is written as null rather than as whatever time point the outcome
    // holds.
    if (!known)
        return std::nullopt;
    return utc_time_text(app::unix_millis(when));
}

// A row the batch cut short keeps the state of the step it was at, as the journal does.
journal::RowState state_of(const app::RowOutcome& outcome)
{
    // A pinned row is done whatever its reason, and a failure that does not cut the batch is
    // failed. Only a cut-short row keeps the step it stopped at: one stopped while creating its
    // pin reads pinning.
    if (outcome.pinned)
        return journal::RowState::done;
    if (!app::cuts_batch(outcome.reason))
        return journal::RowState::failed;
    switch (outcome.step) {
    case app::RowStep::upload: return journal::RowState::sending;
    case app::RowStep::create_pin: return journal::RowState::pinning;
    case app::RowStep::set_source: return journal::RowState::linking;
    }
    // Reached only for a step value outside the three cases above.
    return journal::RowState::failed;
}

} // namespace

std::optional<std::string> RowFacts::pin_address() const
{
    // ended is checked too, so a journal row that has not reached done or failed gets no address
    // even when its outcome says pinned.
    if (!ended || !outcome.pinned || outcome.pin_id.empty())
        return std::nullopt;
    return app::pin_address(outcome.pin_id);
}

RowFacts facts_of(std::optional<journal::BatchId> batch, std::size_t index, const app::BatchRow& row,
                  const app::RowOutcome& outcome)
{
    RowFacts facts;
    facts.batch = batch;
    facts.index = static_cast<std::int64_t>(index);
    facts.row = row;
    facts.state = state_of(outcome);
    facts.outcome = outcome;
    // A row of the batch that just ran has ended and carries both its times, so all three flags
    // are set; settled stays false.
    facts.ended = true;
    facts.started = true;
    facts.finished = true;
    return facts;
}

RowFacts facts_of(const journal::RowRecord& record)
{
    RowFacts facts;
    facts.batch = record.key.batch;
    facts.index = record.key.index;
    facts.row.position = record.position;
    facts.row.path = record.path;
    facts.row.board_id = record.board_id;
    facts.row.board_title = record.board_title;
    facts.state = record.state;
    facts.settled = record.settled;
    // The outcome is rebuilt from the record. The started and finished flags below record whether
    // the journal kept those times, so time_text writes null when it kept none.
    facts.outcome = app::outcome_of(record);
    facts.ended = record.state == journal::RowState::done || record.state == journal::RowState::failed;
    facts.started = record.started.has_value();
    facts.finished = record.finished.has_value();
    return facts;
}

void add_path_bytes(JsonLine& line, const std::string& path)
{
    // A well-formed path gets no extra field; any other path also carries its exact bytes in hex
    // beside the text.
    if (!text::utf8::is_well_formed(path))
        line.text("path_bytes", hex_bytes(path));
}

void add_batch_record(JsonLine& line, const BatchFacts& facts)
{
    line.text("type", "batch")
        .number("version", json_version)
        .number_or_null("batch", facts.batch)
        .text_or_null("account", facts.account)
        .text("started", utc_time_text(facts.started))
        .text_or_null("ended", facts.ended ? std::optional(utc_time_text(*facts.ended)) : std::nullopt)
        .text("status", facts.status)
        .number("total", facts.total)
        .number("done", facts.done)
        .number("failed", facts.failed)
        .number("not_done", facts.not_done);
}

void add_row_record(JsonLine& line, const RowFacts& facts, app::Language language)
{
    const app::RowOutcome& outcome = facts.outcome;
    const bool ended = facts.ended;
    line.text("type", "row")
        .number("version", json_version)
        .number_or_null("batch", facts.batch)
        .number("index", facts.index)
        .number("position", facts.row.position)
        .text("path", facts.row.path);
    add_path_bytes(line, facts.row.path);
    // Mark, reason and sentence are null unless the row ended. An empty sentence in the language,
    // a file_id not above zero and an empty pin_id are also null.
    line.number("board_id", facts.row.board_id)
        .text("board_title", facts.row.board_title)
        .text("state", journal::state_name(facts.state))
        .boolean("settled", facts.settled)
        .text_or_null("mark", ended ? std::optional(std::string(app::mark_of(outcome))) : std::nullopt)
        .text_or_null("reason", ended ? std::optional(outcome.code()) : std::nullopt)
        .text_or_null("sentence", ended && !outcome.sentence.in(language).empty()
                                      ? std::optional(outcome.sentence.in(language))
                                      : std::nullopt)
        .number_or_null("file_id", outcome.file_id > 0 ? std::optional(outcome.file_id) : std::nullopt)
        .text_or_null("pin_id", outcome.pin_id.empty() ? std::nullopt : std::optional(outcome.pin_id))
        .text_or_null("pin_address", facts.pin_address())
        .text_or_null("started", time_text(facts.started, outcome.started))
        .text_or_null("finished", time_text(facts.finished, outcome.finished));
}

} // namespace yejian::cli
