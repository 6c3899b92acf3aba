/*
 * Turns a comma-separated list of KEY=SECONDS entries into milliseconds and writes them into a
 * batch plan's time limits and pause, or into the journal's busy wait. for_each_entry splits the
 * list, skips entries without '=', trims key and value, and hands on only values that
 * milliseconds_of accepts; the two appliers then act on the keys they know and ignore the rest.
 * Entries apply in order, so a later valid entry for the same key wins. Both environment forms
 * read the same variable, and an unset variable gives an empty list that changes nothing.
 */
#include "app/test_timings.h"

#include "journal/busy_timeout.h"
#include "text/text_helpers.h"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace yejian::app {
namespace {

// Milliseconds of "SECONDS": digits with at most one ".", 0 to a day; none otherwise.
std::optional<long long> milliseconds_of(std::string_view text)
{
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // A lone "." leaves both parts empty and is refused; "5." and ".5" are accepted.
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    const auto all_digits = [](std::string_view digits) {
        for (char c : digits)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    // At most five whole digits keeps seconds below 100000, so seconds * 1000 cannot overflow
    // before the day limit below is checked.
    if (!all_digits(whole) || !all_digits(fraction) || whole.size() > 5)
        return std::nullopt;
    long long seconds = 0;
    if (!whole.empty())
        std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    long long ms = seconds * 1000;
    long long scale = 100;
    // The fraction gives tenths, hundredths and thousandths, and later digits are dropped once
    // scale reaches 0: "1.2509" gives 1000 + 200 + 50 + 0 = 1250.
    for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
        ms += (fraction[i] - '0') * scale;
    if (ms > 86'400'000)
        return std::nullopt;
    return ms;
}

// Values that reach here are at most 86'400'000, which fits an int.
int as_int(long long ms) { return static_cast<int>(ms); }

// Calls `use(key, milliseconds)` for each usable entry, in order.
template <class Use>
void for_each_entry(std::string_view value, Use use)
{
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view entry = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::optional<long long> ms = milliseconds_of(text::trim_spaces_and_tabs(entry.substr(equals + 1)));
        if (ms)
            use(text::trim_spaces_and_tabs(entry.substr(0, equals)), *ms);
    }
}

std::string_view environment_value()
{
    const char* value = std::getenv("YEJIAN_TEST_TIMINGS");
    return value ? std::string_view(value) : std::string_view();
}

} // namespace

void apply_test_timings(BatchPlan& plan, std::string_view value)
{
    for_each_entry(value, [&plan](std::string_view key, long long ms) {
        const std::chrono::milliseconds span(ms);
        if (key == "step") {
            plan.step_timeouts.upload = web::Timeouts{as_int(ms), as_int(ms), as_int(ms), as_int(ms)};
        } else if (key == "form") {
            plan.step_timeouts.form = web::Timeouts{as_int(ms), as_int(ms), as_int(ms), as_int(ms)};
        } else if (key == "deadline") {
            plan.step_timeouts.deadline = span;
        } else if (key == "waits") {
            plan.network_waits.first = {span};
            plan.network_waits.then_every = span;
            plan.network_waits.first_busy_wait = span;
            plan.network_waits.longest_busy_wait = span;
        } else if (key == "giveup") {
            plan.network_waits.give_up_after = span;
        } else if (key == "pause") {
            // Fractions of a second are cut off: "0.5" gives a pause of 0.
            plan.pause_seconds = static_cast<std::int32_t>(ms / 1000);
        }
    });
}

void apply_test_timings_from_environment(BatchPlan& plan)
{
    apply_test_timings(plan, environment_value());
}

int journal_busy_ms(std::string_view value)
{
    int busy_ms = journal::busy_timeout_ms;
    for_each_entry(value, [&busy_ms](std::string_view key, long long ms) {
        if (key == "journal")
            busy_ms = as_int(ms);
    });
    return busy_ms;
}

int journal_busy_ms_from_environment()
{
    return journal_busy_ms(environment_value());
}

} // namespace yejian::app
