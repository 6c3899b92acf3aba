#include "app/journal_observer.h"

namespace yejian::app {

journal::UnixMillis unix_millis(WallClock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

JournalObserver::JournalObserver(std::shared_ptr<journal::Journal> journal, std::string account)
    : journal_(std::move(journal)), account_(std::move(account))
{
}

void JournalObserver::batch_started(const BatchPlan& plan)
{
    if (!journal_)
        return;
    std::vector<journal::NewRow> rows;
    rows.reserve(plan.rows.size());
    for (const BatchRow& row : plan.rows)
        rows.push_back({row.position, row.path, row.board_id, row.board_title});
    batch_ = journal_->begin_batch(account_, rows);
}

void JournalObserver::row_started(std::size_t index, const BatchRow&)
{
    if (batch_)
        journal_->row_sending(*batch_, static_cast<std::int64_t>(index), unix_millis(WallClock::now()));
}

void JournalObserver::row_finished(std::size_t index, const BatchRow&, const RowOutcome& outcome)
{
    // A row the program's end cut short stays "sending": it may already be a pin.
    if (!batch_ || outcome.reason == "stopped")
        return;
    journal::RowOutcome recorded;
    recorded.result = outcome.pinned ? journal::RowOutcome::Result::done : journal::RowOutcome::Result::failed;
    recorded.reason_code = outcome.reason;
    recorded.reason = outcome.sentence;
    if (outcome.file_id > 0)
        recorded.file_id = outcome.file_id;
    if (!outcome.pin_id.empty())
        recorded.pin_id = outcome.pin_id;
    recorded.started = unix_millis(outcome.started);
    recorded.finished = unix_millis(outcome.finished);
    journal_->row_finished(*batch_, static_cast<std::int64_t>(index), recorded);
}

void JournalObserver::batch_ended(BatchEnd how)
{
    if (batch_ && how == BatchEnd::finished)
        journal_->end_batch(*batch_, journal::BatchEnding::finished, unix_millis(WallClock::now()));
}

} // namespace yejian::app
