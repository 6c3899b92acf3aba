// Which files of a folder go to a board: by content against the journal's rows of that board
// and account. A few files are looked up size by size, a whole folder in one read of the
// board's rows; both must judge every file alike.

#include "app/folder_sync.h"

#include "journal/journal.h"
#include "text/sha256.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace yejian::app {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t board = 2001;
constexpr const char* account = "sync-user";

std::string jpeg(const std::string& tail) { return "\xFF\xD8\xFF\xE0" + tail; }

struct stat stat_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the clock the kernel stamps files with has passed the last change of `path`: a
// check made from then on is one a later sync may trust (see journal::content_check_holds). A
// tick of that clock at most.
void wait_until_older(const std::string& path)
{
    const timespec changed = stat_of(path).st_ctim;
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (before(changed, now))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sets the modification time of `path` to `when`, as a program putting it back would.
void set_modified(const std::string& path, const timespec& when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FolderSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("yejian_folder_sync_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "done");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string put(const fs::path& path, const std::string& bytes) const
    {
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // One finished batch: a row per file, each pinned or failed with the reason given.
    void record(journal::Journal& journal, const std::string& who, std::int64_t on_board,
                const std::vector<std::pair<std::string, std::string>>& files_and_reasons) const
    {
        std::vector<journal::NewRow> rows;
        for (const auto& [bytes, reason] : files_and_reasons)
            rows.push_back({static_cast<std::int64_t>(rows.size() + 1),
                            put(dir_ / "done" / (std::to_string(rows.size()) + ".jpg"), bytes), on_board, "风景"});
        const std::optional<journal::BatchId> batch = journal.begin_batch(who, rows);
        ASSERT_TRUE(batch);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            journal::RowEnd outcome;
            const std::string& reason = files_and_reasons[i].second;
            outcome.result = reason.empty() ? journal::RowEnd::Result::done : journal::RowEnd::Result::failed;
            if (reason.empty())
                outcome.pin_id = std::to_string(5000001 + i);
            else
                outcome.reason_code = reason;
            outcome.content_sha256 = text::sha256_of_file(rows[i].path);
            ASSERT_TRUE(journal.row_finished(*batch, static_cast<std::int64_t>(i), outcome));
        }
        ASSERT_TRUE(journal.end_batch(*batch, journal::BatchEnding::finished, 1));
    }

    fs::path dir_;
};

TEST_F(FolderSyncTest, AFewFilesAndAWholeFolderAreJudgedAlike)
{
    journal::Journal journal = journal::Journal::open((dir_ / "journal.sqlite3").string());
    record(journal, account, board, {{jpeg("pinned"), ""}, {jpeg("unsure"), std::string(journal::pin_unsure_reason)}});
    record(journal, account, 2002, {{jpeg("elsewhere"), ""}});
    record(journal, "someone-else", board, {{jpeg("theirs"), ""}});

    struct Case {
        const char* name;
        std::string bytes;
        const char* held; // the reason it is held back; empty: it goes
    };
    const Case cases[] = {
        {"pinned.jpg", jpeg("pinned"), "already-pinned"},
        {"renamed copy.jpg", jpeg("pinned"), "already-pinned"},
        {"same size, other bytes.jpg", jpeg("pinneD"), ""},
        {"cut off unanswered.jpg", jpeg("unsure"), "pin-unsure"},
        {"pinned on another board.jpg", jpeg("elsewhere"), ""},
        {"pinned by another account.jpg", jpeg("theirs"), ""},
        {"notes.jpg", "just words", "not-an-image"},
    };
    fs::create_directories(dir_ / "folder");
    std::vector<std::string> few;
    for (const Case& c : cases)
        few.push_back(put(dir_ / "folder" / c.name, c.bytes));
    // Enough new files of their own sizes to make the folder a whole one.
    std::vector<std::string> many = few;
    for (int i = 0; i < 100; ++i)
        many.push_back(put(dir_ / "folder" / ("new-" + std::to_string(i) + ".jpg"), jpeg(std::string(20 + i, 'n'))));

    for (const std::vector<std::string>* files : {&few, &many}) {
        SCOPED_TRACE(files->size());
        const SyncChoice choice = choose_files_to_sync(&journal, account, board, *files);
        std::map<std::string, std::string> verdict;
        for (const std::string& path : choice.to_send)
            verdict[path] = "";
        for (const SyncChoice::Held& held : choice.held_back)
            verdict[held.path] = std::string(held_reason_code(held.reason));
        ASSERT_EQ(verdict.size(), files->size());
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(verdict[few[i]], cases[i].held) << cases[i].name;
        EXPECT_EQ(choice.to_send.size(), files->size() - 4);
    }
}

// A file checked once is not opened again while its stat has not moved; any change that could
// have touched its content, even one that puts size and modification time back, has it read.
TEST_F(FolderSyncTest, AFileIsReadAgainOnlyWhenItsStatMoved)
{
    journal::Journal journal = journal::Journal::open((dir_ / "journal.sqlite3").string());
    record(journal, account, board, {{jpeg("pinned"), ""}});
    fs::create_directories(dir_ / "folder");

    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const std::string&)> change; // between the two syncs
        const char* held;  // the second sync's reason; empty: it goes
        bool read;         // whether the second sync opened it
    };
    const auto nothing = [](const std::string&) {};
    const Case cases[] = {
        {"pinned, untouched", jpeg("pinned"), nothing, "already-pinned", false},
        {"new image, untouched", jpeg("fresh one"), nothing, "", false},
        {"no image, untouched", "just words", nothing, "not-an-image", false},
        {"rewritten in place, same size, modification time put back", jpeg("pinned"),
         [](const std::string& path) {
             const timespec modified = stat_of(path).st_mtim;
             std::ofstream(path, std::ios::binary | std::ios::trunc) << jpeg("pinneD");
             set_modified(path, modified);
         },
         "", true},
        {"touched, content the same", jpeg("pinned"),
         [](const std::string& path) { set_modified(path, {0, UTIME_NOW}); }, "already-pinned", true},
        {"replaced through a rename, same size and modification time", jpeg("pinned"),
         [](const std::string& path) {
             const std::string other = path + ".new";
             std::ofstream(other, std::ios::binary) << jpeg("pinneD");
             set_modified(other, stat_of(path).st_mtim);
             fs::rename(other, path);
         },
         "", true},
        // Its hash was not needed when it was checked, so none was kept.
        {"pinned elsewhere since its check", jpeg("later pinned"),
         [&](const std::string&) { record(journal, account, board, {{jpeg("later pinned"), ""}}); },
         "already-pinned", true},
        {"removed", jpeg("gone"), [](const std::string& path) { fs::remove(path); }, "unreadable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = {put(dir_ / "folder" / c.name, c.bytes)};
        wait_until_older(files[0]);
        EXPECT_EQ(choose_files_to_sync(&journal, account, board, files).files_read, 1u);
        c.change(files[0]);
        const SyncChoice second = choose_files_to_sync(&journal, account, board, files);
        EXPECT_EQ(second.files_read, c.read ? 1u : 0u);
        const std::string verdict = second.held_back.empty() ? "" : std::string(held_reason_code(second.held_back[0].reason));
        EXPECT_EQ(verdict, c.held);
        EXPECT_EQ(second.to_send.size(), *c.held ? 0u : 1u);
    }
    EXPECT_FALSE(journal.problem());
}

// A check made in the same tick of the file clock as the file's last change proves nothing:
// the file could be written again within that tick and keep its stamp. Such a file is read
// on every sync until a check comes after it.
TEST_F(FolderSyncTest, AFileChangedInTheTickOfItsCheckIsReadAgain)
{
    journal::Journal journal = journal::Journal::open((dir_ / "journal.sqlite3").string());
    fs::create_directories(dir_ / "folder");
    const std::vector<std::string> files = {put(dir_ / "folder" / "racy.jpg", jpeg("racy"))};
    wait_until_older(files[0]);
    ASSERT_EQ(choose_files_to_sync(&journal, account, board, files).files_read, 1u);
    // The entry as a check begun in the very tick of the file's last change leaves it.
    const std::optional<journal::ContentCheck> kept = journal.content_checks(files)[0];
    ASSERT_TRUE(kept);
    journal::ContentCheck racy = *kept;
    racy.checked_ns = racy.stamp.changed_ns;
    ASSERT_TRUE(journal.record_content_checks({racy}));
    EXPECT_EQ(choose_files_to_sync(&journal, account, board, files).files_read, 1u);
    // That read was after the file's change, so it holds from now on.
    EXPECT_EQ(choose_files_to_sync(&journal, account, board, files).files_read, 0u);
}

} // namespace
} // namespace yejian::app
