#include "cli/batch_tally.h"

namespace yejian::cli {

void BatchTally::batch_started(const app::BatchPlan& plan) { count_ = app::BatchCount::of(plan); }

void BatchTally::row_started(std::size_t, const app::BatchRow& row) { current_path_ = row.path; }

void BatchTally::row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome)
{
    count_.count(outcome);
    if (!outcome.pinned && (outcome.reason == "stopped" || outcome.reason == "journal-failed" ||
                              outcome.reason == "signed-out"))
        cut_off_path_ = row.path;
    current_path_.clear();
}

} // namespace yejian::cli
