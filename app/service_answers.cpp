/*
 * Reads the parts of a service answer that decide a retry: whether the session is over, whether a
 * step was turned away as busy, and how long to wait before sending it again. retry_after_of
 * parses a Retry-After value either as plain seconds or, through imf_fixdate, as an HTTP date.
 * busy_wait turns that value, or the number of refusals so far, into a wait bounded by the
 * configured waits.
 */
#include "app/service_answers.h"

#include "text/text_helpers.h"

#include <array>
#include <ctime>

namespace yejian::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole of `text` as a number of at most `width` digits, or none.
std::optional<int> digits(std::string_view text, std::size_t width)
{
    // At most `width` digits, and callers pass 4 or less, so the value cannot overflow an int.
    if (text.empty() || text.size() > width)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" as seconds since the epoch.
std::optional<std::int64_t> imf_fixdate(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Each separator sits at a fixed place in the 29-character form; the weekday's three letters
    // are not checked.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text[25] != ' ' || text.substr(26) != "GMT")
        return std::nullopt;
    const std::optional<int> day = digits(text.substr(5, 2), 2);
    const std::optional<int> year = digits(text.substr(12, 4), 4);
    const std::optional<int> hour = digits(text.substr(17, 2), 2);
    const std::optional<int> minute = digits(text.substr(20, 2), 2);
    const std::optional<int> second = digits(text.substr(23, 2), 2);
    int month = -1;
    for (std::size_t m = 0; m < months.size(); ++m)
        if (text.substr(8, 3) == months[m])
            month = static_cast<int>(m);
    // The seconds may reach 60 for a leap second, and the day is checked only against 31.
    if (!day || !year || !hour || !minute || !second || month < 0 || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = month;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC, as the date's GMT says.
    return static_cast<std::int64_t>(::timegm(&parts));
}

} // namespace

bool is_signed_out(long status, std::optional<double> err, std::string_view msg)
{
    // err comes as a double, so an answer's 401.0 counts.
    if (status == 401 || status == 403 || (err && *err == 401))
        return true;
    // Only an exact match after trimming counts: " 请先登录 " matches, but a longer sentence
    // containing it does not.
    const std::string_view words = text::trim_spaces_and_tabs(msg);
    for (std::string_view demand : sign_in_demands)
        if (words == demand)
            return true;
    return false;
}

bool is_busy(RowStep step, long status)
{
    return status == 429 || (status == 503 && step != RowStep::create_pin);
}

std::optional<std::chrono::seconds> retry_after_of(std::string_view value, WallClock::time_point now)
{
    value = text::trim_spaces_and_tabs(value);
    // Twelve digits at most keep the sum inside int64. "120" gives 120 s; a sign, a fraction or a
    // longer number falls through to the date parse, which rejects it.
    if (!value.empty() && value.size() <= 12) {
        bool all_digits = true;
        std::int64_t seconds = 0;
        for (char c : value) {
            all_digits = all_digits && is_digit(c);
            if (all_digits)
                seconds = seconds * 10 + (c - '0');
        }
        if (all_digits)
            return std::chrono::seconds(seconds);
    }
    const std::optional<std::int64_t> when = imf_fixdate(value);
    if (!when)
        return std::nullopt;
    const std::int64_t from = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A date already past gives 0 s, never a negative wait.
    return std::chrono::seconds(*when > from ? *when - from : 0);
}

std::chrono::milliseconds busy_wait(const NetworkWaits& waits, std::size_t refusals,
                                    std::optional<std::chrono::seconds> retry_after)
{
    using std::chrono::milliseconds;
    // Negative configured waits count as 0.
    const milliseconds longest = std::max(waits.longest_busy_wait, milliseconds(0));
    if (retry_after)
        return std::min<milliseconds>(*retry_after, longest);
    milliseconds wait = std::max(waits.first_busy_wait, milliseconds(0));
    // Worked example: with a first wait of 2 s and a longest of 60 s, 3 refusals give 2, 4, 8,
    // then 16 s. With 5 refusals the loop stops at 64 s, and the cap gives 60 s. Stopping once the
    // cap is reached keeps the doubling from overflowing.
    for (std::size_t k = 0; k < refusals && wait < longest; ++k)
        wait *= 2;
    return std::min(wait, longest);
}

} // namespace yejian::app
