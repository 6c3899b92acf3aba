/*
 * Turns journal timestamps in milliseconds into text: a UTC ISO 8601 stamp with milliseconds, and
 * a local hours:minutes:seconds clock. Both first split the value with split_millis, so times
 * before the epoch still give a whole second and a millisecond count of 0 to 999.
 */
#include "cli/time_text.h"

#include <ctime>

namespace yejian::cli {
namespace {

// Whole seconds and the milliseconds left over, the milliseconds never negative.
std::pair<std::time_t, int> split_millis(journal::UnixMillis when)
{
    journal::UnixMillis seconds = when / 1000;
    journal::UnixMillis millis = when % 1000;
    // C++ division truncates toward zero, so a negative remainder is moved into the previous
    // second: -1500 gives -1 and -500, then -2 and 500, which is -2 s + 500 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(millis)};
}

} // namespace

std::string utc_time_text(journal::UnixMillis when)
{
    const auto [seconds, millis] = split_millis(when);
    std::tm parts{};
    // A time gmtime_r cannot convert gives an empty string rather than a partial stamp.
    if (::gmtime_r(&seconds, &parts) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

std::string local_clock_text(journal::UnixMillis when)
{
    const std::time_t seconds = split_millis(when).first;
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace yejian::cli
