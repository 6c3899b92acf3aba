#pragma once
// How long the rest of a running batch will take, as every front end tells it: each row left
// takes what the finished rows took on average, plus the pause before it, rounded up to whole
// minutes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace yejian::app {

// None before the first row has finished (nothing to average) and once no row is left.
std::optional<std::chrono::minutes> estimated_time_left(std::size_t finished, std::size_t total,
                                                        std::chrono::milliseconds rows_time,
                                                        std::int32_t pause_seconds);

} // namespace yejian::app
