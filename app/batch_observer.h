#pragma once
// How a batch tells what it does: the batch started, a row started, the network is being waited for, a row
// finished with its outcome, the batch ended and how. The batch calls these on its own thread,
// one at a time and in this order; an observer that serves a window hands the values over to
// the window's thread and never touches a widget from here.

#include "app/batch_plan.h"
#include "app/row_outcome.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace yejian::app {

// How a batch ended: every row done, or cut short because the program is ending.
enum class BatchEnd { finished, stopped };

// A step that reached nothing, and the batch waiting before it tries the step again.
struct NetworkWait {
    RowStep step = RowStep::upload;
    WallClock::time_point since;    // the first failed try of this step
    WallClock::time_point next_try; // when the step is tried again
    std::string words;              // libcurl's words for the last failure
};

class BatchObserver {
public:
    virtual ~BatchObserver() = default;

    // Before the first row, on the batch's thread.
    virtual void batch_started(const BatchPlan&) {}
    // `index` is the row's place in the plan (BatchPlan::rows), counted from 0.
    virtual void row_started(std::size_t index, const BatchRow& row) = 0;
    virtual void waiting_for_network(std::size_t index, const BatchRow& row, const NetworkWait& wait) = 0;
    virtual void row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome) = 0;
    virtual void batch_ended(BatchEnd how) = 0;
};

// Hands every event to each of several observers, in the order they were added.
class ObserverList final : public BatchObserver {
public:
    void add(std::shared_ptr<BatchObserver> observer) { observers_.push_back(std::move(observer)); }

    void batch_started(const BatchPlan& plan) override
    {
        for (auto& observer : observers_)
            observer->batch_started(plan);
    }
    void row_started(std::size_t index, const BatchRow& row) override
    {
        for (auto& observer : observers_)
            observer->row_started(index, row);
    }
    void waiting_for_network(std::size_t index, const BatchRow& row, const NetworkWait& wait) override
    {
        for (auto& observer : observers_)
            observer->waiting_for_network(index, row, wait);
    }
    void row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome) override
    {
        for (auto& observer : observers_)
            observer->row_finished(index, row, outcome);
    }
    void batch_ended(BatchEnd how) override
    {
        for (auto& observer : observers_)
            observer->batch_ended(how);
    }

private:
    std::vector<std::shared_ptr<BatchObserver>> observers_;
};

} // namespace yejian::app
