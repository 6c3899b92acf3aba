#pragma once
// Times as the terminal program writes them: ISO 8601 in UTC with milliseconds for results
// (JSON, CSV, the report), and the local wall-clock time for messages a person reads as they
// come.

#include "journal/journal_records.h"

#include <string>

namespace yejian::cli {

// "2026-12-12T13:04:05.123Z".
std::string utc_time_text(journal::UnixMillis when);
// "21:04:05", local time.
std::string local_clock_text(journal::UnixMillis when);

} // namespace yejian::cli
