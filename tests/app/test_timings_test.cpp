// The plan's time limits as the programs use them for real, and the short ones a test sets
// through YEJIAN_TEST_TIMINGS: what is written applies, and nothing else changes whatever the
// variable holds.

#include "app/test_timings.h"
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace yejian;
using namespace std::chrono_literals;

namespace {

// Timeouts are compared field by field, because the tests need equality for the four millisecond
// limits only.
bool same(const web::Timeouts& a, const web::Timeouts& b)
{
    return a.resolve_ms == b.resolve_ms && a.connect_ms == b.connect_ms && a.send_ms == b.send_ms &&
           a.receive_ms == b.receive_ms;
}

// Covers the pause, both step timeouts, the deadline and the five network wait fields, so a change
// to any of them fails a comparison with a default plan.
bool same(const app::BatchPlan& a, const app::BatchPlan& b)
{
    return a.pause_seconds == b.pause_seconds && same(a.step_timeouts.upload, b.step_timeouts.upload) &&
           same(a.step_timeouts.form, b.step_timeouts.form) && a.step_timeouts.deadline == b.step_timeouts.deadline &&
           a.network_waits.first == b.network_waits.first && a.network_waits.then_every == b.network_waits.then_every &&
           a.network_waits.give_up_after == b.network_waits.give_up_after &&
           a.network_waits.first_busy_wait == b.network_waits.first_busy_wait &&
           a.network_waits.longest_busy_wait == b.network_waits.longest_busy_wait;
}

// What users get: every limit the batch keeps, as the service and slow lines need them.
TEST(BatchPlanDefaults, KeepTheRealTimeLimits)
{
    const app::BatchPlan plan;
    EXPECT_EQ(plan.pause_seconds, 20);
    EXPECT_EQ(app::default_pause_seconds, 20);
    // The four values are resolve, connect, send and receive, in milliseconds.
    EXPECT_TRUE(same(plan.step_timeouts.upload, web::Timeouts{60000, 60000, 30000, 30000}));
    EXPECT_TRUE(same(plan.step_timeouts.form, web::Timeouts{15000, 15000, 15000, 15000}));
    EXPECT_EQ(plan.step_timeouts.deadline, 60s);
    EXPECT_EQ(plan.network_waits.first, (std::vector<std::chrono::milliseconds>{5s, 15s, 60s}));
    EXPECT_EQ(plan.network_waits.then_every, 5min);
    EXPECT_EQ(plan.network_waits.give_up_after, 30min);
    EXPECT_EQ(plan.network_waits.first_busy_wait, 60s);
    EXPECT_EQ(plan.network_waits.longest_busy_wait, 30min);
}

TEST(TestTimings, EachKeySetsItsLimits)
{
    app::BatchPlan plan;
    // Values are seconds, possibly fractional, and blanks around keys and values are ignored. step
    // and form set all four limits of their kind. waits makes the first list a single entry and
    // also sets the repeat and both busy waits: 0.1 becomes 100 ms.
    app::apply_test_timings(plan, "step=2,form=1, deadline = 5 ,waits=0.1,giveup=30,pause=3");
    EXPECT_TRUE(same(plan.step_timeouts.upload, web::Timeouts{2000, 2000, 2000, 2000}));
    EXPECT_TRUE(same(plan.step_timeouts.form, web::Timeouts{1000, 1000, 1000, 1000}));
    EXPECT_EQ(plan.step_timeouts.deadline, 5s);
    EXPECT_EQ(plan.network_waits.first, std::vector<std::chrono::milliseconds>{100ms});
    EXPECT_EQ(plan.network_waits.then_every, 100ms);
    EXPECT_EQ(plan.network_waits.first_busy_wait, 100ms);
    EXPECT_EQ(plan.network_waits.longest_busy_wait, 100ms);
    EXPECT_EQ(plan.network_waits.give_up_after, 30s);
    EXPECT_EQ(plan.pause_seconds, 3);
}

// Whatever the variable holds, a bad entry changes nothing and the good ones still apply.
TEST(TestTimings, BadEntriesAreLeftOut)
{
    // Rejected entries include missing keys or values, signs, exponents, hex, units, uppercase
    // keys, a NUL or control bytes, bytes that are not ASCII, and anything above 86400 seconds.
    const std::string_view unusable[] = {
        "", ",,,", "step", "step=", "=2", "step=-1", "step=1e3", "step=0x10", "step=1.2.3", "step=.",
        "step=86400.001", "step=99999999999999999999", "nothing=2", "STEP=2", "step=2s", "pause=abc",
        "step=\xff\xfe", std::string_view("step=2\0", 7), "step=\r\n2",
    };
    for (const std::string_view value : unusable) {
        SCOPED_TRACE(std::string(value));
        app::BatchPlan plan;
        app::apply_test_timings(plan, value);
        EXPECT_TRUE(same(plan, app::BatchPlan{}));
    }
    app::BatchPlan plan;
    // Each pair is judged alone: the bad step and the negative pause keep their defaults, while
    // form=0.25 gives 250 ms and giveup=86400, the largest accepted, gives a full day.
    app::apply_test_timings(plan, "step=x,form=0.25,pause=-2,giveup=86400");
    EXPECT_TRUE(same(plan.step_timeouts.upload, app::BatchPlan{}.step_timeouts.upload));
    EXPECT_TRUE(same(plan.step_timeouts.form, web::Timeouts{250, 250, 250, 250}));
    EXPECT_EQ(plan.pause_seconds, 20);
    EXPECT_EQ(plan.network_waits.give_up_after, 24h);
}

TEST(TestTimings, TheJournalsWaitIsItsOwnUnlessATestSetsIt)
{
    // Only the journal key is read: an empty variable or a value that does not parse keeps the
    // journal's own 5000 ms, and 0.3 becomes 300 ms.
    EXPECT_EQ(app::journal_busy_ms(""), journal::busy_timeout_ms);
    EXPECT_EQ(journal::busy_timeout_ms, 5000);
    EXPECT_EQ(app::journal_busy_ms("step=1,journal=0.3"), 300);
    EXPECT_EQ(app::journal_busy_ms("journal=soon"), journal::busy_timeout_ms);
}

} // namespace
