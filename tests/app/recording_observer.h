#pragma once
// A batch observer in memory, for tests of the engine without any window: it keeps every
// event, and a test reads them from its own thread while the batch runs on another.

#include "app/batch_observer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace yejian::app::testing {

class RecordingObserver final : public BatchObserver {
public:
    explicit RecordingObserver(std::size_t rows) : marks_(rows, std::string(imported)) {}

    // Called on the batch thread after the event is kept and before the batch goes on, so a
    // test starts or ends an outage at that very point: after a row (its index), or when the
    // batch begins a wait for the network (the waits so far, this one counted). Set before
    // the batch starts.
    std::function<void(std::size_t index)> after_row;
    std::function<void(std::size_t waits)> on_wait;

    static constexpr std::string_view imported = "－";

    void row_started(std::size_t index, const BatchRow& row) override;
    void waiting_for_network(std::size_t index, const BatchRow& row, const NetworkWait& wait) override;
    void row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome) override;
    void batch_ended(BatchEnd how) override;

    std::vector<std::string> marks() const;
    std::vector<std::string> reasons() const;      // of the finished rows, in finishing order
    std::vector<RowOutcome> outcomes() const;      // in finishing order
    std::vector<std::size_t> started() const;      // indexes, in order
    std::vector<NetworkWait> waits() const;
    std::optional<BatchEnd> ended() const;
    // Waits until the row has finished; false when it has not after `bound` (a liveness bound
    // far above what the row should take).
    bool wait_for_row(std::size_t index, std::chrono::seconds bound) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> marks_;
    std::vector<bool> finished_;
    std::vector<RowOutcome> outcomes_;
    std::vector<std::size_t> started_;
    std::vector<NetworkWait> waits_;
    std::optional<BatchEnd> ended_;
};

} // namespace yejian::app::testing
