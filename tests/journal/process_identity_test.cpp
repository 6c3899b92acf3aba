// Telling a live process from a gone one: reading /proc/<pid>/stat whatever its command name
// holds, and the pid, start time and zombie rules.

#include "journal/process_identity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace yejian::journal;

namespace {

// A stat line of a process whose command name is `name`, in state `state`, started at `start`.
std::string stat_line(const std::string& name, const std::string& state, const std::string& start)
{
    // The start value lands in field 22 of the line, counting pid as field 1 and the name in
    // parentheses as field 2.
    return "4242 (" + name + ") " + state +
           " 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 " + start +
           " 12345678 900 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 1 0 0 0 0 0\n";
}

TEST(ProcessIdentity, ReadsTheStateAndStartTimeWhateverTheNameHolds)
{
    struct Case {
        std::string text;
        std::optional<char> state;
        std::int64_t start = 0;
    };
    // The second case puts ") R 1 2 (" inside the name, so the parser must split at the last ')'.
    // The largest int64 value is accepted, one more is refused, and any sign (even "-0"), trailing
    // letters, an empty field, a two-letter state, a short line or a missing parenthesis gives no
    // result.
    const Case cases[] = {
        {stat_line("yejian-uploader", "S", "987654"), 'S', 987654},
        {stat_line("a) R 1 2 (b", "Z", "55"), 'Z', 55},
        {stat_line("spaces in name", "R", "0"), 'R', 0},
        {stat_line("", "D", "9223372036854775807"), 'D', 9223372036854775807},
        {stat_line("x", "S", "9223372036854775808"), std::nullopt},
        {stat_line("x", "S", "-5"), std::nullopt},
        {stat_line("x", "S", "-0"), std::nullopt},
        {stat_line("x", "S", "+7"), std::nullopt},
        {stat_line("x", "S", "12ab"), std::nullopt},
        {stat_line("x", "S", ""), std::nullopt},
        {stat_line("x", "SS", "1"), std::nullopt},
        {"4242 (x) S 1 2 3\n", std::nullopt},
        {"4242 (x) S 1  3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", std::nullopt},
        {"4242 x S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", std::nullopt},
        {"4242 (x)S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", std::nullopt},
        {")(", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto stat = parse_process_stat(c.text);
        // ASSERT, so a case where the result and the expectation disagree stops before c.state is
        // dereferenced.
        ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.text;
        if (stat) {
            EXPECT_EQ(stat->state, *c.state) << c.text;
            EXPECT_EQ(stat->start_ticks, c.start) << c.text;
        }
    }
}

// Reads the child's stat line the same way the test below does; once the process is reaped, the
// stat file can no longer be read, the text comes back empty and the answer is false.
bool is_zombie(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto stat = parse_process_stat(text);
    return stat && stat->state == 'Z';
}

TEST(ProcessIdentity, APidCountsOnlyWithItsStartTimeAndWhileItRuns)
{
    const auto self = current_process();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, getpid());
    EXPECT_TRUE(process_running(*self));
    // A live pid paired with the wrong start time does not count as running.
    EXPECT_FALSE(process_running({self->pid, self->start_ticks + 1}));
    EXPECT_FALSE(process_running({0, 0}));
    EXPECT_FALSE(process_running({-1, 0}));

    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Read before waitpid, so the entry exists whether the child is still running or already a
    // zombie.
    std::ifstream file("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto stat = parse_process_stat(text);
    ASSERT_TRUE(stat);
    const ProcessIdentity identity{child, stat->start_ticks};
    // Ended but not yet waited for: a zombie runs nothing.
    while (!is_zombie(child))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pid and start time still match, but a zombie does not count as running.
    EXPECT_FALSE(process_running(identity));
    waitpid(child, nullptr, 0);
    // Once the child is reaped, its entry is gone and the answer stays false.
    EXPECT_FALSE(process_running(identity));
}

} // namespace
