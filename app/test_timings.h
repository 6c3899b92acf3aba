#pragma once
// Short time limits for tests of the whole programs. A test cannot wait out a 30-second
// time-out, a 20-second pause or half an hour of network waits, so yejian and yejian-cli take
// shorter ones from YEJIAN_TEST_TIMINGS when a test sets it. It is no user setting: nothing
// documents it for users, and unset (the only way the programs run for real) it changes
// nothing.
//
//   YEJIAN_TEST_TIMINGS  comma-separated KEY=SECONDS entries, seconds a decimal number from 0
//                        to 86400 ("0.25"); keys:
//     step     every phase of the upload (connect, send, receive)
//     form     every phase of the pin creation and of the source link
//     deadline the overall deadline of each step (an upload adds its size's time)
//     waits    every wait for the network and for a busy service
//     giveup   how long the network is waited for before the row fails
//     pause    the pause between two rows (whole seconds)
//     journal  how long a journal statement waits for another program's write
//   An entry that is not KEY=SECONDS with a known key and a number in range is left out; the
//   others still apply.

#include "app/batch_plan.h"

#include <string_view>

namespace yejian::app {

// The plan with the entries of `value` applied.
void apply_test_timings(BatchPlan& plan, std::string_view value);

// The same with YEJIAN_TEST_TIMINGS; nothing changes when it is unset.
void apply_test_timings_from_environment(BatchPlan& plan);

// How long the program's journal waits for another program's write: the journal's own wait,
// or the "journal" entry of `value` (of YEJIAN_TEST_TIMINGS for the second form).
int journal_busy_ms(std::string_view value);
int journal_busy_ms_from_environment();

} // namespace yejian::app
