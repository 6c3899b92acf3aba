// yejian-cli sync against the real stand-in: a folder kept in step with a board by content,
// once (twice in a row, a rename, a changed byte, a file that is no image, a dry run) and as it
// grows (--watch: a file written slowly in pieces goes once and whole, a file moved in goes,
// SIGTERM while a file settles ends it in order, a file written during the first pass goes after
// it, and a watched folder that goes away is waited for and watched again).

#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;
using standin::Json;

class CliSyncTest : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        folder_ = files_ / "export";
        fs::create_directories(folder_ / "day2");
    }

    std::string put(const std::string& relative, const std::string& bytes) const
    {
        const fs::path path = folder_ / relative;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static std::string jpeg(const std::string& tail) { return "\xFF\xD8\xFF\xE0" + tail; }

    CliResult sync(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> arguments = {"sync", "--board", "风景", "--pause", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(folder_.string());
        return cli(arguments);
    }

    // The uploads the stand-in logged: file name and size.
    std::vector<std::pair<std::string, std::int64_t>> uploads() const
    {
        std::vector<std::pair<std::string, std::int64_t>> found;
        for (const Json& line : log_lines())
            if (line["target"] == "/upload/" && !line["files"].empty())
                found.emplace_back(line["files"][0]["file_name"].get<std::string>(),
                                   line["files"][0]["size"].get<std::int64_t>());
        return found;
    }

    fs::path folder_;
};

TEST_F(CliSyncTest, OnlyWhatIsNotOnTheBoardYetGoesByContent)
{
    const std::string a = put("a.jpg", jpeg("a"));
    const std::string b = put("day2/b.jpg", jpeg("b"));
    const std::string notes = put("notes.txt", "just words");

    // A dry run sends nothing and says what would go.
    const CliResult dry = sync({"--dry-run"});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_NE(dry.out.find("+\t" + a + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("+\t" + b + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("-\t" + notes + "\tnot-an-image\t"), std::string::npos) << dry.out;
    EXPECT_TRUE(uploads().empty());
    // A pause shorter than the service takes is worth a word only when something is to be sent.
    const std::string short_pause = "a pause of 0 s is shorter than 20 s";
    EXPECT_EQ(dry.err.find(short_pause), std::string::npos) << dry.err;

    const CliResult first = sync();
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_NE(first.err.find(short_pause), std::string::npos) << first.err;

    // Again, and with one file renamed and moved: nothing goes.
    fs::rename(b, folder_ / "b-renamed.jpg");
    const CliResult second = sync();
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_NE(second.out.find("=\t" + (folder_ / "b-renamed.jpg").string() + "\talready-pinned\thttp://"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(uploads().size(), 2u);

    // One byte changed: that file goes.
    put("a.jpg", jpeg("A"));
    const CliResult third = sync();
    EXPECT_EQ(third.exit_status, 0) << third.err;
    EXPECT_NE(third.out.find("√\t" + a + "\t"), std::string::npos) << third.out;
    EXPECT_EQ(uploads().size(), 3u);
}

TEST_F(CliSyncTest, UsageIsCheckedBeforeAnythingIsSent)
{
    EXPECT_EQ(cli({"sync", "--board", "风景", (files_ / "nowhere").string()}).exit_status, 2);
    EXPECT_EQ(cli({"sync", folder_.string()}).exit_status, 2);
    EXPECT_EQ(cli({"sync", "--board", "风景", "--settle", "3", folder_.string()}).exit_status, 2);
    EXPECT_EQ(cli({"sync", "--board", "风景", "--watch", "--dry-run", folder_.string()}).exit_status, 2);
    EXPECT_EQ(cli({"sync", "--board", "no such board", folder_.string()}).exit_status, 2);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(CliSyncTest, WatchSendsEachNewFileOnceItIsCompleteAndStopsInOrder)
{
    put("old.jpg", jpeg("old"));
    // The folder as a user may write it; files that come later are named as the first pass names
    // them, from the root and without "." parts.
    CliProcess process(
        options({"sync", "--board", "风景", "--pause", "0", "--watch", "--settle", "1", folder_.string() + "/."}));
    const auto wait_for_uploads = [this](std::size_t count) {
        for (int tries = 0; tries < 600 && uploads().size() < count; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return uploads().size() >= count;
    };
    ASSERT_TRUE(wait_for_uploads(1)) << "the first pass sent nothing";

    // Written in four pieces over three seconds on one open file: sent once, whole.
    const std::string slow = (folder_ / "day2" / "slow.jpg").string();
    {
        const int fd = ::open(slow.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (const std::string& piece : {jpeg("1"), std::string(1000, '2'), std::string(1000, '3'), std::string(1000, '4')}) {
            ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ::close(fd);
    }
    ASSERT_TRUE(wait_for_uploads(2));
    EXPECT_EQ(uploads()[1], (std::pair<std::string, std::int64_t>{"slow", 3005}));

    // Moved in from elsewhere: sent.
    const fs::path outside = files_ / "moved.jpg";
    std::ofstream(outside, std::ios::binary) << jpeg("moved");
    fs::rename(outside, folder_ / "moved.jpg");
    ASSERT_TRUE(wait_for_uploads(3));
    EXPECT_EQ(uploads()[2].first, "moved");

    // SIGTERM while a file settles: it ends in order, and that file is not sent half-seen.
    put("late.jpg", jpeg("late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.send_signal(SIGTERM);
    const CliResult ended = process.wait(std::chrono::seconds(30));
    EXPECT_EQ(ended.exit_status, 143) << ended.err;
    EXPECT_NE(ended.out.find("√\t" + (folder_ / "old.jpg").string() + "\t"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("√\t" + slow + "\t"), std::string::npos) << ended.out;
    EXPECT_NE(ended.err.find("stopped watching"), std::string::npos) << ended.err;
    // Not on a terminal there is no status line: the log says the watch went back to waiting.
    EXPECT_NE(ended.err.find("watching 1 folder for new images"), std::string::npos) << ended.err;
    EXPECT_EQ(uploads().size(), 3u);
}

// A file written while the first pass is still sending (here its one upload is held by the
// service) is waiting for the watch when the pass ends, and goes once.
TEST_F(CliSyncTest, AFileWrittenDuringTheFirstPassGoesAfterIt)
{
    put("old.jpg", jpeg("old"));
    write_faults(Json::array({Json{{"fault", "delay"}, {"path", "/upload/"}, {"file_name", "old"}, {"ms", 3000}}}));
    CliProcess process(options({"sync", "--board", "风景", "--pause", "0", "--watch", "--settle", "1", folder_.string()}));
    // Once the boards are read, the pass has gathered its files or is about to; the upload is
    // then held for three seconds.
    const auto boards_read = [this] {
        for (const Json& line : log_lines())
            if (line["target"].get<std::string>().starts_with("/" + std::string(account) + "/"))
                return true;
        return false;
    };
    for (int tries = 0; tries < 600 && !boards_read(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string during = put("during.jpg", jpeg("during"));
    ASSERT_TRUE(process.wait_for_out("√\t" + (folder_ / "old.jpg").string())) << process.err_so_far();
    ASSERT_TRUE(process.wait_for_out("√\t" + during)) << process.out_so_far() << process.err_so_far();
    process.send_signal(SIGTERM);
    EXPECT_EQ(process.wait(std::chrono::seconds(30)).exit_status, 143);
    EXPECT_EQ(uploads(), (std::vector<std::pair<std::string, std::int64_t>>{{"old", 7}, {"during", 10}}));
}

// The watched folder removed and made again (as a camera tool that clears its export folder
// does): told once, then watched again; the file written into it goes once, and the file put
// back as it was does not go a second time.
TEST_F(CliSyncTest, AWatchedFolderThatGoesAndComesBackIsWatchedAgain)
{
    put("old.jpg", jpeg("old"));
    CliProcess process(options({"sync", "--board", "风景", "--pause", "0", "--watch", "--settle", "1", folder_.string()}));
    ASSERT_TRUE(process.wait_for_out("√\t" + (folder_ / "old.jpg").string())) << process.err_so_far();

    fs::remove_all(folder_);
    ASSERT_TRUE(process.wait_for_err(folder_.string() + " went away; waiting for it to come back"))
        << process.err_so_far();
    fs::create_directories(folder_);
    ASSERT_TRUE(process.wait_for_err(folder_.string() + " is back")) << process.err_so_far();
    put("old.jpg", jpeg("old"));
    const std::string fresh = put("new.jpg", jpeg("new"));
    ASSERT_TRUE(process.wait_for_out("√\t" + fresh)) << process.out_so_far() << process.err_so_far();
    ASSERT_TRUE(process.wait_for_out("=\t" + (folder_ / "old.jpg").string() + "\talready-pinned"))
        << process.out_so_far();

    process.send_signal(SIGTERM);
    const CliResult ended = process.wait(std::chrono::seconds(30));
    EXPECT_EQ(ended.exit_status, 143) << ended.err;
    const auto told = [&ended](const std::string& needle) {
        std::size_t count = 0;
        for (std::size_t at = ended.err.find(needle); at != std::string::npos; at = ended.err.find(needle, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(told(" went away"), 1u) << ended.err;
    EXPECT_EQ(told(" is back"), 1u) << ended.err;
    EXPECT_EQ(uploads(), (std::vector<std::pair<std::string, std::int64_t>>{{"old", 7}, {"new", 7}}));
}

} // namespace
} // namespace yejian::cli::testing
