/*
 * Shows a running batch on the terminal program's output by turning the batch's observer calls
 * into text. Live output redraws one status line from the shared tally and writes a permanent line
 * per finished row. The two outputs for scripts print one tab-separated line, or one JSON record,
 * per row and report network waits on stderr. The JSON output also writes a closing batch record.
 * Each output only reads the tally, so the tally must be updated before the output is told of the
 * same event. make_batch_output chooses among the three.
 */
#include "cli/batch_output.h"

#include "app/journal_observer.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "cli/json_writer.h"
#include "cli/language.h"
#include "cli/output_text.h"
#include "cli/row_facts.h"
#include "cli/time_text.h"

#include <filesystem>

namespace yejian::cli {
namespace {

std::string network_wait_text(const app::NetworkWait& wait)
{
    // The busy form is chosen when the service answered but was busy; otherwise the network could
    // not be reached. Both give the wait's start, the step and the next try as local clock times.
    std::string text = say(wait.busy ? Say::waiting_busy : Say::waiting_network,
                           {local_clock_text(app::unix_millis(wait.since)), app::step_name(wait.step, run_language()),
                            local_clock_text(app::unix_millis(wait.next_try))});
    if (!wait.words.empty())
        text += run_language() == app::Language::chinese ? "（" + app::one_line(wait.words) + "）"
                                                        : " (" + app::one_line(wait.words) + ")";
    return text;
}

std::string counts_text(const BatchTally& tally)
{
    // Example: 4 rows finished of 10, 3 pinned and 1 failed gives "4 / 10  √ 3  × 1".
    return std::to_string(tally.finished()) + " / " + std::to_string(tally.total()) + "  " +
           std::string(app::done_mark) + " " + std::to_string(tally.pinned()) + "  " +
           std::string(app::failed_mark) + " " + std::to_string(tally.failed());
}

std::string time_left_text(const BatchTally& tally)
{
    const std::optional<std::chrono::minutes> left = tally.time_left();
    if (!left)
        return {};
    // The estimate is split into hours and minutes: 135 minutes gives "2" and "15". With no
    // estimate the text is empty, so nothing is appended.
    return say(Say::time_left, {std::to_string(left->count() / 60), std::to_string(left->count() % 60)});
}

class LiveOutput final : public app::BatchObserver {
public:
    LiveOutput(Console& console, const BatchTally& tally) : console_(console), tally_(tally) {}

    void batch_started(const app::BatchPlan&) override { console_.status(counts_text(tally_)); }

    void row_started(std::size_t, const app::BatchRow& row) override
    {
        // Only the file name is shown, so a long folder path does not push the counts off the
        // status line.
        const std::string name = std::filesystem::path(row.path).filename().string();
        console_.status(counts_text(tally_) + say(Say::sending_file, {name}) + time_left_text(tally_));
    }

    void waiting_for_network(std::size_t, const app::BatchRow&, const app::NetworkWait& wait) override
    {
        console_.status(counts_text(tally_) + " · " + network_wait_text(wait));
    }

    void row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome) override
    {
        // The mark comes from the outcome, so the printed mark and the pinned/failed branch below
        // agree.
        std::string line = std::string(app::mark_of(outcome)) + " " + terminal_text(row.path) + "  ";
        if (outcome.pinned)
            line += app::pin_address(outcome.pin_id);
        else
            line += terminal_text(outcome.sentence.in(run_language())) + " (" + outcome.code() + ")";
        console_.out(line + "\n");
        std::string status = counts_text(tally_);
        // The pause note appears only while rows remain and the pause is positive; after the last
        // row the status shows just the counts and the time left.
        if (tally_.finished() < tally_.total() && tally_.pause_seconds() > 0)
            status += say(Say::next_file_in, {std::to_string(tally_.pause_seconds())});
        console_.status(status + time_left_text(tally_));
    }

    void batch_ended(app::BatchEnd how) override
    {
        // The status line is cleared first so the summary does not overwrite it or get mixed into
        // it.
        console_.clear_status();
        std::string summary = say(how == app::BatchEnd::finished ? Say::batch_done : Say::batch_stopped,
                                  {files_text(tally_.total()), std::to_string(tally_.pinned()),
                                   std::to_string(tally_.failed())});
        if (tally_.not_done() > 0)
            summary += say(Say::not_done_count, {files_text(tally_.not_done())});
        console_.out(summary + "\n");
    }

private:
    Console& console_;
    const BatchTally& tally_;
};

// What the two outputs for programs share: waits for the network are messages on stderr.
class ProgramOutput : public app::BatchObserver {
public:
    explicit ProgramOutput(Console& console) : console_(console) {}
    // Programs reading this output see only finished rows, so the start of a row prints nothing.
    void row_started(std::size_t, const app::BatchRow&) override {}
    void waiting_for_network(std::size_t, const app::BatchRow& row, const app::NetworkWait& wait) override
    {
        // The path goes first so a message on stderr can be matched to its row.
        console_.message(row.path + ": " + network_wait_text(wait));
    }

protected:
    Console& console_;
};

class LineOutput final : public ProgramOutput {
public:
    using ProgramOutput::ProgramOutput;

    void row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome) override
    {
        const std::string_view mark = app::mark_of(outcome);
        // The path and the failure texts are escaped, but the mark and the pin address are not,
        // since they come from fixed marks and the plain pin id.
        const std::string path = escaped_field(row.path);
        console_.out(outcome.pinned ? tab_line({mark, path, app::pin_address(outcome.pin_id)})
                                    : tab_line({mark, path, escaped_field(outcome.code()),
                                                escaped_field(outcome.sentence.in(run_language()))}));
    }
    // Lines mode prints nothing but row lines, so the batch's end adds no line.
    void batch_ended(app::BatchEnd) override {}
};

class JsonOutput final : public ProgramOutput {
public:
    JsonOutput(Console& console, const BatchTally& tally, std::function<std::optional<journal::BatchId>()> journal_batch)
        : ProgramOutput(console), tally_(tally), journal_batch_(std::move(journal_batch))
    {
    }

    void row_finished(std::size_t index, const app::BatchRow& row, const app::RowOutcome& outcome) override
    {
        JsonLine line;
        // With no function given, or no journal batch yet, the record has no batch number.
        add_row_record(line, facts_of(journal_batch_ ? journal_batch_() : std::nullopt, index, row, outcome),
                       run_language());
        console_.out(line.line());
    }

    void batch_ended(app::BatchEnd how) override
    {
        const std::optional<journal::BatchId> batch = journal_batch_ ? journal_batch_() : std::nullopt;
        JsonLine line;
        BatchFacts facts;
        facts.batch = batch;
        // An empty URL name leaves the account field unset rather than writing an empty string.
        if (!app::session().user_url_name.empty())
            facts.account = app::session().user_url_name;
        facts.status = how == app::BatchEnd::finished ? "finished" : "stopped";
        facts.started = tally_.started_at();
        // The end time is read when the record is written; the start time comes from the tally.
        facts.ended = app::unix_millis(app::WallClock::now());
        facts.total = static_cast<std::int64_t>(tally_.total());
        facts.done = static_cast<std::int64_t>(tally_.pinned());
        facts.failed = static_cast<std::int64_t>(tally_.failed());
        facts.not_done = static_cast<std::int64_t>(tally_.not_done());
        add_batch_record(line, facts);
        console_.out(line.line());
    }

private:
    const BatchTally& tally_;
    std::function<std::optional<journal::BatchId>()> journal_batch_;
};

} // namespace

void print_left_out(OutputMode mode, Console& console, const LeftOutFile& file)
{
    if (mode == OutputMode::json) {
        JsonLine line;
        line.text("type", "left_out")
            .number("version", json_version)
            .text("mark", file.mark)
            .text("path", file.path);
        // The path is written as text and also as its exact bytes, so a path that is not valid
        // UTF-8 can still be recovered.
        add_path_bytes(line, file.path);
        line.text("reason", file.reason)
            .text("detail", file.detail);
        console.out(line.line());
        return;
    }
    // Text modes share one form for left-out files; the mark is written unescaped.
    console.out(tab_line({file.mark, escaped_field(file.path), escaped_field(file.reason), escaped_field(file.detail)}));
}

std::string held_back_words(const app::SyncChoice::Held& file)
{
    if (file.reason == app::HeldReason::not_an_image)
        return say(Say::not_an_image);
    if (file.reason == app::HeldReason::unreadable)
        return say(Say::file_unreadable);
    // Only English runs replace the pin_unsure detail with the fixed summary; in Chinese, and for
    // any other reason, the held file's own detail is returned.
    if (file.reason == app::HeldReason::pin_unsure && run_language() == app::Language::english)
        return std::string(app::entry_of(app::Reason::pin_unsure).english_summary);
    return file.detail;
}

std::shared_ptr<app::BatchObserver> make_batch_output(OutputMode mode, Console& console, const BatchTally& tally,
                                                      std::function<std::optional<journal::BatchId>()> journal_batch)
{
    switch (mode) {
    case OutputMode::live:
        return std::make_shared<LiveOutput>(console, tally);
    case OutputMode::lines:
        return std::make_shared<LineOutput>(console);
    case OutputMode::json:
        return std::make_shared<JsonOutput>(console, tally, std::move(journal_batch));
    }
    // Reached only by a mode value outside the three enumerators; such a value gets the plain line
    // output.
    return std::make_shared<LineOutput>(console);
}

} // namespace yejian::cli
