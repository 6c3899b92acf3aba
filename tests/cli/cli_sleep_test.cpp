// The real yejian-cli keeps the computer awake while its batch runs: against a fake logind on
// a private system bus it asks for the lock with the batch's file count as the batch starts
// and gives it back when the batch ends; where no logind answers, the batch runs as before and
// nothing is said about it.

#include "bus_fixture.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace yejian::cli::testing {
namespace {

using yejian::testing::FakeBusService;
using yejian::testing::PrivateBus;

class CliSleepTest : public CliFixture {
protected:
    void SetUp() override
    {
        if (const std::string missing = yejian::testing::dbus_daemon_missing(); !missing.empty())
            GTEST_SKIP() << missing;
        CliFixture::SetUp();
        bus_.emplace(dir_ / "bus");
        ASSERT_FALSE(bus_->address().empty()) << "the private bus did not start";
    }

    std::vector<std::string> upload_arguments(const std::vector<std::string>& paths, const std::string& pause) const
    {
        std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", pause};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        return arguments;
    }

    std::optional<PrivateBus> bus_;
};

TEST_F(CliSleepTest, ABatchHoldsTheLockWhileItRunsAndGivesItBackAtItsEnd)
{
    FakeBusService login1("login1", bus_->address());
    ASSERT_TRUE(login1.ready());
    const std::vector<std::string> paths = {image("awake0.jpg"), image("awake1.jpg")};
    CliProcess process(options(upload_arguments(paths, "3"), {{"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()}}));

    EXPECT_EQ(yejian::testing::fields_of(login1.output().wait_for_line("Inhibit")),
              (std::vector<std::string>{"Inhibit", "sleep:idle", "yejian-uploader", "正在上传 2 个文件", "block"}));
    // In the pause between the two files the lock is still held.
    ASSERT_TRUE(process.wait_for_out("√\t" + paths[0])) << process.err_so_far();
    const std::vector<std::string> midway = login1.output().lines();
    EXPECT_EQ(std::count(midway.begin(), midway.end(), "released"), 0) << ::testing::PrintToString(midway);

    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("√\t" + paths[1]), std::string::npos) << result.out;
    EXPECT_FALSE(login1.output().wait_for_line("released").empty()) << "the lock is given back at the batch's end";
    const std::vector<std::string> lines = login1.output().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Inhibit\tsleep:idle\tyejian-uploader\t正在上传 2 个文件\tblock"), 1);
}

TEST_F(CliSleepTest, WhereNoLogindAnswersTheBatchRunsAsBefore)
{
    struct Case {
        const char* name;
        const char* fake; // on the private bus, or none
        bool bus;         // false: the fixture's address, where no bus listens
    } cases[] = {
        {"no system bus", nullptr, false},
        {"a system bus without logind", nullptr, true},
        {"a logind that never answers", "login1-silent", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakeBusService> fake;
        if (c.fake) {
            fake.emplace(c.fake, bus_->address());
            ASSERT_TRUE(fake->ready());
        }
        const std::string path = image("asleep" + std::to_string(n++) + ".jpg");
        Environment changes;
        if (c.bus)
            changes["DBUS_SYSTEM_BUS_ADDRESS"] = bus_->address();
        const CliResult result = cli(upload_arguments({path}, "20"), changes);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_NE(result.out.find("√\t" + path), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "") << "nothing is said about a lock not taken";
    }
}

} // namespace
} // namespace yejian::cli::testing
