#pragma once
// How far a batch is, counted from its outcomes as they come: every front end shows the same
// counts and the same estimate of the time left from them.

#include "app/batch_plan.h"
#include "app/row_outcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace yejian::app {

struct BatchCount {
    std::size_t total = 0;
    std::size_t pinned = 0;
    std::size_t failed = 0;  // "×" rows, the one the program's end cut short not among them
    std::size_t stopped = 0; // cut short by the program's end, a journal that failed or a lapsed session
    std::int32_t pause_seconds = 0;
    std::chrono::milliseconds rows_time{0}; // what the finished rows took, pauses not counted

    // Nothing finished yet, of the plan's rows and pause.
    static BatchCount of(const BatchPlan& plan);
    void count(const RowOutcome& outcome);
    std::size_t finished() const { return pinned + failed + stopped; }
    // See time_left.h.
    std::optional<std::chrono::minutes> time_left() const;
};

} // namespace yejian::app
