// What an answer says of the service and the session: which answers are a busy service to
// wait for (never a pin creation that may have made its pin), which say the session is over,
// and how long a busy service is waited for, whatever its Retry-After holds.

#include "app/service_answers.h"

#include <gtest/gtest.h>

using namespace yejian::app;
using namespace std::chrono_literals;

namespace {

TEST(ServiceAnswers, BusyIsA429AnywhereAndA503OnlyWhereSendingTwiceMakesNothingTwice)
{
    struct Case {
        RowStep step;
        long status;
        bool busy;
    } cases[] = {
        {RowStep::upload, 429, true},       {RowStep::upload, 503, true},
        {RowStep::set_source, 429, true},   {RowStep::set_source, 503, true},
        {RowStep::create_pin, 429, true},   {RowStep::create_pin, 503, false},
        {RowStep::upload, 500, false},      {RowStep::upload, 200, false},
        {RowStep::create_pin, 502, false},  {RowStep::set_source, 0, false},
    };
    // Only create_pin with 503 differs from the other steps; status 0, no answer at all, is never
    // busy.
    for (const Case& c : cases)
        EXPECT_EQ(is_busy(c.step, c.status), c.busy) << step_name(c.step) << " " << c.status;
}

TEST(ServiceAnswers, SignedOutIsA401Or403AnErr401OrTheServicesSignInDemand)
{
    struct Case {
        long status;
        std::optional<double> err;
        std::string msg;
        bool signed_out;
    } cases[] = {
        {401, std::nullopt, "", true},
        {403, std::nullopt, "", true},
        {200, 401, "", true},
        {200, std::nullopt, "请先登录", true},
        {400, 400, " 登录已过期 ", true},
        {200, 403, "", false},
        {400, 400, "画板不存在", false},
        {200, std::nullopt, "请先登录后再说吧", false},
        {500, std::nullopt, "", false},
        {200, std::nullopt, std::string("\0\xff", 2), false},
    };
    // A 401 or 403 status decides on its own. An err field counts only when it is 401. A message
    // counts only when, trimmed, it is exactly a sign-in demand, so longer text that contains one
    // does not.
    for (const Case& c : cases)
        EXPECT_EQ(is_signed_out(c.status, c.err, c.msg), c.signed_out) << c.status << " " << c.msg;
}

TEST(ServiceAnswers, RetryAfterIsSecondsOrAnHttpDateAndNothingElse)
{
    // 2026-12-13 08:00:00 UTC.
    const WallClock::time_point now{std::chrono::seconds(1797148800)};
    struct Case {
        std::string value;
        std::optional<std::chrono::seconds> wait;
    } cases[] = {
        {"120", 120s},
        {" 0 ", 0s},
        {"999999999999", 999999999999s},
        {"Sun, 13 Dec 2026 08:01:30 GMT", 90s},
        {"Sun, 13 Dec 2026 07:59:00 GMT", 0s},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"9999999999999", std::nullopt},
        {"Sun, 13 Dec 2026 08:01:30 UTC", std::nullopt},
        {"Sun, 13 Foo 2026 08:01:30 GMT", std::nullopt},
        {"Sun, 32 Dec 2026 08:01:30 GMT", std::nullopt},
        {"Sun, 13 Dec 2026 25:01:30 GMT", std::nullopt},
        {"Sunday, 13-Dec-26 08:01:30 GMT", std::nullopt},
        {std::string("12\0", 3), std::nullopt},
    };
    // Seconds must be a plain non-negative integer, blanks trimmed, of at most twelve digits. A
    // date must be day-name, day, month, year, time and GMT, with valid fields. A date already
    // past gives 0 s rather than a negative wait.
    for (const Case& c : cases)
        EXPECT_EQ(retry_after_of(c.value, now), c.wait) << c.value;
}

TEST(ServiceAnswers, BusyWaitsFollowTheServiceOrDoubleAndNeverPassTheLongest)
{
    // Without Retry-After the wait doubles from first_busy_wait per earlier wait: 60 s × 2^4 = 960
    // s, while 60 s × 2^5 = 1920 s is over 30 min and so is capped.
    NetworkWaits waits; // 60 s first, 30 min longest
    EXPECT_EQ(busy_wait(waits, 0, std::nullopt), 60s);
    EXPECT_EQ(busy_wait(waits, 1, std::nullopt), 120s);
    EXPECT_EQ(busy_wait(waits, 4, std::nullopt), 960s);
    EXPECT_EQ(busy_wait(waits, 5, std::nullopt), 30min);
    EXPECT_EQ(busy_wait(waits, 1000, std::nullopt), 30min);
    // The service's value is used as given, even when shorter than the first wait, but it is still
    // capped.
    EXPECT_EQ(busy_wait(waits, 3, 7s), 7s);
    EXPECT_EQ(busy_wait(waits, 0, 0s), 0s);
    EXPECT_EQ(busy_wait(waits, 0, 999999999999s), 30min);

    // A cap below the first wait bounds both the doubled wait and the service's value.
    waits.longest_busy_wait = 250ms;
    EXPECT_EQ(busy_wait(waits, 0, std::nullopt), 250ms);
    EXPECT_EQ(busy_wait(waits, 0, 60s), 250ms);
}

} // namespace
