/*
 * Turns a parsed command line into an exit status. run_command wipes the kept password for
 * commands that do not sign in, then hands the invocation to that command's runner. upload, resume
 * and retry sign in, build an app::BatchPlan and give it to run_plan along with a SessionRenewal.
 * upload first filters its files against the journal, while resume and retry take rows back from
 * the journal through plan_taking_up. report and forget use the journal alone and answer
 * exit_journal_unusable when it is absent or unusable.
 */
#include "cli/commands.h"
#include "cli/language.h"

#include "app/folder_sync.h"
#include "app/file_gathering.h"
#include "app/program_journal.h"
#include "app/session_state.h"
#include "cli/batch_rows.h"
#include "cli/batch_run.h"
#include "cli/board_choice.h"
#include "cli/exit_status.h"
#include "cli/report.h"
#include "cli/session_renewal.h"
#include "cli/sign_in.h"
#include "cli/sync_command.h"

#include <unistd.h>

#include <set>

namespace yejian::cli {
namespace {

// Why a row whose pin may exist is left out: the journal's sentence in a Chinese run (the one the
// user was shown), the reason's own words in an English one.
std::string unsure_words(const journal::RowRecord& row)
{
    // A row with no recorded reason falls back to the English summary even in a Chinese run.
    if (row.reason && run_language() == app::Language::chinese)
        return *row.reason;
    return std::string(app::entry_of(app::Reason::pin_unsure).english_summary);
}

// Rows that may already be pins are named on stdout and left out, unless the user said to send
// them; the others go on, each from the step its recovery allows.
app::BatchPlan plan_taking_up(const std::vector<journal::RowRecord>& rows, const Invocation& invocation,
                              Console& console)
{
    app::BatchPlan plan;
    plan.pause_seconds = invocation.pause_seconds;
    const OutputMode mode = output_mode({invocation.json});
    for (const journal::RowRecord& row : rows) {
        // Only rows whose recovery is unsure are ever skipped, so the difference in sizes below
        // counts exactly the rows left out.
        if (journal::recovery_of(row) == journal::Recovery::unsure && !invocation.include_unsure) {
            print_left_out(mode, console, {"?", row.path, std::string(journal::pin_unsure_reason), unsure_words(row)});
            continue;
        }
        // Each row gets its position in the plan, not in the journal rows: with rows A (left out),
        // B and C, B gets 0 and C gets 1.
        plan.rows.push_back(app::row_taking_up(row, static_cast<int>(plan.rows.size())));
    }
    // For example, 5 rows with 3 kept gives one message naming 2 files.
    if (plan.rows.size() < rows.size())
        console.message(say(Say::unsure_left_out, {files_text(rows.size() - plan.rows.size())}));
    return plan;
}

int run_boards(const Invocation& invocation, CommandContext& context)
{
    // sign_in yields a status only when signing in failed; an empty optional means go on.
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    context.console.out(board_lines(app::session().board_table));
    return exit_done;
}

int run_upload(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const app::GatheredFiles gathered = app::gather_files(invocation.paths);
    // Every missing path is named, and the command stops with a usage error before any password is
    // asked for.
    if (!gathered.missing.empty()) {
        for (const std::string& path : gathered.missing)
            console.message(say(Say::nothing_at_path, {path}));
        return exit_usage;
    }
    // Files under a folder that could not be read are left out, and the batch is not a success.
    for (const app::UnreadableFolder& folder : gathered.unreadable)
        console.message(say(Say::folder_unreadable, {folder.folder, folder.error}));
    // Only a success turns into exit_failed when a folder was unreadable: exit_usage stays 2 and
    // exit_failed stays 1.
    const auto counting_unread = [&gathered](int status) {
        return status == exit_done && !gathered.unreadable.empty() ? int(exit_failed) : status;
    };
    const std::vector<std::string> files = distinct_files(gathered.files);
    // Returns before signing in, yet still gives 1 when some folder could not be read.
    if (files.empty()) {
        console.message(say(Say::no_files_in_folders));
        return counting_unread(exit_done);
    }
    warn_of_short_pause(invocation.pause_seconds, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;

    const std::optional<app::BoardRecord> board = board_named(app::session().board_table, invocation.board, console);
    if (!board)
        return exit_usage;
    app::BatchPlan plan = plan_of_files(files, *board, invocation.pause_seconds);
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    // With no journal, or when asked to send again, every gathered file goes into the plan.
    if (journal && !invocation.again) {
        // Files already pinned on this board, or whose pin may exist (a pin creation of the same
        // content went out unanswered), go no second time: they are named and left out. The
        // service itself judges what is an image here, as it always did.
        const app::SyncChoice choice =
            app::choose_files_to_sync(journal.get(), app::session().user_url_name, board->board_id, files);
        std::set<std::string> held;
        for (const app::SyncChoice::Held& file : choice.held_back) {
            // Files held back for any other reason stay in the plan; only these two reasons take a
            // file out.
            if (file.reason != app::HeldReason::already_pinned && file.reason != app::HeldReason::pin_unsure)
                continue;
            held.insert(file.path);
            print_left_out(output_mode({invocation.json}), console,
                           {std::string(app::held_reason_mark(file.reason)), file.path,
                            std::string(app::held_reason_code(file.reason)), held_back_words(file)});
        }
        // Rows are matched by path against the files held back.
        std::erase_if(plan.rows, [&held](const app::BatchRow& row) { return held.count(row.path) > 0; });
        if (!held.empty())
            console.message(say(Say::pinned_left_out, {files_text(held.size())}));
        // When every file was left out, nothing is sent and no renewal is set up.
        if (plan.rows.empty())
            return counting_unread(exit_done);
    }
    // The renewal is passed to run_plan by pointer and lives until the return, so it outlives the
    // run.
    SessionRenewal renewal(invocation, context);
    return counting_unread(run_plan(std::move(plan), {invocation.json, &renewal}, console, context.interrupts));
}

int run_resume(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    warn_of_short_pause(invocation.pause_seconds, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    // With no journal there are no rows, and the command ends as "nothing to resume" with status
    // 0.
    const std::vector<journal::RowRecord> rows =
        journal ? journal->unfinished_rows(app::session().user_url_name) : std::vector<journal::RowRecord>{};
    // Reported after reading the rows, so a problem met while reading them is shown too.
    tell_journal_problem(journal.get(), console);
    if (rows.empty()) {
        console.message(say(Say::nothing_to_resume));
        return exit_done;
    }
    app::BatchPlan plan = plan_taking_up(rows, invocation, console);
    // Every row was unsure and left out; the message has already been given.
    if (plan.rows.empty())
        return exit_done;
    console.message(say(Say::resuming, {files_text(plan.rows.size())}));
    SessionRenewal renewal(invocation, context);
    return run_plan(std::move(plan), {invocation.json, &renewal}, console, context.interrupts);
}

int run_retry(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    // A batch that does not exist is a usage error found before any password is asked for.
    std::optional<journal::BatchRecord> batch;
    // The batch is looked up before sign_in, but its account can only be checked after it.
    if (invocation.batch) {
        batch = journal ? journal->batch(*invocation.batch) : std::nullopt;
        if (!batch) {
            tell_journal_problem(journal.get(), console);
            console.message(say(Say::no_such_batch, {std::to_string(*invocation.batch)}));
            return exit_usage;
        }
    }
    warn_of_short_pause(invocation.pause_seconds, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    const std::string& account = app::session().user_url_name;
    // A batch made under another account is a usage error, even when it exists.
    if (batch && batch->account != account) {
        console.message(say(Say::not_this_account, {std::to_string(batch->id)}));
        return exit_usage;
    }
    // With no batch number given, the latest batch of the signed-in account is taken.
    if (!batch && journal)
        batch = journal->latest_batch(account);
    if (!batch) {
        tell_journal_problem(journal.get(), console);
        console.message(say(Say::nothing_to_retry));
        return exit_done;
    }
    // Failed rows no earlier retry took: each is claimed as the new batch begins.
    std::vector<journal::RowRecord> failed;
    // batch is only ever set when journal is non-null, so journal can be dereferenced here.
    for (const journal::RowRecord& row : journal->rows_of(batch->id))
        if (row.state == journal::RowState::failed && !row.settled)
            failed.push_back(row);
    tell_journal_problem(journal.get(), console);
    if (failed.empty()) {
        console.message(say(Say::no_failed_left, {std::to_string(batch->id)}));
        return exit_done;
    }
    app::BatchPlan plan = plan_taking_up(failed, invocation, console);
    if (plan.rows.empty())
        return exit_done;
    console.message(say(Say::retrying, {files_text(plan.rows.size()), std::to_string(batch->id)}));
    SessionRenewal renewal(invocation, context);
    return run_plan(std::move(plan), {invocation.json, &renewal}, console, context.interrupts);
}

int run_report(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    // A missing journal folder gets its own message; an unusable journal is told through
    // tell_journal_problem alone.
    if (!journal || !journal->usable()) {
        if (!journal)
            console.message(say(Say::no_journal_folder));
        tell_journal_problem(journal.get(), console);
        return exit_journal_unusable;
    }
    const std::optional<journal::BatchRecord> batch =
        invocation.batch ? journal->batch(*invocation.batch) : journal->latest_batch();
    if (!batch) {
        // A batch missing because the journal could not be read gives 5. A numbered batch that is
        // simply absent gives 2, and an empty journal gives 0.
        if (const std::optional<journal::Problem> problem = journal->problem(); problem && !problem->journal_usable()) {
            tell_journal_problem(journal.get(), console);
            return exit_journal_unusable;
        }
        tell_journal_problem(journal.get(), console);
        if (invocation.batch) {
            console.message(say(Say::no_such_batch, {std::to_string(*invocation.batch)}));
            return exit_usage;
        }
        console.message(say(Say::no_batch_yet));
        return exit_done;
    }
    const std::vector<journal::RowRecord> rows = journal->rows_of(batch->id);
    // Checked after rows_of, so a failure while reading the rows gives 5 and prints no report.
    const bool unreadable = journal->problem() && !journal->problem()->journal_usable();
    tell_journal_problem(journal.get(), console);
    if (unreadable)
        return exit_journal_unusable;
    console.out(report_text(*batch, rows, invocation.format, ::isatty(STDOUT_FILENO) == 1));
    return exit_done;
}

// Needs no sign-in: the journal alone.
int run_forget(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    if (!journal || !journal->usable()) {
        if (!journal)
            console.message(say(Say::no_journal_folder));
        tell_journal_problem(journal.get(), console);
        return exit_journal_unusable;
    }
    // An empty result means the removal failed, and the status is 5.
    const std::optional<journal::Journal::Forgotten> forgotten = journal->forget_before(invocation.before_ms);
    tell_journal_problem(journal.get(), console);
    if (!forgotten)
        return exit_journal_unusable;
    console.message(say(Say::forgotten, {batches_text(static_cast<std::size_t>(forgotten->batches)),
                                         files_text(static_cast<std::size_t>(forgotten->rows)), invocation.before}));
    // The extra message comes only when batches were removed but their space was not returned.
    if (forgotten->batches > 0 && !forgotten->space_given_back)
        console.message(say(Say::space_kept));
    return exit_done;
}

} // namespace

int run_command(const Invocation& invocation, CommandContext& context)
{
    // Done before dispatch, so a command that never signs in holds no password while it runs.
    if (!signs_in(invocation.command))
        context.password.wipe();
    switch (invocation.command) {
    case Command::boards: return run_boards(invocation, context);
    case Command::upload: return run_upload(invocation, context);
    case Command::resume: return run_resume(invocation, context);
    case Command::retry: return run_retry(invocation, context);
    case Command::report: return run_report(invocation, context);
    case Command::sync: return run_sync(invocation, context);
    case Command::forget: return run_forget(invocation, context);
    }
    // Reached only by a value outside the enumerators listed in the switch.
    return exit_usage;
}

} // namespace yejian::cli
