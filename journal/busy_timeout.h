#pragma once
// How long a statement waits for another program's write to the journal file to finish
// before it fails: the window and yejian-cli may share the file, and a batch's rows are
// written in one short transaction.

namespace yejian::journal {

inline constexpr int busy_timeout_ms = 5000;

} // namespace yejian::journal
