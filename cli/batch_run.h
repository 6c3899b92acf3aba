#pragma once
// A batch of the terminal program, run as the windows run theirs: on the session the sign-in
// left, kept in the program's upload journal under the account's URL name, shown in the
// output mode the command line and stdout call for. Runs on the calling thread; SIGINT or
// SIGTERM stops it in an orderly way (see interrupts.h). While it runs it holds a sleep
// inhibitor lock where logind answers (see app/sleep_inhibitor.h).

#include "app/batch_plan.h"
#include "cli/batch_output.h"
#include "cli/console.h"
#include "cli/interrupts.h"
#include "journal/journal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace yejian::cli {

class SessionRenewal;

struct BatchRunSettings {
    bool json = false;
    // Signs in again when the session lapses; none: a lapsed session stops the batch.
    SessionRenewal* renewal = nullptr;
};

// The output mode the settings and stdout call for.
OutputMode output_mode(const BatchRunSettings& settings);

// Rows that take up earlier rows (BatchRow::takes_up) claim them as the batch begins in the
// journal; one another program claimed first is left out, said on stderr.
// The exit status: exit_done when every row is "√", exit_failed when one is "×",
// exit_interrupted when a signal stopped the batch (the row in flight left for resume), the
// renewal's failure status when a lapsed session could not be renewed (the rest left alike),
// exit_journal_unusable when the journal failed mid-batch and the batch stopped before its
// next request.
int run_plan(app::BatchPlan plan, const BatchRunSettings& settings, Console& console, InterruptWatch& interrupts);

// Says on stderr when the pause is shorter than the service is known to take.
void warn_of_short_pause(std::int32_t pause_seconds, Console& console);

// Tells a journal problem not told yet, once, on stderr.
void tell_journal_problem(journal::Journal* journal, Console& console);
// A journal problem in the run's language, with its technical detail.
std::string journal_problem_text(const journal::Problem& problem);

} // namespace yejian::cli
