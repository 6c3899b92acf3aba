#pragma once
// How a running batch shows on the terminal program's output, one of three ways:
//
// live  (stdout is a terminal): one status line redrawn in place — k / N, √ a, × b, the file
//       in flight or the pause before the next, the time left as the windows estimate it, or
//       the wait for the network — and a permanent line for each finished file: its mark, its
//       path and its pin address or the reason sentence with its code; a summary at the end.
// lines (stdout is not a terminal): exactly one line per finished file and nothing else,
//       "√ TAB path TAB pin-address" or "× TAB path TAB reason-code TAB sentence"; the path
//       and the sentence are escaped_field (output_text.h): "\t", "\n", "\\" and "\xNN",
//       so a line is always one line and a script gets a path's exact bytes back.
//       Waits for the network are told on stderr.
// json  (--json): one row record per finished file, then one batch record (row_facts.h: the
//       same records as `report --format json`). Waits for the network are told on stderr.
// Every text is in the run's language (language.h); JSON words are not.

#include "app/batch_observer.h"
#include "app/folder_sync.h"
#include "cli/batch_tally.h"
#include "cli/console.h"
#include "journal/journal_records.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace yejian::cli {

enum class OutputMode { live, lines, json };

// A file left out of a batch before it starts, told in the output's own form: in lines and live
// mode "MARK TAB path TAB reason-code TAB detail" (fields escaped as in lines mode) ("=" already-pinned with the pin address, "?"
// pin-unsure with the sentence); in json mode {"type":"left_out","mark","path","reason","detail"}
// (and "path_bytes" as in row_facts.h).
struct LeftOutFile {
    std::string mark;
    std::string path;
    std::string reason;
    std::string detail;
};
void print_left_out(OutputMode mode, Console& console, const LeftOutFile& file);

// The detail of a file a sync or an upload holds back, in the run's language.
std::string held_back_words(const app::SyncChoice::Held& file);

// The output reads `tally` (which must see each event before it) and asks `journal_batch` for
// the batch's number in the journal when it ends.
std::shared_ptr<app::BatchObserver> make_batch_output(OutputMode mode, Console& console, const BatchTally& tally,
                                                      std::function<std::optional<journal::BatchId>()> journal_batch);

} // namespace yejian::cli
