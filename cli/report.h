#pragma once
// A batch of the upload journal as `yejian-cli report` prints it.
//
// table  for a person at a terminal: a heading line (the batch, its account, when it started
//        and ended, how it stands, the counts), then aligned columns: #, mark or state, board,
//        path, and the pin address or the reason. Text from outside is made harmless for a
//        terminal (see output_text.h).
// csv    a CSV document (UTF-8 byte-order mark, CR LF, RFC 4180 quoting) with a header line:
//        batch, index, position, path, board_id, board_title, state, mark, reason, sentence,
//        file_id, pin_id, pin_address, started, finished, settled. Written to a terminal, each
//        field's control characters are shown as escapes (see terminal_text), so a path or a
//        board title cannot drive the terminal; a field that held a CR or LF is then one line.
//        Anywhere else the document is exact: a script reads every field's bytes back.
// json   JSON lines: one row record per row, then one batch record (row_facts.h: the same
//        records as the batches' --json).
// The table's words and the sentences are in the run's language (language.h); a row read from
// the journal has its Chinese sentence as the journal kept it, and in English its reason's
// summary. CSV and JSON names and words never change.
// Times are ISO 8601 in UTC.

#include "cli/command_line.h"
#include "journal/journal_records.h"

#include <string>
#include <vector>

namespace yejian::cli {

// `to_terminal`: stdout is a terminal (only csv reads it; the table is always made harmless).
std::string report_text(const journal::BatchRecord& batch, const std::vector<journal::RowRecord>& rows,
                        ReportFormat format, bool to_terminal = false);

} // namespace yejian::cli
