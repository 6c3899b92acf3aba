#pragma once
// The rows of a batch the terminal program starts, from what it is given: files named on the
// command line (rows taken up from the journal are app::row_taking_up's). Rows are
// numbered 0.. in order, as the windows number their list.

#include "app/batch_plan.h"
#include "app/session_state.h"
#include "journal/journal_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace yejian::cli {

// Each file once, in the order given: a file named again (by another path, through a folder, or
// as a hard link of one already listed) is left out. Paths are made absolute, without following
// links (the pin description is the file name as named), so the journal's rows can be resumed
// from any folder. A path that can no longer be looked at is kept as it is.
std::vector<std::string> distinct_files(const std::vector<std::string>& files);

app::BatchPlan plan_of_files(const std::vector<std::string>& files, const app::BoardRecord& board,
                             std::int32_t pause_seconds);

} // namespace yejian::cli
