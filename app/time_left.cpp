/*
 * Averages the finished rows' time, adds the pause, and scales that by the rows left.
 */
#include "app/time_left.h"

#include <algorithm>

namespace yejian::app {

std::optional<std::chrono::minutes> estimated_time_left(std::size_t finished, std::size_t total,
                                                        std::chrono::milliseconds rows_time,
                                                        std::int32_t pause_seconds)
{
    if (finished == 0 || finished >= total)
        return std::nullopt;
    const auto left = static_cast<long long>(total - finished);
    // A negative pause counts as 0. With 2 of 5 rows finished in 90 s and a pause of 20: (45 + 20)
    // × 3 = 195 s, rounded up to 4 minutes.
    const auto per_row = rows_time / static_cast<long long>(finished) + std::chrono::seconds(std::max(pause_seconds, 0));
    return std::chrono::ceil<std::chrono::minutes>(per_row * left);
}

} // namespace yejian::app
