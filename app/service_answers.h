#pragma once
// What an answer of the service says beyond its step's own result: that the service is busy
// (it refused the request for its rate, or is unavailable for a while) or that the session is
// over (it wants the account signed in again). Either way nothing was made, so the batch may
// send the same step again: after the wait the service asks for, or on a fresh session.
//
// Every routine here takes text from the service and survives any input.

#include "app/batch_plan.h"
#include "app/row_outcome.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace yejian::app {

// The service's words when it wants the account signed in, as its answers carry them in "msg".
inline constexpr std::string_view sign_in_demands[] = {"请先登录", "请登录", "登录已过期", "登录已失效", "未登录"};

// True when an answer says the session is over: HTTP 401 or 403, an "err" of 401, or a "msg"
// that is one of the service's sign-in demands. `err` is the answer's "err" when it has one.
bool is_signed_out(long status, std::optional<double> err, std::string_view msg);

// True when a step's answer says the service is busy and nothing was made of the request: 429
// for every step; 503 only where sending the step twice cannot make anything twice (the upload
// and the source link), as a pin creation answered 503 may still have made its pin.
bool is_busy(RowStep step, long status);

// A Retry-After value: whole seconds, or an HTTP date (IMF-fixdate, as "Sun, 06 Nov 1994
// 08:49:37 GMT") taken against `now` (a date already past is 0 s). None when it is neither.
std::optional<std::chrono::seconds> retry_after_of(std::string_view value, WallClock::time_point now);

// How long to wait before refusal `refusals` + 2 of one step is followed by a new try (the
// first refusal counts 0): the service's Retry-After when it gave one, otherwise the first busy
// wait doubled for each refusal before; never longer than the longest busy wait.
std::chrono::milliseconds busy_wait(const NetworkWaits& waits, std::size_t refusals,
                                    std::optional<std::chrono::seconds> retry_after);

} // namespace yejian::app
