#pragma once
// The batch as the upload journal keeps it, step by step: the batch and its rows are written
// when it starts; each request of a row is preceded by the state that says what it may make
// ("sending" before the upload, "pinning" before the pin creation) and followed by what it
// gave (the file id and content hash: "uploaded"; the pin id: "linking"); the row's outcome when
// it ends, and the end of a batch that finished. Each write is on disk before the batch sends
// its next request, so a batch cut off at any moment leaves rows that tell exactly what may
// exist (journal::recovery_of).
//
// A journal that fails during the batch halts it before its next request: a batch that went
// on unrecorded would be sent again whole by the next resume. A journal unusable from the
// start lets the batch run unrecorded, its problem told by the front end.

#include "app/batch_observer.h"
#include "journal/journal.h"

#include <memory>
#include <optional>
#include <string>

namespace yejian::app {

// A plan begun in the journal: the batch's number (none when the journal could not take it),
// and the plan as it runs. Rows that take up earlier rows were claimed in the same transaction
// the batch began in; a row another program (or an earlier batch) had already claimed is left
// out of the plan, and `left_out` holds those rows as they were.
struct RecordedPlan {
    std::optional<journal::BatchId> batch;
    BatchPlan plan;
    std::vector<BatchRow> left_out;
};
RecordedPlan begin_recorded_batch(journal::Journal* journal, const std::string& account, BatchPlan plan);

class JournalObserver final : public BatchObserver {
public:
    // A batch begun with begin_recorded_batch; `batch` none: nothing is recorded.
    JournalObserver(std::shared_ptr<journal::Journal> journal, std::optional<journal::BatchId> batch);
    // A batch that begins in the journal when it starts, under `account` (its URL name).
    JournalObserver(std::shared_ptr<journal::Journal> journal, std::string account);

    void batch_started(const BatchPlan& plan) override;
    void row_started(std::size_t index, const BatchRow& row) override;
    void waiting_for_network(std::size_t, const BatchRow&, const NetworkWait&) override {}
    void row_progressed(std::size_t index, const BatchRow& row, const RowProgress& progress) override;
    void row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome) override;
    void batch_ended(BatchEnd how) override;
    std::string halt_reason() const override { return halt_reason_; }

    // The batch's number in the journal, once it has begun there.
    std::optional<journal::BatchId> batch_id() const { return batch_; }

private:
    void written(bool ok);

    std::shared_ptr<journal::Journal> journal_;
    std::string account_;
    std::optional<journal::BatchId> batch_;
    bool begun_ = false;
    std::string halt_reason_;
};

// Milliseconds since the epoch, as the journal keeps times.
journal::UnixMillis unix_millis(WallClock::time_point when);
WallClock::time_point wall_time(journal::UnixMillis millis);

// A row of the journal as the engine's outcome: its ids and times, and for a row that ended
// ("done" or "failed") its code parsed (an unknown one kept as it was), its Chinese sentence as
// the journal kept it and as English the reason's summary. Times the journal lacks are the epoch.
RowOutcome outcome_of(const journal::RowRecord& record);

} // namespace yejian::app
