// The sleep inhibitor against a fake logind on a private system bus: the lock asked for with
// the batch's words and held until the value lets it go, the windows' batch thread holding it
// for its batch; and every way of not getting one
// (no bus, a bus without logind, a logind that never answers) an empty value, not a hang.

#include "app/batch_runner.h"
#include "app/sleep_inhibitor.h"
#include "bus_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace yejian::testing {
namespace {

namespace fs = std::filesystem;

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = dbus_daemon_missing(); !missing.empty())
            GTEST_SKIP() << missing;
        folder_ = fs::temp_directory_path() / ("sleep-inhibitor-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        bus_.emplace(folder_);
        ASSERT_FALSE(bus_->address().empty()) << "the private bus did not start";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    void TearDown() override
    {
        bus_.reset();
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::optional<PrivateBus> bus_;
};

TEST_F(SleepInhibitorTest, TheLockIsAskedForWithTheBatchsWordsAndHeldUntilLetGo)
{
    FakeBusService login1("login1", bus_->address());
    ASSERT_TRUE(login1.ready());
    app::SleepInhibitor lock = app::SleepInhibitor::take(3);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(fields_of(login1.output().wait_for_line("Inhibit")),
              (std::vector<std::string>{"Inhibit", "sleep:idle", "yejian-uploader", "正在上传 3 个文件", "block"}));
    EXPECT_TRUE(login1.output().wait_for_line("released", std::chrono::milliseconds(500)).empty())
        << "the lock is given back while the value still holds it";

    // Moved, it is still one lock; the value moved from gives nothing back.
    app::SleepInhibitor moved = std::move(lock);
    lock.release();
    EXPECT_TRUE(moved.held());
    app::SleepInhibitor other = app::SleepInhibitor::take(1);
    ASSERT_TRUE(other.held());
    other = std::move(moved); // lets the second lock go
    ASSERT_FALSE(login1.output().wait_for_line("released").empty());

    other.release();
    EXPECT_FALSE(other.held());
    // Both locks given back.
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && std::count(lines.begin(), lines.end(), "released") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = login1.output().lines();
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "released"), 2) << ::testing::PrintToString(lines);
}

// The windows' batch thread: the lock is there before the first row and until the last one is
// over, and given back once the batch has ended.
TEST_F(SleepInhibitorTest, TheWindowsBatchThreadHoldsTheLockWhileItsBatchRuns)
{
    FakeBusService login1("login1", bus_->address());
    ASSERT_TRUE(login1.ready());
    struct Watcher final : app::BatchObserver {
        explicit Watcher(ChildProcess& fake) : fake(fake) {}
        void row_started(std::size_t, const app::BatchRow&) override
        {
            taken_before_first_row = fields_of(fake.wait_for_line("Inhibit"));
        }
        void waiting_for_network(std::size_t, const app::BatchRow&, const app::NetworkWait&) override {}
        void row_finished(std::size_t, const app::BatchRow&, const app::RowOutcome&) override
        {
            const std::vector<std::string> lines = fake.lines();
            released_before_the_end = std::count(lines.begin(), lines.end(), "released") > 0;
        }
        void batch_ended(app::BatchEnd) override {}
        ChildProcess& fake;
        std::vector<std::string> taken_before_first_row;
        bool released_before_the_end = true;
    };
    auto watcher = std::make_shared<Watcher>(login1.output());
    // Two files that are not there: each fails before anything is sent.
    app::BatchPlan plan;
    plan.pause_seconds = 0;
    for (int k = 0; k < 2; ++k)
        plan.rows.push_back({k, (folder_ / ("missing" + std::to_string(k) + ".jpg")).string(), 7001, "风景"});
    std::string cookies;
    app::BatchRunner runner;
    runner.start(plan, cookies, watcher);
    runner.join_all();

    EXPECT_EQ(watcher->taken_before_first_row,
              (std::vector<std::string>{"Inhibit", "sleep:idle", "yejian-uploader", "正在上传 2 个文件", "block"}));
    EXPECT_FALSE(watcher->released_before_the_end);
    EXPECT_FALSE(login1.output().wait_for_line("released").empty());
}

TEST_F(SleepInhibitorTest, NoLockIsAnEmptyValueNotAHang)
{
    struct Case {
        const char* name;
        const char* role; // the fake on the bus, or none
        bool bus;
    } cases[] = {
        {"no bus", nullptr, false},
        {"a bus without logind", nullptr, true},
        {"a logind that never answers", "login1-silent", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakeBusService> fake;
        if (c.role) {
            fake.emplace(c.role, bus_->address());
            ASSERT_TRUE(fake->ready());
        }
        const std::string address = c.bus ? bus_->address() : "unix:path=" + (folder_ / "no-bus").string();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        const app::SleepInhibitor lock = app::SleepInhibitor::take(2, std::chrono::milliseconds(500));
        EXPECT_FALSE(lock.held());
        if (fake) {
            EXPECT_FALSE(fake->output().wait_for_line("Inhibit").empty()) << "the call reached the fake";
        }
    }
}

} // namespace
} // namespace yejian::testing
