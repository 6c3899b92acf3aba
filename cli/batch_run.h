#pragma once
// A batch of the terminal program, run as the windows run theirs: on the session the sign-in
// left, kept in the program's upload journal under the account's URL name, shown in the
// output mode the command line and stdout call for. Runs on the calling thread; SIGINT or
// SIGTERM stops it in an orderly way (see interrupts.h).

#include "app/batch_plan.h"
#include "cli/console.h"
#include "cli/interrupts.h"
#include "journal/journal.h"

#include <memory>
#include <vector>

namespace yejian::cli {

struct BatchRunSettings {
    bool json = false;
    // Rows of earlier batches that this batch takes up: marked settled once it has begun in the
    // journal, so they are never offered again (and never if it could not begin there).
    std::vector<journal::RowKey> settles;
};

// The exit status: exit_done when every row is "√", exit_failed when one is "×",
// exit_interrupted when a signal stopped the batch (the row in flight left for resume).
int run_plan(const app::BatchPlan& plan, const BatchRunSettings& settings, Console& console,
             InterruptWatch& interrupts);

// Tells a journal problem not told yet, once, on stderr.
void tell_journal_problem(journal::Journal* journal, Console& console);

} // namespace yejian::cli
