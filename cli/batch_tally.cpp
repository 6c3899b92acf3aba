/*
 * Fills the tally from the batch's events: the count restarts from the plan, each finished row is
 * counted, and the path in flight is cleared when its row finishes.
 */
#include "cli/batch_tally.h"

#include "app/journal_observer.h"

namespace yejian::cli {

void BatchTally::batch_started(const app::BatchPlan& plan)
{
    count_ = app::BatchCount::of(plan);
    started_at_ = app::unix_millis(app::WallClock::now());
}

void BatchTally::row_started(std::size_t, const app::BatchRow& row) { current_path_ = row.path; }

void BatchTally::row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome)
{
    count_.count(outcome);
    // Only an unpinned row ended by a batch-cutting reason is kept; a later such row replaces it.
    if (!outcome.pinned && app::cuts_batch(outcome.reason))
        cut_off_path_ = row.path;
    current_path_.clear();
}

} // namespace yejian::cli
