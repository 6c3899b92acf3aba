// Which files of a folder go to a board: by content against the journal's rows of that board
// and account. A few files are looked up size by size, a whole folder in one read of the
// board's rows; both must judge every file alike.

#include "app/folder_sync.h"

#include "journal/journal.h"
#include "text/sha256.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace yejian::app {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t board = 2001;
constexpr const char* account = "sync-user";

std::string jpeg(const std::string& tail) { return "\xFF\xD8\xFF\xE0" + tail; }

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
            verdict[held.path] = held.reason;
        ASSERT_EQ(verdict.size(), files->size());
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(verdict[few[i]], cases[i].held) << cases[i].name;
        EXPECT_EQ(choice.to_send.size(), files->size() - 4);
    }
}

} // namespace
} // namespace yejian::app
