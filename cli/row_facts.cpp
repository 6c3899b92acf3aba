#include "cli/row_facts.h"

#include "app/journal_observer.h"
#include "app/upload_batch.h"
#include "cli/output_text.h"
#include "cli/time_text.h"

namespace yejian::cli {
namespace {

std::optional<std::string> time_text(const std::optional<journal::UnixMillis>& when)
{
    if (!when)
        return std::nullopt;
    return utc_time_text(*when);
}

} // namespace

std::optional<std::string> RowFacts::pin_address() const
{
    if (mark != app::done_mark || !pin_id)
        return std::nullopt;
    return app::pin_address(*pin_id);
}

RowFacts facts_of(const app::BatchRow& row, const app::RowOutcome& outcome)
{
    RowFacts facts;
    facts.position = row.position;
    facts.path = row.path;
    facts.board_id = row.board_id;
    facts.board_title = row.board_title;
    facts.mark = std::string(app::mark_of(outcome));
    facts.reason = outcome.reason;
    facts.sentence = outcome.sentence;
    if (outcome.file_id > 0)
        facts.file_id = outcome.file_id;
    if (!outcome.pin_id.empty())
        facts.pin_id = outcome.pin_id;
    facts.started = app::unix_millis(outcome.started);
    facts.finished = app::unix_millis(outcome.finished);
    return facts;
}

RowFacts facts_of(const journal::RowRecord& record)
{
    RowFacts facts;
    facts.position = record.position;
    facts.path = record.path;
    facts.board_id = record.board_id;
    facts.board_title = record.board_title;
    if (record.state == journal::RowState::done)
        facts.mark = std::string(app::done_mark);
    else if (record.state == journal::RowState::failed)
        facts.mark = std::string(app::failed_mark);
    facts.reason = record.reason_code;
    facts.sentence = record.reason;
    facts.file_id = record.file_id;
    facts.pin_id = record.pin_id;
    facts.started = record.started;
    facts.finished = record.finished;
    return facts;
}

void add_path_bytes(JsonLine& line, const std::string& path)
{
    if (!is_utf8(path))
        line.text("path_bytes", hex_bytes(path));
}

void add_row_facts(JsonLine& line, const RowFacts& facts)
{
    line.number("position", facts.position).text("path", facts.path);
    add_path_bytes(line, facts.path);
    line.number("board_id", facts.board_id)
        .text("board_title", facts.board_title)
        .text_or_null("mark", facts.mark)
        .text_or_null("reason", facts.reason)
        .text_or_null("sentence", facts.sentence)
        .number_or_null("file_id", facts.file_id)
        .text_or_null("pin_id", facts.pin_id)
        .text_or_null("pin_address", facts.pin_address())
        .text_or_null("started", time_text(facts.started))
        .text_or_null("finished", time_text(facts.finished));
}

} // namespace yejian::cli
