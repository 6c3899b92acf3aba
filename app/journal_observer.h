#pragma once
// The batch as the upload journal keeps it: the batch and its rows are written when it starts,
// each row "sending" before its upload and its outcome right after it ends, and the end of a
// batch that finished. A batch the program's end cut short gets no end and its row in flight
// stays "sending": like a batch a crash cut off, it is offered again after the next sign-in,
// the row that may already be a pin marked as such.

#include "app/batch_observer.h"
#include "journal/journal.h"

#include <memory>
#include <optional>
#include <string>

namespace yejian::app {

class JournalObserver final : public BatchObserver {
public:
    // `account` is the account's URL name. A journal that cannot be written changes nothing for
    // the batch: its problem waits in the journal for the front end to show.
    JournalObserver(std::shared_ptr<journal::Journal> journal, std::string account);

    void batch_started(const BatchPlan& plan) override;
    void row_started(std::size_t index, const BatchRow& row) override;
    void waiting_for_network(std::size_t, const BatchRow&, const NetworkWait&) override {}
    void row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome) override;
    void batch_ended(BatchEnd how) override;

    // The batch's number in the journal, once it has begun there.
    std::optional<journal::BatchId> batch_id() const { return batch_; }

private:
    std::shared_ptr<journal::Journal> journal_;
    std::string account_;
    std::optional<journal::BatchId> batch_;
};

// Milliseconds since the epoch, as the journal keeps times.
journal::UnixMillis unix_millis(WallClock::time_point when);

} // namespace yejian::app
