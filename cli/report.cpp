#include "cli/report.h"

#include "cli/json_writer.h"
#include "cli/output_text.h"
#include "cli/row_facts.h"
#include "cli/time_text.h"
#include "text/table_text.h"

#include <algorithm>

namespace yejian::cli {
namespace {

std::string_view status_name(journal::BatchStatus status)
{
    switch (status) {
    case journal::BatchStatus::running: return "running";
    case journal::BatchStatus::cut_off: return "cut-off";
    case journal::BatchStatus::finished: return "finished";
    case journal::BatchStatus::stopped: return "stopped";
    }
    return "running";
}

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
    std::string text = "batch " + std::to_string(batch.id) + " of " + terminal_text(batch.account) + ", started " +
                       utc_time_text(batch.started);
    if (batch.ended)
        text += ", ended " + utc_time_text(*batch.ended);
    text += ", " + std::string(status_name(batch.status)) + ": " + std::to_string(counts.total()) + " files, √ " +
            std::to_string(counts.done) + ", × " + std::to_string(counts.failed);
    if (counts.sending + counts.waiting > 0)
        text += ", " + std::to_string(counts.sending + counts.waiting) + " not done";
    text += "\n";

    std::vector<std::vector<std::string>> cells = {{"#", "state", "board", "path", "pin address or reason"}};
    for (const journal::RowRecord& row : rows) {
        const RowFacts facts = facts_of(row);
        std::string outcome;
        if (const std::optional<std::string> address = facts.pin_address())
            outcome = *address;
        else if (facts.sentence)
            outcome = terminal_text(*facts.sentence) + (facts.reason ? " (" + *facts.reason + ")" : "");
        else if (row.state == journal::RowState::sending)
            outcome = "cut off during its upload: no pin was asked for";
        else if (row.state == journal::RowState::uploaded)
            outcome = "uploaded, cut off before its pin was asked for";
        else if (row.state == journal::RowState::pinning)
            outcome = "cut off while its pin was made: it may already be a pin";
        std::string state = facts.mark.value_or(std::string(journal::state_name(row.state)));
        if (row.settled)
            state += ", settled";
        cells.push_back({std::to_string(row.key.index + 1), state, terminal_text(row.board_title),
                         terminal_text(row.path), outcome});
    }
    // Every column but the last is padded to its widest cell.
    std::vector<std::size_t> widths(cells.front().size(), 0);
    for (const auto& line : cells)
        for (std::size_t column = 0; column + 1 < line.size(); ++column)
            widths[column] = std::max(widths[column], display_width(line[column]));
    for (const auto& line : cells) {
        std::string joined;
        for (std::size_t column = 0; column < line.size(); ++column)
            joined += column + 1 < line.size() ? pad_to_width(line[column], widths[column]) + "  " : line[column];
        while (!joined.empty() && joined.back() == ' ')
            joined.pop_back();
        text += joined + "\n";
    }
    return text;
}

std::string csv_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows,
                     bool to_terminal)
{
    std::vector<text::TableRow> table = {{"batch", "index", "position", "path", "board_id", "board_title", "state",
                                          "mark", "reason", "sentence", "file_id", "pin_id", "pin_address", "started",
                                          "finished", "settled"}};
    for (const journal::RowRecord& row : rows) {
        const RowFacts facts = facts_of(row);
        table.push_back({std::to_string(batch.id), std::to_string(row.key.index), std::to_string(row.position),
                         row.path, std::to_string(row.board_id), row.board_title,
                         std::string(journal::state_name(row.state)), facts.mark.value_or(""),
                         facts.reason.value_or(""), facts.sentence.value_or(""),
                         facts.file_id ? std::to_string(*facts.file_id) : "", facts.pin_id.value_or(""),
                         facts.pin_address().value_or(""), optional_time(facts.started),
                         optional_time(facts.finished), row.settled ? "yes" : "no"});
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

std::string json_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows)
{
    std::string text;
    for (const journal::RowRecord& row : rows) {
        JsonLine line;
        line.text("type", "row")
            .number("batch", batch.id)
            .number("index", row.key.index)
            .text("state", journal::state_name(row.state))
            .boolean("settled", row.settled);
        add_row_facts(line, facts_of(row));
        text += line.line();
    }
    const journal::RowCounts counts = counts_of(rows);
    JsonLine line;
    line.text("type", "batch")
        .number("batch", batch.id)
        .text("account", batch.account)
        .text("started", utc_time_text(batch.started))
        .text_or_null("ended", batch.ended ? std::optional(utc_time_text(*batch.ended)) : std::nullopt)
        .text("status", status_name(batch.status))
        .number("total", counts.total())
        .number("done", counts.done)
        .number("failed", counts.failed)
        .number("sending", counts.sending)
        .number("waiting", counts.waiting);
    return text + line.line();
}

} // namespace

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
