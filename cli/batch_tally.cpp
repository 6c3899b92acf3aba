#include "cli/batch_tally.h"

#include "app/time_left.h"

namespace yejian::cli {

void BatchTally::batch_started(const app::BatchPlan& plan)
{
    total_ = plan.rows.size();
    pause_seconds_ = plan.pause_seconds;
}

void BatchTally::row_started(std::size_t, const app::BatchRow& row) { current_path_ = row.path; }

void BatchTally::row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome)
{
    if (outcome.pinned) {
        ++pinned_;
    } else if (outcome.reason == "stopped") {
        ++stopped_;
        cut_off_path_ = row.path;
    } else {
        ++failed_;
    }
    rows_time_ += std::chrono::duration_cast<std::chrono::milliseconds>(outcome.finished - outcome.started);
    current_path_.clear();
}

std::optional<std::chrono::minutes> BatchTally::time_left() const
{
    return app::estimated_time_left(finished(), total_, rows_time_, pause_seconds_);
}

} // namespace yejian::cli
