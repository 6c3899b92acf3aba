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
// json   JSON lines: one object per row ("type":"row", the batch, its index and state and
//        whether it is settled, with the fields of row_facts.h), then one for the batch
//        ("type":"batch": batch, account, started, ended, status, and the rows' counts by
//        state: total, done, failed, sending, waiting).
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
