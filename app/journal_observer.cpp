/*
 * Connects the batch engine to the upload journal. begin_recorded_batch claims a plan's rows and
 * begins the batch in one journal call, before the engine runs. JournalObserver then writes each
 * row's steps and end under the shared batch_ id, and only once batch_ holds a value. The first
 * failed write sets halt_reason_, which the engine reads to stop the batch. outcome_of goes the
 * other way, rebuilding an engine outcome from a stored row, and unix_millis and wall_time convert
 * times between the two.
 */
#include "app/journal_observer.h"

namespace yejian::app {

journal::UnixMillis unix_millis(WallClock::time_point when)
{
    // duration_cast truncates toward zero, so any sub-millisecond part of the time is dropped.
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

WallClock::time_point wall_time(journal::UnixMillis millis)
{
    // This is the inverse of unix_millis: 1500 gives the epoch plus 1.5 seconds.
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(std::chrono::milliseconds(millis)));
}

RowOutcome outcome_of(const journal::RowRecord& record)
{
    RowOutcome outcome;
    outcome.pinned = record.state == journal::RowState::done;
    outcome.file_id = record.file_id.value_or(0);
    outcome.pin_id = record.pin_id.value_or("");
    outcome.content_sha256 = record.content_sha256.value_or("");
    // A time the journal lacks becomes 0, that is, the epoch.
    outcome.started = wall_time(record.started.value_or(0));
    outcome.finished = wall_time(record.finished.value_or(0));
    // A row still in progress keeps Reason::unknown and an empty sentence.
    if (record.state != journal::RowState::done && record.state != journal::RowState::failed)
        return outcome;
    // A done row without a stored code reads as "pinned". A failed row without one passes an empty
    // code to reason_of.
    const std::string code = record.reason_code.value_or(outcome.pinned ? "pinned" : "");
    outcome.reason = reason_of(code);
    // The raw code is kept so that code() gives it back exactly as it was stored.
    if (outcome.reason == Reason::unknown)
        outcome.unknown_code = code;
    // A pinned row's sentence is rebuilt from its pin address in both languages. Any other row
    // takes its Chinese from the journal and its English from the reason's summary.
    if (outcome.pinned && !outcome.pin_id.empty()) {
        SentenceParts parts;
        parts.reason = Reason::pinned;
        parts.address = pin_address(outcome.pin_id);
        outcome.sentence = wording_of(parts);
    } else {
        outcome.sentence.chinese = record.reason.value_or("");
        outcome.sentence.english = std::string(entry_of(outcome.reason).english_summary);
    }
    return outcome;
}

RecordedPlan begin_recorded_batch(journal::Journal* journal, const std::string& account, BatchPlan plan)
{
    RecordedPlan recorded;
    // With no journal the plan runs whole and unrecorded, and batch stays none.
    if (!journal) {
        recorded.plan = std::move(plan);
        return recorded;
    }
    std::vector<journal::NewRow> rows;
    rows.reserve(plan.rows.size());
    for (const BatchRow& row : plan.rows) {
        journal::NewRow& added = rows.emplace_back();
        added.position = row.position;
        added.path = row.path;
        added.board_id = row.board_id;
        added.board_title = row.board_title;
        added.takes_up = row.takes_up;
        // A row resuming at a later step enters the journal in that step's state: create_pin
        // starts as uploaded, any other later start as linking. Ids and the hash carry over only
        // when they are set.
        if (row.start != RowStart::upload) {
            added.state = row.start == RowStart::create_pin ? journal::RowState::uploaded : journal::RowState::linking;
            if (row.file_id > 0)
                added.facts.file_id = row.file_id;
            if (!row.pin_id.empty())
                added.facts.pin_id = row.pin_id;
            if (!row.content_sha256.empty())
                added.facts.content_sha256 = row.content_sha256;
        }
    }
    const std::optional<journal::Journal::Begun> begun = journal->begin_claiming_batch(account, rows);
    // When the journal cannot begin the batch, the whole plan runs unrecorded.
    if (!begun) {
        recorded.plan = std::move(plan);
        return recorded;
    }
    recorded.batch = begun->id;
    std::vector<BatchRow> taken;
    taken.reserve(plan.rows.size());
    // taken is index-aligned with plan.rows. With taken {true, false, true}, rows 0 and 2 run in
    // their order and row 1 goes to left_out.
    for (std::size_t i = 0; i < plan.rows.size(); ++i)
        (begun->taken[i] ? taken : recorded.left_out).push_back(std::move(plan.rows[i]));
    plan.rows = std::move(taken);
    recorded.plan = std::move(plan);
    return recorded;
}

// begun_ is true so that batch_started does not begin a second batch. A none batch records
// nothing.
JournalObserver::JournalObserver(std::shared_ptr<journal::Journal> journal, std::optional<journal::BatchId> batch)
    : journal_(std::move(journal)), batch_(batch), begun_(true)
{
}

// batch_ stays none until batch_started begins the batch under account_.
JournalObserver::JournalObserver(std::shared_ptr<journal::Journal> journal, std::string account)
    : journal_(std::move(journal)), account_(std::move(account))
{
}

void JournalObserver::batch_started(const BatchPlan& plan)
{
    // The batch is begun at most once, and not at all without a journal.
    if (!journal_ || begun_)
        return;
    begun_ = true;
    std::vector<journal::NewRow> rows;
    rows.reserve(plan.rows.size());
    for (const BatchRow& row : plan.rows)
        rows.push_back({row.position, row.path, row.board_id, row.board_title});
    // If begin_batch gives none, every later row event is skipped and the batch runs unrecorded.
    batch_ = journal_->begin_batch(account_, rows);
}

void JournalObserver::written(bool ok)
{
    // Successful writes change nothing, and only the first failure's reason is kept.
    if (ok || !halt_reason_.empty())
        return;
    const std::optional<journal::Problem> problem = journal_->problem();
    // The journal's message gets its detail appended in full-width parentheses; without a problem
    // report a fixed sentence is used.
    halt_reason_ = problem ? problem->message + (problem->detail.empty() ? "" : "（" + problem->detail + "）")
                           : std::string("上传记录无法写入");
}

void JournalObserver::row_started(std::size_t index, const BatchRow& row)
{
    // A row that starts after its upload began in the journal in the state it starts from.
    if (batch_ && row.start == RowStart::upload)
        written(journal_->row_sending(*batch_, static_cast<std::int64_t>(index), unix_millis(WallClock::now())));
}

void JournalObserver::row_progressed(std::size_t index, const BatchRow&, const RowProgress& progress)
{
    if (!batch_)
        return;
    const auto row = static_cast<std::int64_t>(index);
    journal::StepFacts facts;
    if (progress.file_id > 0)
        facts.file_id = progress.file_id;
    if (!progress.pin_id.empty())
        facts.pin_id = progress.pin_id;
    if (!progress.content_sha256.empty())
        facts.content_sha256 = progress.content_sha256;
    // The event uploaded maps to the state uploaded and pinning to pinning; any other event is
    // recorded as linking.
    const journal::RowState state = progress.event == RowProgress::Event::uploaded ? journal::RowState::uploaded
                                    : progress.event == RowProgress::Event::pinning ? journal::RowState::pinning
                                                                                    : journal::RowState::linking;
    written(journal_->row_reached(*batch_, row, state, facts));
}

void JournalObserver::row_finished(std::size_t index, const BatchRow& row, const RowOutcome& outcome)
{
    // A row the program's end, a failed write or a lapsed session cut short keeps the state of
    // its last step: it tells what may exist.
    if (!batch_ || cuts_batch(outcome.reason))
        return;
    journal::RowEnd recorded;
    // Every outcome that is not pinned is stored as failed, together with its code and Chinese
    // sentence.
    recorded.result = outcome.pinned ? journal::RowEnd::Result::done : journal::RowEnd::Result::failed;
    recorded.reason_code = outcome.code();
    recorded.reason = outcome.sentence.chinese; // the windows show the journal's sentences
    if (outcome.file_id > 0)
        recorded.file_id = outcome.file_id;
    if (!outcome.pin_id.empty())
        recorded.pin_id = outcome.pin_id;
    if (!outcome.content_sha256.empty())
        recorded.content_sha256 = outcome.content_sha256;
    recorded.started = unix_millis(outcome.started);
    recorded.finished = unix_millis(outcome.finished);
    written(journal_->row_finished(*batch_, static_cast<std::int64_t>(index), recorded));
    (void)row;
}

void JournalObserver::batch_ended(BatchEnd how)
{
    // Only a batch that finished is closed in the journal; any other ending leaves the batch and
    // its rows as they were last written.
    if (batch_ && how == BatchEnd::finished)
        journal_->end_batch(*batch_, journal::BatchEnding::finished, unix_millis(WallClock::now()));
}

} // namespace yejian::app
