#pragma once
// What a batch has done so far, counted from its events: how many rows it has and how many
// finished, were pinned or failed, how long the finished rows took, the row in flight, and how
// the batch ended. The outputs read it for the progress and the summary, the command for its
// exit status. Its observer calls come from the batch's thread, which is the thread that
// reads it.

#include "app/batch_count.h"
#include "app/batch_observer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace yejian::cli {

class BatchTally final : public app::BatchObserver {
public:
    void batch_started(const app::BatchPlan& plan) override;
    void row_started(std::size_t index, const app::BatchRow& row) override;
    void waiting_for_network(std::size_t, const app::BatchRow&, const app::NetworkWait&) override {}
    void row_finished(std::size_t index, const app::BatchRow& row, const app::RowOutcome& outcome) override;
    void batch_ended(app::BatchEnd how) override { ended_ = how; }

    std::size_t total() const { return count_.total; }
    std::size_t finished() const { return count_.finished(); }
    std::size_t pinned() const { return count_.pinned; }
    // "×" rows, the one the program's end cut short not counted.
    std::size_t failed() const { return count_.failed; }
    // Rows the batch never finished: the one cut short and those never started.
    std::size_t not_done() const { return count_.total - count_.pinned - count_.failed; }
    std::int32_t pause_seconds() const { return count_.pause_seconds; }
    const std::string& current_path() const { return current_path_; }
    // The row the program's end cut short, if any: it may already be a pin.
    const std::string& cut_off_path() const { return cut_off_path_; }
    std::optional<app::BatchEnd> ended() const { return ended_; }
    // When the batch started, in Unix milliseconds.
    std::int64_t started_at() const { return started_at_; }

    // The windows' estimate.
    std::optional<std::chrono::minutes> time_left() const { return count_.time_left(); }

private:
    app::BatchCount count_;
    std::string current_path_;
    std::string cut_off_path_;
    std::optional<app::BatchEnd> ended_;
    std::int64_t started_at_ = 0;
};

} // namespace yejian::cli
