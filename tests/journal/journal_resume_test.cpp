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
        journal.row_finished(*batch, 1, RowEnd{RowEnd::Result::done, {}, {}, 1, "p", 1, 2});
        journal.row_finished(*batch, 2, RowEnd{RowEnd::Result::failed, "x", "y", {}, {}, 1, 2});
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

    // Rows 0 and 3 (waiting, sending) of each cut-off batch; never a row that ended, done or
    // failed (a failed row is retry's to take).
    const std::vector<RowKey> while_alive = {{pid_reused, 0}, {pid_reused, 3}, {owner_unknown, 0}, {owner_unknown, 3}};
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
    EXPECT_EQ(offered(journal, "other"), (std::vector<RowKey>{{other_account, 0}, {other_account, 3}}));

    // Everything recorded comes along; the row in flight says so.
    const auto rows = journal.unfinished_rows("demo");
    EXPECT_EQ(rows[0].state, RowState::sending);
    EXPECT_EQ(rows[0].started, 3);
    EXPECT_EQ(rows[0].position, 2);
    EXPECT_EQ(rows[0].path, "/nowhere/1-");
    EXPECT_EQ(rows[0].board_title, "画板");
    EXPECT_EQ(rows[1].state, RowState::waiting);
    EXPECT_EQ(rows[3].state, RowState::sending);
    EXPECT_FALSE(journal.problem());
}

TEST_F(JournalResume, SettledRowsAreNeverOfferedAgain)
{
    const BatchId first = four_rows("demo");
    const BatchId second = four_rows("demo");
    const BatchId other = four_rows("other");
    for (BatchId batch : {first, second, other})
        set_owner(batch, "owner_pid = NULL, owner_start_ticks = NULL");
    ASSERT_EQ(offered(journal, "demo").size(), 4u);

    // One row taken back into a list; settling it again, or a row that is not there, counts
    // nothing.
    EXPECT_EQ(journal.settle({{first, 3}}), 1u);
    EXPECT_EQ(journal.settle({{first, 3}, {first, 99}, {99, 0}}), 0u);
    EXPECT_EQ(offered(journal, "demo"), (std::vector<RowKey>{{first, 0}, {second, 0}, {second, 3}}));
    EXPECT_TRUE(journal.rows_of(first)[3].settled);
    EXPECT_FALSE(journal.rows_of(first)[0].settled);

    // The user gives up the rest: only this account's are settled.
    EXPECT_EQ(journal.settle_unfinished("demo"), 3u);
    EXPECT_TRUE(offered(journal, "demo").empty());
    EXPECT_EQ(journal.settle_unfinished("demo"), 0u);
    EXPECT_EQ(offered(journal, "other").size(), 2u);
    EXPECT_FALSE(journal.rows_of(first)[1].settled);   // a done row is never touched

    // A cut-off batch with nothing left to finish is stopped, so it is never looked at again;
    // its rows keep their states. The other account's batch was not looked at.
    EXPECT_EQ(journal.batch(first)->status, BatchStatus::stopped);
    EXPECT_EQ(journal.summary(first)->rows, (RowCounts{1, 1, 1, 1}));
    EXPECT_EQ(journal.batch(other)->status, BatchStatus::cut_off);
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

namespace {

// What may be sent again for a row, read from its state and what it recorded.
TEST(RowRecovery, EachStateSendsAgainOnlyWhatCannotExist)
{
    struct Case {
        RowState state;
        std::optional<std::string> reason_code;
        std::optional<std::int64_t> file_id;
        std::optional<std::string> pin_id;
        Recovery recovery;
    };
    const Case cases[] = {
        {RowState::waiting, {}, {}, {}, Recovery::whole},
        {RowState::sending, {}, {}, {}, Recovery::whole},
        {RowState::uploaded, {}, 5, {}, Recovery::create_pin},
        {RowState::uploaded, {}, {}, {}, Recovery::whole},
        {RowState::pinning, {}, 5, {}, Recovery::unsure},
        {RowState::linking, {}, 5, "p", Recovery::set_source},
        {RowState::linking, {}, 5, {}, Recovery::unsure},
        {RowState::done, "pinned", 5, "p", Recovery::none},
        {RowState::failed, "upload-refused", {}, {}, Recovery::whole},
        {RowState::failed, "dropped", {}, {}, Recovery::whole},
        {RowState::failed, "pin-refused", 5, {}, Recovery::create_pin},
        {RowState::failed, "pin-unsure", 5, {}, Recovery::unsure},
        {RowState::failed, "edit-failed", 5, "p", Recovery::set_source},
        {RowState::failed, "unreachable", 5, {}, Recovery::whole},
    };
    for (const Case& c : cases) {
        RowRecord row;
        row.state = c.state;
        row.reason_code = c.reason_code;
        row.file_id = c.file_id;
        row.pin_id = c.pin_id;
        EXPECT_EQ(recovery_of(row), c.recovery) << state_name(c.state) << " " << c.reason_code.value_or("");
    }
}

// Two programs take up the same rows at once (the window's offer and a terminal's resume): each
// row goes to the batch that claims it first, and a retry's claim leaves resume's rows alone.
TEST_F(JournalResume, EachRowIsTakenUpByOneBatchOnly)
{
    const BatchId cut_off = four_rows("demo"); // 0 waiting, 1 done, 2 failed, 3 sending
    set_owner(cut_off, "owner_pid = NULL, owner_start_ticks = NULL");
    Journal other = Journal::open(path);
    const auto taking = [&](std::vector<std::int64_t> indexes) {
        std::vector<NewRow> rows;
        for (std::int64_t index : indexes) {
            NewRow row{static_cast<std::int64_t>(rows.size()), "/x", 1, "t"};
            row.takes_up = RowKey{cut_off, index};
            rows.push_back(row);
        }
        return rows;
    };

    // A retry takes the failed row; resume still offers the unfinished ones, not that one.
    const auto retry = other.begin_claiming_batch("demo", taking({2}));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->taken, std::vector<bool>{true});
    EXPECT_EQ(offered(journal, "demo"), (std::vector<RowKey>{{cut_off, 0}, {cut_off, 3}}));

    // Both take up rows 0 and 3; the first claims them, the second gets none of them.
    const auto first = journal.begin_claiming_batch("demo", taking({0, 3}));
    const auto second = other.begin_claiming_batch("demo", taking({3, 0}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->taken, (std::vector<bool>{true, true}));
    EXPECT_EQ(second->taken, (std::vector<bool>{false, false}));
    EXPECT_EQ(journal.rows_of(first->id).size(), 2u);
    EXPECT_TRUE(journal.rows_of(second->id).empty());
    EXPECT_TRUE(offered(journal, "demo").empty());
}

// A row taken up after its upload or its pin begins in the state it starts from, so a crash
// before its first request leaves it as certain as it was.
TEST_F(JournalResume, ARowTakenUpBeginsInTheStateItStartsFrom)
{
    NewRow linked{0, "/a", 1, "t"};
    linked.state = RowState::linking;
    linked.facts = {7, "p7", std::string(64, 'c')};
    NewRow uploaded{1, "/b", 1, "t"};
    uploaded.state = RowState::uploaded;
    uploaded.facts = {8, {}, {}};
    const auto batch = journal.begin_batch("demo", {linked, uploaded});
    ASSERT_TRUE(batch);
    const auto rows = journal.rows_of(*batch);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(recovery_of(rows[0]), Recovery::set_source);
    EXPECT_EQ(rows[0].pin_id, "p7");
    EXPECT_EQ(rows[0].content_sha256, std::string(64, 'c'));
    EXPECT_EQ(recovery_of(rows[1]), Recovery::create_pin);
    EXPECT_EQ(rows[1].file_id, 8);
}

// The "already pinned" look-up: done rows of this account and board with this size and a known
// hash, newest first.
TEST_F(JournalResume, PinnedFilesAreThisAccountsDoneRowsOfTheBoardAndSize)
{
    const auto pinned = [&](const std::string& account, std::int64_t board, const std::string& sha,
                            RowEnd::Result result) {
        const auto batch = journal.begin_batch(account, {{0, "/p", board, "t"}});
        journal.row_reached(*batch, 0, RowState::linking, {1, "pin-" + sha, sha});
        RowEnd outcome;
        outcome.result = result;
        journal.row_finished(*batch, 0, outcome);
    };
    pinned("demo", 1, "aa", RowEnd::Result::done);
    pinned("demo", 1, "bb", RowEnd::Result::done);
    pinned("demo", 2, "cc", RowEnd::Result::done);   // another board
    pinned("other", 1, "dd", RowEnd::Result::done);  // another account
    pinned("demo", 1, "ee", RowEnd::Result::failed); // no pin with its link
    // "/p" does not exist: its size is unknown, so it matches no size.
    EXPECT_TRUE(journal.pinned_files("demo", 1, 0).empty());
    execute_sql(path, "UPDATE batch_rows SET file_size = 3");
    const auto files = journal.pinned_files("demo", 1, 3);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].content_sha256, "bb");
    EXPECT_EQ(files[1].pin_id, "pin-aa");
    EXPECT_TRUE(journal.pinned_files("demo", 1, 4).empty());
}

} // namespace
