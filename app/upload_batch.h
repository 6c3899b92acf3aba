#pragma once
// The batch: every row of a plan becomes a pin, one row after the other and one pause apart.
// For each row the file is uploaded, a pin is made of it on the row's board with the pin
// description as its text, and the pin's source link is set; the row is "√" only when all
// three steps gave what the next one needs (a file id of 1 or more, a plain pin id, a
// non-empty answer), and "×" with its reason otherwise.
//
// A step that reached nothing at all (host not found, connection refused, connect time-out)
// is tried again after growing waits until the network is back or the plan's waiting time has
// passed; a step that may have reached the service (any answer, a dropped connection, a
// time-out waiting for the answer) is never sent twice, as a second pin creation could make a
// second pin.
//
// Runs on the calling thread (a batch thread of its own, or a terminal program's main
// thread) and reports through the observer. Once the program shuts down, the step in flight
// ends (its row "×" with reason "stopped"), no further row starts, and the batch ends
// "stopped".

#include "app/batch_observer.h"
#include "app/batch_plan.h"

#include <string>
#include <string_view>

namespace yejian::app {

inline constexpr std::string_view imported_mark = "－";
inline constexpr std::string_view done_mark = "√";
inline constexpr std::string_view failed_mark = "×";

// `session_cookies` is the session cookie text: it goes out with every request and comes back
// with the cookies of every answer; the batch is its only user while it runs.
BatchEnd run_batch(const BatchPlan& plan, std::string& session_cookies, BatchObserver& observer);

} // namespace yejian::app
