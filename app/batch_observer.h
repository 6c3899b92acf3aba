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

// How a batch ended: every row done; cut short because the program is ending; or halted
// because an observer could no longer let it go on (the journal can no longer record it).
enum class BatchEnd { finished, stopped, halted };

// A step of a row that the next one depends on: the upload answered with its file id, the pin
// creation about to go out, the pin made with its id. Told before the next request goes out.
struct RowProgress {
    enum class Event { uploaded, pinning, pinned };
    Event event = Event::uploaded;
    std::int64_t file_id = 0;
    std::string pin_id;
    std::string content_sha256; // of the upload's file bytes; with `uploaded`
};

// A step that reached nothing, or that a busy service refused, and the batch waiting before it
// tries the step again.
struct NetworkWait {
    RowStep step = RowStep::upload;
    WallClock::time_point since;    // the first failed try of this step
    WallClock::time_point next_try; // when the step is tried again
    std::string words;              // libcurl's words for the last failure, or the service's status
    bool busy = false;              // the service answered that it is busy (429, 503)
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
    virtual void row_progressed(std::size_t, const BatchRow&, const RowProgress&) {}
    // Why no further request may go out (the user's words); empty: the batch goes on. Asked
    // before every request.
    virtual std::string halt_reason() const { return {}; }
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
    void row_progressed(std::size_t index, const BatchRow& row, const RowProgress& progress) override
    {
        for (auto& observer : observers_)
            observer->row_progressed(index, row, progress);
    }
    std::string halt_reason() const override
    {
        for (const auto& observer : observers_)
            if (std::string reason = observer->halt_reason(); !reason.empty())
                return reason;
        return {};
    }

private:
    std::vector<std::shared_ptr<BatchObserver>> observers_;
};

} // namespace yejian::app
