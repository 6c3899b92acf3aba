/*
 * Records each batch event under one mutex, so a test thread can read copies while the batch
 * thread writes. Started rows, network waits and outcomes are appended in arrival order. Marks and
 * finished flags are indexed by row and grow on demand. row_finished and batch_ended wake the
 * condition variable, and wait_for_row blocks on it until a row's flag is set. The after_row and
 * on_wait hooks run after the lock is released, so a hook may call the readers without deadlocking
 * on the mutex.
 */
#include "recording_observer.h"

namespace yejian::app::testing {

void RecordingObserver::row_started(std::size_t index, const BatchRow&)
{
    std::lock_guard lock(mutex_);
    started_.push_back(index);
}

void RecordingObserver::waiting_for_network(std::size_t, const BatchRow&, const NetworkWait& wait)
{
    // The count is taken inside the lock so the hook sees this wait counted, even though the hook
    // is called after the lock is released.
    std::size_t waits = 0;
    {
        std::lock_guard lock(mutex_);
        waits_.push_back(wait);
        waits = waits_.size();
    }
    if (on_wait)
        on_wait(waits);
}

void RecordingObserver::row_finished(std::size_t index, const BatchRow&, const RowOutcome& outcome)
{
    {
        std::lock_guard lock(mutex_);
        // A row past the constructor's count grows marks with the imported sign: with 3 rows,
        // index 5 makes marks 3 and 4 that sign too.
        if (index >= marks_.size())
            marks_.resize(index + 1, std::string(imported));
        marks_[index] = std::string(mark_of(outcome));
        // finished_ starts empty, so any index grows it and unfinished rows in between stay false.
        if (finished_.size() <= index)
            finished_.resize(index + 1, false);
        finished_[index] = true;
        outcomes_.push_back(outcome);
    }
    // Notified after the lock is released, so a woken wait_for_row can take the mutex at once.
    changed_.notify_all();
    if (after_row)
        after_row(index);
}

void RecordingObserver::batch_ended(BatchEnd how)
{
    {
        std::lock_guard lock(mutex_);
        ended_ = how;
    }
    changed_.notify_all();
}

std::vector<std::string> RecordingObserver::marks() const
{
    std::lock_guard lock(mutex_);
    return marks_;
}

std::vector<std::string> RecordingObserver::reasons() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> reasons;
    // Built from outcomes_, so the order is finishing order, not row index.
    for (const RowOutcome& outcome : outcomes_)
        reasons.push_back(outcome.code());
    return reasons;
}

std::vector<RowOutcome> RecordingObserver::outcomes() const
{
    std::lock_guard lock(mutex_);
    return outcomes_;
}

std::vector<std::size_t> RecordingObserver::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::vector<NetworkWait> RecordingObserver::waits() const
{
    std::lock_guard lock(mutex_);
    return waits_;
}

std::optional<BatchEnd> RecordingObserver::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

bool RecordingObserver::wait_for_row(std::size_t index, std::chrono::seconds bound) const
{
    std::unique_lock lock(mutex_);
    // The size check must come first because finished_ may still be shorter than index; on timeout
    // the predicate's last value is returned.
    return changed_.wait_for(lock, bound, [&] { return index < finished_.size() && finished_[index]; });
}

} // namespace yejian::app::testing
