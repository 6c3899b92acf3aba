#include "cli/commands.h"

#include "app/file_gathering.h"
#include "app/program_journal.h"
#include "app/session_state.h"
#include "cli/batch_rows.h"
#include "cli/batch_run.h"
#include "cli/board_choice.h"
#include "cli/exit_status.h"
#include "cli/report.h"
#include "cli/sign_in.h"

namespace yejian::cli {
namespace {

void warn_of_short_pause(const Invocation& invocation, Console& console)
{
    if (invocation.pause_seconds < recommended_pause_seconds)
        console.message("a pause of " + std::to_string(invocation.pause_seconds) + " s is shorter than " +
                        std::to_string(recommended_pause_seconds) + " s: the service may refuse uploads that come faster");
}

int run_boards(const Invocation& invocation, CommandContext& context)
{
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    context.console.out(board_lines(app::session().board_table));
    return exit_done;
}

int run_upload(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const app::GatheredFiles gathered = app::gather_files(invocation.paths);
    if (!gathered.missing.empty()) {
        for (const std::string& path : gathered.missing)
            console.message("no file or folder to upload at " + path);
        return exit_usage;
    }
    const std::vector<std::string> files = distinct_files(gathered.files);
    if (files.empty()) {
        console.message("nothing to upload: the folders given hold no files");
        return exit_done;
    }
    warn_of_short_pause(invocation, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;

    const std::vector<app::BoardRecord>& boards = app::session().board_table;
    const BoardChoice choice = choose_board(boards, invocation.board);
    if (const auto* error = std::get_if<BoardChoiceError>(&choice)) {
        console.message(*error == BoardChoiceError::unknown
                            ? "no board \"" + invocation.board + "\" among the account's boards:"
                            : "\"" + invocation.board + "\" names more than one board; give its id:");
        console.err(board_lines(boards));
        return exit_usage;
    }
    const app::BatchPlan plan = plan_of_files(files, std::get<app::BoardRecord>(choice), invocation.pause_seconds);
    return run_plan(plan, {invocation.json, {}}, console, context.interrupts);
}

int run_resume(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    warn_of_short_pause(invocation, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    const std::vector<journal::RowRecord> rows =
        journal ? journal->unfinished_rows(app::session().user_url_name) : std::vector<journal::RowRecord>{};
    tell_journal_problem(journal.get(), console);
    if (rows.empty()) {
        console.message("nothing to resume: no batch of this account was cut off with files left");
        return exit_done;
    }
    std::vector<journal::RowKey> keys;
    for (const journal::RowRecord& row : rows) {
        keys.push_back(row.key);
        if (row.state == journal::RowState::sending)
            console.message(row.path + " was being sent when batch " + std::to_string(row.key.batch) +
                            " was cut off: it may already be a pin, and goes again now");
    }
    console.message("resuming " + std::to_string(rows.size()) + " files that a cut-off batch left");
    return run_plan(plan_of_records(rows, invocation.pause_seconds), {invocation.json, keys}, console,
                    context.interrupts);
}

int run_retry(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    // A batch that does not exist is a usage error found before any password is asked for.
    std::optional<journal::BatchRecord> batch;
    if (invocation.batch) {
        batch = journal ? journal->batch(*invocation.batch) : std::nullopt;
        if (!batch) {
            tell_journal_problem(journal.get(), console);
            console.message("the upload journal holds no batch " + std::to_string(*invocation.batch));
            return exit_usage;
        }
    }
    warn_of_short_pause(invocation, console);
    if (const std::optional<int> failed = sign_in(invocation, context))
        return *failed;
    const std::string& account = app::session().user_url_name;
    if (batch && batch->account != account) {
        console.message("batch " + std::to_string(batch->id) + " is not this account's");
        return exit_usage;
    }
    if (!batch && journal)
        batch = journal->latest_batch(account);
    if (!batch) {
        tell_journal_problem(journal.get(), console);
        console.message("nothing to retry: the upload journal holds no batch of this account");
        return exit_done;
    }
    std::vector<journal::RowRecord> failed;
    std::vector<journal::RowKey> keys;
    for (const journal::RowRecord& row : journal->rows_of(batch->id)) {
        if (row.state == journal::RowState::failed) {
            failed.push_back(row);
            keys.push_back(row.key);
        }
    }
    tell_journal_problem(journal.get(), console);
    if (failed.empty()) {
        console.message("nothing to retry: batch " + std::to_string(batch->id) + " has no failed files");
        return exit_done;
    }
    console.message("retrying " + std::to_string(failed.size()) + " failed files of batch " + std::to_string(batch->id));
    // Settled, so a cut-off batch's failed rows are not offered again by resume.
    return run_plan(plan_of_records(failed, invocation.pause_seconds), {invocation.json, keys}, console,
                    context.interrupts);
}

int run_report(const Invocation& invocation, CommandContext& context)
{
    Console& console = context.console;
    const std::shared_ptr<journal::Journal> journal = app::program_journal();
    if (!journal || !journal->usable()) {
        if (!journal)
            console.message("no upload journal: no folder to keep it in (HOME is not set)");
        tell_journal_problem(journal.get(), console);
        return exit_journal_unusable;
    }
    const std::optional<journal::BatchRecord> batch =
        invocation.batch ? journal->batch(*invocation.batch) : journal->latest_batch();
    if (!batch) {
        if (const std::optional<journal::Problem> problem = journal->problem(); problem && !problem->journal_usable()) {
            tell_journal_problem(journal.get(), console);
            return exit_journal_unusable;
        }
        tell_journal_problem(journal.get(), console);
        if (invocation.batch) {
            console.message("the upload journal holds no batch " + std::to_string(*invocation.batch));
            return exit_usage;
        }
        console.message("the upload journal holds no batch yet");
        return exit_done;
    }
    const std::vector<journal::RowRecord> rows = journal->rows_of(batch->id);
    const bool unreadable = journal->problem() && !journal->problem()->journal_usable();
    tell_journal_problem(journal.get(), console);
    if (unreadable)
        return exit_journal_unusable;
    console.out(report_text(*batch, rows, invocation.format));
    return exit_done;
}

} // namespace

int run_command(const Invocation& invocation, CommandContext& context)
{
    if (!signs_in(invocation.command))
        context.password.wipe();
    switch (invocation.command) {
    case Command::boards: return run_boards(invocation, context);
    case Command::upload: return run_upload(invocation, context);
    case Command::resume: return run_resume(invocation, context);
    case Command::retry: return run_retry(invocation, context);
    case Command::report: return run_report(invocation, context);
    }
    return exit_usage;
}

} // namespace yejian::cli
