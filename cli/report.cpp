/*
 * Renders one batch and its rows as an aligned table for people, as CSV, or as JSON lines ending
 * in one batch record. Each format builds per-row facts with facts_of, and the totals come from
 * counts_of over the rows passed in. Outside text goes through terminal_text in the table, and in
 * the CSV only when to_terminal is set. report_text picks the format and is the only entry point.
 */
#include "cli/report.h"

#include "app/journal_observer.h"
#include "cli/json_writer.h"
#include "cli/language.h"
#include "cli/output_text.h"
#include "cli/row_facts.h"
#include "cli/time_text.h"
#include "text/table_text.h"

#include <algorithm>

namespace yejian::cli {
namespace {

// The JSON word of a batch's status; in the table the run's own word.
std::string_view status_name(journal::BatchStatus status)
{
    // The return after the switch covers a value outside the enum; status_words and state_words
    // fall back the same way.
    switch (status) {
    case journal::BatchStatus::running: return "running";
    case journal::BatchStatus::cut_off: return "cut-off";
    case journal::BatchStatus::finished: return "finished";
    case journal::BatchStatus::stopped: return "stopped";
    }
    return "running";
}

std::string status_words(journal::BatchStatus status)
{
    switch (status) {
    case journal::BatchStatus::running: return say(Say::status_running);
    case journal::BatchStatus::cut_off: return say(Say::status_cut_off);
    case journal::BatchStatus::finished: return say(Say::status_finished);
    case journal::BatchStatus::stopped: return say(Say::status_stopped);
    }
    return say(Say::status_running);
}

std::string state_words(journal::RowState state)
{
    switch (state) {
    case journal::RowState::waiting: return say(Say::state_waiting);
    case journal::RowState::sending: return say(Say::state_sending);
    case journal::RowState::uploaded: return say(Say::state_uploaded);
    case journal::RowState::pinning: return say(Say::state_pinning);
    case journal::RowState::linking: return say(Say::state_linking);
    case journal::RowState::done: return say(Say::state_done);
    case journal::RowState::failed: return say(Say::state_failed);
    }
    return say(Say::state_waiting);
}

// Four buckets: sending, uploaded, pinning and linking all count as sending. For example, the rows
// waiting, uploaded, done and failed give 1 in each bucket, and the reports' "not done" count is
// sending + waiting = 2.
journal::RowCounts counts_of(const std::vector<journal::RowRecord>& rows)
{
    journal::RowCounts counts;
    for (const journal::RowRecord& row : rows) {
        switch (row.state) {
        case journal::RowState::waiting: ++counts.waiting; break;
        case journal::RowState::sending:
        case journal::RowState::uploaded:
        case journal::RowState::pinning:
        case journal::RowState::linking: ++counts.sending; break;
        case journal::RowState::done: ++counts.done; break;
        case journal::RowState::failed: ++counts.failed; break;
        }
    }
    return counts;
}

std::string optional_time(const std::optional<journal::UnixMillis>& when)
{
    return when ? utc_time_text(*when) : std::string();
}

std::string table_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows)
{
    const journal::RowCounts counts = counts_of(rows);
    std::string text =
        say(Say::report_heading, {std::to_string(batch.id), terminal_text(batch.account), utc_time_text(batch.started)});
    if (batch.ended)
        text += say(Say::report_ended, {utc_time_text(*batch.ended)});
    text += say(Say::report_counts, {status_words(batch.status), files_text(static_cast<std::size_t>(counts.total())),
                                     std::to_string(counts.done), std::to_string(counts.failed)});
    if (counts.sending + counts.waiting > 0)
        text += say(Say::not_done_count, {files_text(static_cast<std::size_t>(counts.sending + counts.waiting))});
    text += "\n";

    const app::Language language = run_language();
    std::vector<std::vector<std::string>> cells = {
        {"#", say(Say::column_state), say(Say::column_board), say(Say::column_path), say(Say::column_outcome)}};
    for (const journal::RowRecord& row : rows) {
        const RowFacts facts = facts_of(row);
        std::string outcome;
        // The outcome column takes, in order: the pin address, then an ended row's sentence with
        // its code, then a note on where a cut-off row stopped. A waiting or linking row with
        // neither of the first two leaves it blank.
        if (const std::optional<std::string> address = facts.pin_address())
            outcome = *address;
        else if (facts.ended && !facts.outcome.sentence.in(language).empty())
            outcome = terminal_text(facts.outcome.sentence.in(language)) + " (" + terminal_text(facts.outcome.code()) + ")";
        else if (row.state == journal::RowState::sending)
            outcome = say(Say::cut_in_upload);
        else if (row.state == journal::RowState::uploaded)
            outcome = say(Say::cut_after_upload);
        else if (row.state == journal::RowState::pinning)
            outcome = say(Say::cut_in_pin);
        // An ended row shows its outcome mark, any other row its state word; settled rows get the
        // extra word either way.
        std::string state = facts.ended ? std::string(app::mark_of(facts.outcome)) : state_words(row.state);
        if (row.settled)
            state += say(Say::settled);
        // The index is shown 1-based here, while the CSV writes row.key.index as it is.
        cells.push_back({std::to_string(row.key.index + 1), state, terminal_text(row.board_title),
                         terminal_text(row.path), outcome});
    }
    // Every column but the last is padded to its widest cell.
    std::vector<std::size_t> widths(cells.front().size(), 0);
    // The header row counts toward the widths, and display_width keeps wide characters aligned.
    for (const auto& line : cells)
        for (std::size_t column = 0; column + 1 < line.size(); ++column)
            widths[column] = std::max(widths[column], display_width(line[column]));
    for (const auto& line : cells) {
        std::string joined;
        for (std::size_t column = 0; column < line.size(); ++column)
            joined += column + 1 < line.size() ? pad_to_width(line[column], widths[column]) + "  " : line[column];
        // Padding before an empty last column would leave trailing blanks, so they are trimmed.
        while (!joined.empty() && joined.back() == ' ')
            joined.pop_back();
        text += joined + "\n";
    }
    return text;
}

// Without to_terminal the fields stay raw, so a file keeps the exact bytes. The header row goes
// through the same transforms as every other row.
std::string csv_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows,
                     bool to_terminal)
{
    std::vector<text::TableRow> table = {{"batch", "index", "position", "path", "board_id", "board_title", "state",
                                          "mark", "reason", "sentence", "file_id", "pin_id", "pin_address", "started",
                                          "finished", "settled"}};
    const app::Language language = run_language();
    for (const journal::RowRecord& row : rows) {
        const RowFacts facts = facts_of(row);
        const app::RowOutcome& outcome = facts.outcome;
        // Fields that only an ended row has stay empty for a row still going, and a file_id of 0
        // or less is written as empty.
        table.push_back({std::to_string(batch.id), std::to_string(row.key.index), std::to_string(row.position),
                         row.path, std::to_string(row.board_id), row.board_title,
                         std::string(journal::state_name(row.state)),
                         facts.ended ? std::string(app::mark_of(outcome)) : "", facts.ended ? outcome.code() : "",
                         facts.ended ? outcome.sentence.in(language) : "",
                         outcome.file_id > 0 ? std::to_string(outcome.file_id) : "", outcome.pin_id,
                         facts.pin_address().value_or(""), optional_time(row.started), optional_time(row.finished),
                         row.settled ? "yes" : "no"});
    }
    if (to_terminal)
        // Made spreadsheet-safe first, so a field that starts with a tab or CR keeps its
        // apostrophe once that character is an escape; the escapes hold no CR or LF, so each
        // record is one line.
        for (text::TableRow& row : table)
            for (std::string& field : row)
                field = terminal_text(text::spreadsheet_safe(field));
    return text::csv_document(table);
}

// One line per row, then the batch record last, its totals taken from the same rows.
std::string json_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows)
{
    std::string text;
    for (const journal::RowRecord& row : rows) {
        JsonLine line;
        add_row_record(line, facts_of(row), run_language());
        text += line.line();
    }
    const journal::RowCounts counts = counts_of(rows);
    BatchFacts facts;
    facts.batch = batch.id;
    facts.account = batch.account;
    facts.status = status_name(batch.status);
    facts.started = batch.started;
    facts.ended = batch.ended;
    facts.total = counts.total();
    facts.done = counts.done;
    facts.failed = counts.failed;
    // Rows still waiting and rows in any in-flight state together make up not_done.
    facts.not_done = counts.sending + counts.waiting;
    JsonLine line;
    add_batch_record(line, facts);
    return text + line.line();
}

} // namespace

// to_terminal affects only the CSV; a format value outside the enum falls back to the table.
std::string report_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows,
                        ReportFormat format, bool to_terminal)
{
    switch (format) {
    case ReportFormat::table: return table_text(batch, rows);
    case ReportFormat::csv: return csv_text(batch, rows, to_terminal);
    case ReportFormat::json: return json_text(batch, rows);
    }
    return table_text(batch, rows);
}

} // namespace yejian::cli
