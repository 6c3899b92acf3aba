#pragma once
// One row as the terminal program reports it, whether it comes from a batch that just ran (the
// engine's outcome) or from the upload journal (a report): the same fields under the same JSON
// names in both, so a script reads --json output and `report --format json` alike.

#include "app/batch_plan.h"
#include "app/row_outcome.h"
#include "cli/json_writer.h"
#include "journal/journal_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace yejian::cli {

struct RowFacts {
    std::int64_t position = 0;
    std::string path;
    std::int64_t board_id = 0;
    std::string board_title;
    std::optional<std::string> mark;      // "√" or "×"; none for a row not finished
    std::optional<std::string> reason;    // the stable reason code
    std::optional<std::string> sentence;  // the one line the user is shown
    std::optional<std::int64_t> file_id;
    std::optional<std::string> pin_id;
    std::optional<journal::UnixMillis> started;
    std::optional<journal::UnixMillis> finished;

    // The pin's page, for a "√" row.
    std::optional<std::string> pin_address() const;
};

RowFacts facts_of(const app::BatchRow& row, const app::RowOutcome& outcome);
RowFacts facts_of(const journal::RowRecord& record);

// The fields: position, path, board_id, board_title, mark, reason, sentence, file_id, pin_id,
// pin_address, started, finished (ISO 8601 UTC); an absent value is null. A path that is not
// well-formed UTF-8 (JSON cannot carry it: its stray bytes read as U+FFFD) is followed by
// "path_bytes", its exact bytes in lower-case hex.
void add_row_facts(JsonLine& line, const RowFacts& facts);

// "path_bytes" when the path is not well-formed UTF-8; nothing otherwise.
void add_path_bytes(JsonLine& line, const std::string& path);

} // namespace yejian::cli
