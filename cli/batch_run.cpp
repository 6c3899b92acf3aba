/*
 * Runs one batch of the terminal program from start to finish. It registers the batch in the
 * journal, which may leave out rows another program has claimed, and builds a list of observers in
 * order: the journal recorder, the journal-problem reporter, the tally, then the chosen output. It
 * runs the batch with signals turned into an orderly stop and sleep held off. Afterwards it reads
 * the tally's end state to print why the batch stopped and to choose the exit status.
 */
#include "cli/batch_run.h"
#include "cli/language.h"

#include "app/journal_observer.h"
#include "app/program_journal.h"
#include "app/session_state.h"
#include "app/sleep_inhibitor.h"
#include "app/test_timings.h"
#include "app/upload_batch.h"
#include "cli/batch_output.h"
#include "cli/batch_tally.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/session_renewal.h"

#include <unistd.h>

namespace yejian::cli {
namespace {

// A problem of the journal, told as soon as the write that met it is over.
class JournalProblemTeller final : public app::BatchObserver {
public:
    JournalProblemTeller(std::shared_ptr<journal::Journal> journal, Console& console)
        : journal_(std::move(journal)), console_(console)
    {
    }
    // Called on every event the journal writes for, and placed after the recorder in the list, so
    // a problem from a write is reported just after that write.
    void batch_started(const app::BatchPlan&) override { tell_journal_problem(journal_.get(), console_); }
    void row_started(std::size_t, const app::BatchRow&) override {}
    void waiting_for_network(std::size_t, const app::BatchRow&, const app::NetworkWait&) override {}
    void row_finished(std::size_t, const app::BatchRow&, const app::RowOutcome&) override
    {
        tell_journal_problem(journal_.get(), console_);
    }
    void batch_ended(app::BatchEnd) override { tell_journal_problem(journal_.get(), console_); }

private:
    std::shared_ptr<journal::Journal> journal_;
    Console& console_;
};

Say say_of(journal::ProblemCode code)
{
    switch (code) {
    case journal::ProblemCode::damaged_file_set_aside: return Say::journal_damaged;
    case journal::ProblemCode::cannot_open: return Say::journal_cannot_open;
    case journal::ProblemCode::newer_version: return Say::journal_newer;
    case journal::ProblemCode::cannot_write: return Say::journal_cannot_write;
    case journal::ProblemCode::cannot_read: return Say::journal_cannot_read;
    case journal::ProblemCode::account_refused: return Say::journal_account_refused;
    }
    // Reached only for a code outside the listed enumerators.
    return Say::journal_cannot_open;
}

} // namespace

std::string journal_problem_text(const journal::Problem& problem)
{
    if (run_language() == app::Language::chinese) {
        // Chinese runs prefer the journal's own message and fall back to the generic sentence;
        // English runs always use the generic sentence.
        const std::string message = problem.message.empty() ? say(say_of(problem.code)) : problem.message;
        return message + (problem.detail.empty() ? "" : "（" + problem.detail + "）");
    }
    return say(Say::journal_problem, {say(say_of(problem.code))}) +
           (problem.detail.empty() ? "" : " (" + problem.detail + ")");
}

void warn_of_short_pause(std::int32_t pause_seconds, Console& console)
{
    if (pause_seconds < recommended_pause_seconds)
        console.message(say(Say::short_pause, {std::to_string(pause_seconds),
                                               std::to_string(recommended_pause_seconds)}));
}

void tell_journal_problem(journal::Journal* journal, Console& console)
{
    if (!journal)
        return;
    if (const std::optional<journal::Problem> problem = journal->take_problem())
        console.message(journal_problem_text(*problem));
}

OutputMode output_mode(const BatchRunSettings& settings)
{
    // --json takes priority; otherwise a terminal on stdout gets the live display and anything
    // else gets plain lines.
    return settings.json ? OutputMode::json : ::isatty(STDOUT_FILENO) == 1 ? OutputMode::live : OutputMode::lines;
}

int run_plan(app::BatchPlan plan, const BatchRunSettings& settings, Console& console, InterruptWatch& interrupts)
{
    // Applied before the plan goes to the journal, so the recorded plan already has the adjusted
    // timings.
    app::apply_test_timings_from_environment(plan);
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    auto observers = std::make_shared<app::ObserverList>();
    std::shared_ptr<app::JournalObserver> recorder;
    if (journal) {
        app::RecordedPlan recorded = app::begin_recorded_batch(journal.get(), app::session().user_url_name, std::move(plan));
        for (const app::BatchRow& row : recorded.left_out)
            console.message(say(Say::taken_by_another, {row.path}));
        plan = std::move(recorded.plan);
        recorder = std::make_shared<app::JournalObserver>(journal, recorded.batch);
        observers->add(recorder);
        observers->add(std::make_shared<JournalProblemTeller>(journal, console));
    } else {
        // Without a journal the batch still runs but cannot be resumed; only the tally and the
        // output observe it.
        console.message(say(Say::not_recorded));
    }
    // An empty plan ends with exit_done; any journal problem left over is reported before the
    // message.
    if (plan.rows.empty()) {
        tell_journal_problem(journal.get(), console);
        console.message(say(Say::nothing_left));
        return exit_done;
    }
    auto tally = std::make_shared<BatchTally>();
    // The tally goes in before the output, so each output reads counts that already include the
    // current event.
    observers->add(tally);
    const OutputMode mode = output_mode(settings);
    console.draw_status_line(mode == OutputMode::live);
    observers->add(make_batch_output(mode, console, *tally, [recorder]() -> std::optional<journal::BatchId> {
        return recorder ? recorder->batch_id() : std::nullopt;
    }));

    if (settings.renewal)
        plan.sign_in_again = [renewal = settings.renewal] { return renewal->sign_in_again(); };
    {
        // Both guards live only inside this block, so signal handling goes back to normal and
        // sleep is allowed again before anything after the batch is printed.
        const InterruptWatch::OrderlyStop orderly(interrupts);
        // The computer does not sleep while the batch runs, where logind answers.
        const app::SleepInhibitor awake = app::SleepInhibitor::take(plan.rows.size());
        app::run_batch(plan, app::session().session_cookie_text, *observers);
    }
    console.clear_status();
    console.draw_status_line(false);

    if (tally->ended() == app::BatchEnd::halted) {
        // The halt's reason is the journal's Chinese sentence; an English run told the problem itself.
        const std::string why = recorder->halt_reason().empty() ? "" : "（" + recorder->halt_reason() + "）";
        console.message(say(Say::journal_halted, {why, files_text(tally->not_done())}));
        return exit_journal_unusable;
    }
    // A signal counts as a stop even when the tally says finished. The renewal's failure status is
    // returned only when no signal arrived, so an interrupt always gives exit_interrupted.
    if (interrupts.interrupted() || tally->ended() != app::BatchEnd::finished) {
        std::string told = say(Say::batch_was_stopped);
        if (!tally->cut_off_path().empty())
            told += say(Say::was_being_sent, {tally->cut_off_path()});
        if (tally->not_done() > 0)
            told += say(Say::resume_takes_up, {files_text(tally->not_done())});
        console.message(told);
        if (!interrupts.interrupted() && settings.renewal && settings.renewal->failure_status())
            return *settings.renewal->failure_status();
        return exit_interrupted;
    }
    // One failed row is enough to give exit_failed.
    return tally->failed() > 0 ? exit_failed : exit_done;
}

} // namespace yejian::cli
