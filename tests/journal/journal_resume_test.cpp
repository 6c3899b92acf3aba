// Cut-off batches: which rows are offered for resuming and which never are, with a real second
// process that owns a batch and then dies, and settling rows so they are not offered again.

#include "journal/journal.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

std::vector<RowKey> offered(const Journal& journal, const std::string& account)
{
    std::vector<RowKey> keys;
    for (const RowRecord& row : journal.unfinished_rows(account))
        keys.push_back(row.key);
    return keys;
}

BatchId started_by_helper(HelperProcess& helper)
{
    const auto line = helper.read_line();
    if (!line || line->rfind("batch ", 0) != 0) {
        ADD_FAILURE() << "the helper did not begin a batch";
        return 0;
    }
    return std::stoll(line->substr(6));
}

class JournalResume : public ::testing::Test {
protected:
    // Rows 0 waiting, 1 done, 2 failed, 3 sending.
    BatchId four_rows(const std::string& account)
    {
        const auto batch = journal.begin_batch(
            account, {{1, "/a", 1, "t"}, {2, "/b", 1, "t"}, {3, "/c", 1, "t"}, {4, "/d", 1, "t"}});
        EXPECT_TRUE(batch);
        journal.row_finished(*batch, 1, RowOutcome{RowOutcome::Result::done, {}, {}, 1, "p", 1, 2});
        journal.row_finished(*batch, 2, RowOutcome{RowOutcome::Result::failed, "x", "y", {}, {}, 1, 2});
        journal.row_sending(*batch, 3, 3);
        return *batch;
    }

    void set_owner(BatchId batch, const std::string& values)
    {
        execute_sql(path, "UPDATE batches SET " + values + " WHERE id = " + std::to_string(batch));
    }

    TempFolder folder;
    std::string path = folder.file("journal.sqlite3");
    Journal journal = Journal::open(path);
};

TEST_F(JournalResume, OnlyUnfinishedRowsOfBatchesWhoseProcessIsGoneAreOffered)
{
    HelperProcess helper({"own-batch", path, "demo"});
    const BatchId theirs = started_by_helper(helper);

    const BatchId ours_running = four_rows("demo");
    const BatchId ended = four_rows("demo");
    journal.end_batch(ended, BatchEnding::stopped, 10);
    const BatchId pid_reused = four_rows("demo");
    set_owner(pid_reused, "owner_start_ticks = owner_start_ticks + 1");
    const BatchId owner_unknown = four_rows("demo");
    set_owner(owner_unknown, "owner_pid = NULL, owner_start_ticks = NULL");
    const BatchId other_account = four_rows("other");
    set_owner(other_account, "owner_pid = NULL, owner_start_ticks = NULL");

    // Rows 0, 2 and 3 (waiting, failed, sending) of each cut-off batch; never a done row.
    const std::vector<RowKey> while_alive = {{pid_reused, 0},    {pid_reused, 2},
                                             {pid_reused, 3},    {owner_unknown, 0},
                                             {owner_unknown, 2}, {owner_unknown, 3}};
    EXPECT_EQ(offered(journal, "demo"), while_alive);
    EXPECT_EQ(journal.batch(theirs)->status, BatchStatus::running);
    EXPECT_EQ(journal.batch(ours_running)->status, BatchStatus::running);
    EXPECT_EQ(journal.batch(ended)->status, BatchStatus::stopped);
    EXPECT_EQ(journal.batch(pid_reused)->status, BatchStatus::cut_off);
    EXPECT_EQ(journal.batch(owner_unknown)->status, BatchStatus::cut_off);

    // The other program dies without ending its batch: its unfinished rows are offered first.
    helper.kill_now();
    helper.wait();
    std::vector<RowKey> after_death = {{theirs, 1}, {theirs, 2}};
    after_death.insert(after_death.end(), while_alive.begin(), while_alive.end());
    EXPECT_EQ(offered(journal, "demo"), after_death);
    EXPECT_EQ(journal.batch(theirs)->status, BatchStatus::cut_off);
    EXPECT_EQ(offered(journal, "other"), (std::vector<RowKey>{{other_account, 0},
                                                                {other_account, 2},
                                                                {other_account, 3}}));

    // Everything recorded comes along; the row in flight says so.
    const auto rows = journal.unfinished_rows("demo");
    EXPECT_EQ(rows[0].state, RowState::sending);
    EXPECT_EQ(rows[0].started, 3);
    EXPECT_EQ(rows[0].position, 2);
    EXPECT_EQ(rows[0].path, "/nowhere/1-");
    EXPECT_EQ(rows[0].board_title, "画板");
    EXPECT_EQ(rows[1].state, RowState::waiting);
    EXPECT_EQ(rows[3].state, RowState::failed);
    EXPECT_EQ(rows[3].reason, "y");
    EXPECT_FALSE(journal.problem());
}

TEST_F(JournalResume, SettledRowsAreNeverOfferedAgain)
{
    const BatchId first = four_rows("demo");
    const BatchId second = four_rows("demo");
    const BatchId other = four_rows("other");
    for (BatchId batch : {first, second, other})
        set_owner(batch, "owner_pid = NULL, owner_start_ticks = NULL");
    ASSERT_EQ(offered(journal, "demo").size(), 6u);

    // One row taken back into a list; settling it again, or a row that is not there, counts
    // nothing.
    EXPECT_EQ(journal.settle({{first, 2}}), 1u);
    EXPECT_EQ(journal.settle({{first, 2}, {first, 99}, {99, 0}}), 0u);
    EXPECT_EQ(offered(journal, "demo"),
              (std::vector<RowKey>{{first, 0}, {first, 3}, {second, 0}, {second, 2}, {second, 3}}));
    EXPECT_TRUE(journal.rows_of(first)[2].settled);
    EXPECT_FALSE(journal.rows_of(first)[0].settled);

    // The user gives up the rest: only this account's are settled.
    EXPECT_EQ(journal.settle_unfinished("demo"), 5u);
    EXPECT_TRUE(offered(journal, "demo").empty());
    EXPECT_EQ(journal.settle_unfinished("demo"), 0u);
    EXPECT_EQ(offered(journal, "other").size(), 3u);
    EXPECT_FALSE(journal.rows_of(first)[1].settled);   // a done row is never touched

    // Settling does not end a batch or change its rows' states.
    EXPECT_EQ(journal.batch(first)->status, BatchStatus::cut_off);
    EXPECT_EQ(journal.summary(first)->rows, (RowCounts{1, 1, 1, 1}));
    EXPECT_TRUE(journal.usable());
}

TEST_F(JournalResume, ABatchOfThisProcessIsNotCutOffWhileItRuns)
{
    const BatchId batch = four_rows("demo");
    EXPECT_TRUE(offered(journal, "demo").empty());
    EXPECT_EQ(journal.settle_unfinished("demo"), 0u);
    EXPECT_FALSE(journal.rows_of(batch)[0].settled);
    EXPECT_EQ(journal.latest_batch("demo")->status, BatchStatus::running);
}

} // namespace
