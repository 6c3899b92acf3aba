#include "app/pacing_wait.h"

#include "platform/shutdown.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace yejian::app {
namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_per_unit(std::int32_t unit)
{
    switch (unit) {
    case milliseconds: return 1;
    case seconds: return 1000;
    case minutes: return 60000;
    case hours: return 3600000;
    default: return unit;
    }
}

} // namespace

std::int64_t pacing_due_time(std::int32_t interval, std::int32_t unit)
{
    const double due = std::trunc(double(interval) * milliseconds_per_unit(unit) * -10000.0);
    constexpr double lowest = double(std::numeric_limits<std::int64_t>::min());
    if (due <= lowest)
        return std::numeric_limits<std::int64_t>::min();
    if (due >= -lowest)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(due);
}

bool pacing_wait(std::int32_t interval, std::int32_t unit)
{
    const std::int64_t due = pacing_due_time(interval, unit);
    if (due >= 0) // a moment already past
        return true;
    // Steps of 100 ns, capped at a century so the deadline stays inside the clock's range.
    constexpr std::int64_t century = std::int64_t(100) * 365 * 24 * 3600 * 10'000'000;
    const std::int64_t steps = due == std::numeric_limits<std::int64_t>::min() ? century : std::min(-due, century);
    const auto duration = std::chrono::nanoseconds(steps * 100);
    // The batch thread has no events of its own to serve: it sleeps on the shutdown signal, which
    // wakes it at once when the program ends.
    platform::sleep_unless_shutdown(duration);
    return true;
}

} // namespace yejian::app
