#include "app/batch_count.h"

#include "app/time_left.h"

namespace yejian::app {

BatchCount BatchCount::of(const BatchPlan& plan)
{
    BatchCount count;
    count.total = plan.rows.size();
    count.pause_seconds = plan.pause_seconds;
    return count;
}

void BatchCount::count(const RowOutcome& outcome)
{
    if (outcome.pinned)
        ++pinned;
    else if (cuts_batch(outcome.reason))
        ++stopped;
    else
        ++failed;
    rows_time += std::chrono::duration_cast<std::chrono::milliseconds>(outcome.finished - outcome.started);
}

std::optional<std::chrono::minutes> BatchCount::time_left() const
{
    return estimated_time_left(finished(), total, rows_time, pause_seconds);
}

} // namespace yejian::app
