// What keeps the journal cheap as it grows: every query it runs goes through an index (asked of
// SQLite with EXPLAIN QUERY PLAN on the very statements the Journal runs), cut-off batches with
// nothing left are ended once looked at, and old ended batches can be forgotten without losing
// a row that could still be taken up.

#include "journal/journal.h"
#include "journal/journal_sql.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

// SQLite's plan for `statement` on the file, one line a step ("SEARCH ... USING INDEX ...").
std::vector<std::string> plan_of(const std::string& path, const std::string& statement)
{
    // Opened read-only so the check cannot change the file. EXPECT is used rather than ASSERT
    // because gtest's ASSERT macros only work in functions that return void.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* explain = nullptr;
    const std::string text = "EXPLAIN QUERY PLAN " + statement;
    // If prepare fails, explain stays null, the loop below never runs and the plan comes back
    // empty; the caller's ASSERT_FALSE(plan.empty()) then catches it. Any ? placeholders stay
    // unbound, which EXPLAIN QUERY PLAN accepts.
    EXPECT_EQ(sqlite3_prepare_v2(db, text.c_str(), -1, &explain, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> steps;
    while (explain && sqlite3_step(explain) == SQLITE_ROW)
        steps.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)));
    // sqlite3_finalize accepts a null statement, so the failed-prepare path needs no branch of its
    // own.
    sqlite3_finalize(explain);
    sqlite3_close(db);
    return steps;
}

// Pairs one of the Journal's own SQL statements with a piece of text that must appear somewhere in
// its plan.
struct QueryCase {
    const char* name;
    const char* statement;
    const char* index;   // what its plan must search with
};

TEST(JournalUpkeep, EveryQueryIsAnsweredThroughAnIndex)
{
    // Each expected text is matched as a substring of the whole plan. The board-and-size case
    // leaves out the closing parenthesis, so it also accepts a plan that uses more key terms after
    // file_size.
    const QueryCase cases[] = {
        {"cut-off batches of an account", sql::open_batches_of_account, "USING INDEX batches_open_by_account"},
        {"unfinished rows of a batch", sql::unfinished_rows_of_batch, "USING PRIMARY KEY (batch_id=?)"},
        {"settling the unfinished rows of a batch", sql::settle_unfinished_of_batch, "USING PRIMARY KEY (batch_id=?)"},
        {"settling a row", sql::settle_row, "USING PRIMARY KEY (batch_id=? AND row_index=?)"},
        {"ending a batch with nothing left", sql::stop_batch_with_nothing_left, "USING PRIMARY KEY (batch_id=?)"},
        {"rows of a batch", sql::rows_of_batch, "USING PRIMARY KEY (batch_id=?)"},
        {"latest batch of an account", sql::latest_batch_of_account, "INDEX batches_by_account (account=?)"},
        {"latest batch overall", sql::latest_batch, "USING INTEGER PRIMARY KEY (rowid=?)"},
        {"a batch", sql::batch_by_id, "USING INTEGER PRIMARY KEY (rowid=?)"},
        {"pinned files of a board and size", sql::pinned_files,
         "USING INDEX batch_rows_by_board_and_size (board_id=? AND file_size=?)"},
        {"rows of a board and size with their content", sql::rows_with_content,
         "USING INDEX batch_rows_by_board_and_size (board_id=? AND file_size=?"},
        {"rows of a board with their content", sql::rows_with_content_on_board,
         "USING INDEX batch_rows_by_board_and_size (board_id=?)"},
        {"summary counts of a batch", sql::state_counts_of_batch, "USING PRIMARY KEY (batch_id=?)"},
        {"ended batches started before a day", sql::ended_batches_started_before,
         "USING INDEX batches_ended_by_start (started_ms<?)"},
        {"rows of a batch not done", sql::rows_not_done_of_batch, "USING PRIMARY KEY (batch_id=?)"},
        {"row count of a batch", sql::row_count_of_batch, "PRIMARY KEY (batch_id=?)"},
        {"content check of a file", sql::content_check_of_path, "USING PRIMARY KEY (path=?)"},
    };
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    { Journal journal = Journal::open(path); }
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> plan = plan_of(path, c.statement);
        // All the steps are joined into one text so that every failure message prints the full
        // plan.
        std::string shown;
        for (const std::string& step : plan)
            shown += step + "\n";
        // ASSERT, because an empty plan would pass the SCAN check below without testing anything;
        // it ends the whole test, not just this case.
        ASSERT_FALSE(plan.empty());
        // No step reads a whole table, of rows or of batches.
        for (const std::string& step : plan)
            EXPECT_FALSE(step.starts_with("SCAN")) << shown;
        EXPECT_NE(shown.find(c.index), std::string::npos) << shown;
    }
}

// Members are initialised in the order they are declared: the folder, then a path inside it, then
// a journal opened on that path.
class JournalStopping : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.file("journal.sqlite3");
    Journal journal = Journal::open(path);

    // Rows 0 done (finished at 20), 1 failed (at 30), and with `unfinished` a row 2 waiting.
    BatchId batch_of(bool unfinished)
    {
        std::vector<NewRow> rows = {{1, "/a", 1, "t"}, {2, "/b", 1, "t"}};
        if (unfinished)
            rows.push_back({3, "/c", 1, "t"});
        const auto batch = journal.begin_batch("demo", rows);
        EXPECT_TRUE(batch);
        journal.row_finished(*batch, 0, RowEnd{RowEnd::Result::done, {}, {}, 1, "p", 10, 20});
        journal.row_finished(*batch, 1, RowEnd{RowEnd::Result::failed, "x", "y", {}, {}, 10, 30});
        return *batch;
    }
    // Its process gone; begun at 5, before its rows' times.
    void owner_gone(BatchId batch)
    {
        // Adding one to the recorded start ticks leaves the pid paired with a different start
        // time, so the owner no longer counts as running. That is the same rule process_running
        // applies to a pid with start_ticks + 1.
        execute_sql(path, "UPDATE batches SET owner_start_ticks = owner_start_ticks + 1,"
                          " started_ms = 5 WHERE id = " + std::to_string(batch));
    }
};

TEST_F(JournalStopping, ACutOffBatchWithNothingLeftIsStoppedWhenLookedAt)
{
    const BatchId nothing_left = batch_of(false);
    owner_gone(nothing_left);
    // Row 2 of this batch is left waiting, so it still has something to take up.
    const BatchId one_left = batch_of(true);
    owner_gone(one_left);
    // This batch keeps its own owner, the test process, so looking at it must change nothing.
    const BatchId running = batch_of(false);   // ours: its owner runs

    // Looking up unfinished rows is also what ends finished cut-off batches. Of the three batches,
    // only row 2 of one_left is still unfinished, so the count is 1.
    EXPECT_EQ(journal.unfinished_rows("demo").size(), 1u);
    const auto stopped = journal.batch(nothing_left);
    EXPECT_EQ(stopped->status, BatchStatus::stopped);
    EXPECT_EQ(stopped->ended, 30);   // its last row's end, not the moment it was looked at
    // Row 2 is still waiting, so this batch stays cut off instead of being stopped.
    EXPECT_EQ(journal.batch(one_left)->status, BatchStatus::cut_off);
    EXPECT_EQ(journal.batch(running)->status, BatchStatus::running);
    EXPECT_FALSE(journal.batch(running)->ended);

    // Its last row given up: the next look stops it too.
    EXPECT_EQ(journal.settle({{one_left, 2}}), 1u);
    // This second look finds nothing left in one_left, and that is what stops it.
    EXPECT_TRUE(journal.unfinished_rows("demo").empty());
    EXPECT_EQ(journal.batch(one_left)->status, BatchStatus::stopped);
    EXPECT_FALSE(journal.problem());
}

// --- Forgetting old batches. ---

enum class Row { done, failed, failed_pin_unsure, failed_with_pin, waiting_settled, sending, linking_with_pin };

// One batch to build: the state of each row, whether it is ended, the start time to write over its
// own, and whether forget_before should remove it.
struct ForgetCase {
    const char* name;
    std::vector<Row> rows;
    bool ended;
    std::int64_t started;   // the cut-off day is at 1000
    bool forgotten;
};

// "started on the day" (started == cut) is kept, so only batches that start strictly before cut
// are old enough; this matches started_ms<? in the plan test.
constexpr std::int64_t cut = 1000;

TEST(JournalForgetting, OnlyEndedOldBatchesWithNothingToTakeUpAreForgotten)
{
    // Four cases here expect to be forgotten; together with the big batch below, that makes the 5
    // batches checked after forget_before.
    const ForgetCase cases[] = {
        {"all done", {Row::done, Row::done}, true, 10, true},
        {"done and failed", {Row::done, Row::failed}, true, 10, true},
        {"failed after its pin was made", {Row::failed_with_pin}, true, 10, true},
        {"no rows", {}, true, 10, true},
        {"a pin that may exist", {Row::done, Row::failed_pin_unsure}, true, 10, false},
        {"a row given up before it ended", {Row::done, Row::waiting_settled}, true, 10, false},
        {"a row cut off while sending", {Row::sending}, true, 10, false},
        {"a row cut off before its link", {Row::linking_with_pin}, true, 10, false},
        {"started on the day", {Row::done}, true, cut, false},
        {"started after", {Row::done}, true, cut + 1, false},
        {"no end", {Row::done}, false, 10, false},
    };
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    Journal journal = Journal::open(path);
    std::vector<BatchId> ids;
    std::int64_t forgotten_rows = 0;
    for (const ForgetCase& c : cases) {
        std::vector<NewRow> rows;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back({static_cast<std::int64_t>(i), "/p/" + std::string(c.name), 1, "t"});
        const auto batch = journal.begin_batch("demo", rows);
        ASSERT_TRUE(batch);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const auto index = static_cast<std::int64_t>(i);
            // A plain failed end; the pin cases below change fields on this copy before using it.
            RowEnd failed{RowEnd::Result::failed, "x", "y", {}, {}, 1, 2};
            switch (c.rows[i]) {
            case Row::done:
                journal.row_finished(*batch, index, RowEnd{RowEnd::Result::done, {}, {}, 1, "p", 1, 2});
                break;
            case Row::failed: journal.row_finished(*batch, index, failed); break;
            case Row::failed_pin_unsure:
                // The pin_unsure_reason code together with a file id marks a pin that may exist,
                // and such a row keeps its batch from being forgotten.
                failed.reason_code = std::string(pin_unsure_reason);
                failed.file_id = 5;
                journal.row_finished(*batch, index, failed);
                break;
            case Row::failed_with_pin:
                failed.pin_id = "p9";
                journal.row_finished(*batch, index, failed);
                break;
            // This row never finishes; it is only given up, which still blocks forgetting.
            case Row::waiting_settled: journal.settle({{*batch, index}}); break;
            case Row::sending: journal.row_sending(*batch, index, 1); break;
            case Row::linking_with_pin: journal.row_reached(*batch, index, RowState::linking, {5, "p5", {}}); break;
            }
        }
        if (c.ended)
            journal.end_batch(*batch, BatchEnding::stopped, 5000);
        // Set after begin_batch so the case itself decides which side of cut the batch started on.
        execute_sql(path, "UPDATE batches SET started_ms = " + std::to_string(c.started) +
                              " WHERE id = " + std::to_string(*batch));
        ids.push_back(*batch);
        if (c.forgotten)
            forgotten_rows += static_cast<std::int64_t>(c.rows.size());
    }
    // Enough rows that giving the space back shows.
    std::vector<NewRow> many;
    // 2000 rows with long paths fill many pages, so giving them back must make the file clearly
    // smaller.
    for (int i = 0; i < 2000; ++i)
        many.push_back({i, "/a/rather/long/path/to/picture-" + std::to_string(i) + ".jpg", 2, "画板"});
    const auto big = journal.begin_batch("demo", many);
    ASSERT_TRUE(big);
    journal.end_batch(*big, BatchEnding::finished, 5000);
    // Each row is set to done through raw SQL, so the batch has nothing to take up, and its start
    // of 10 puts it before cut.
    execute_sql(path, "UPDATE batches SET started_ms = 10 WHERE id = " + std::to_string(*big) +
                          "; UPDATE batch_rows SET state = 'done' WHERE batch_id = " + std::to_string(*big));
    // The page count is taken after every batch exists, so it includes the big one.
    const std::int64_t pages_before = integer_of_sql(path, "PRAGMA page_count");

    const auto forgotten = journal.forget_before(cut);
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten->batches, 5);
    EXPECT_EQ(forgotten->rows, forgotten_rows + 2000);
    // space_given_back is checked along with the page count falling below half and a freelist of
    // zero, which shows the freed pages were removed from the file rather than left free inside
    // it.
    EXPECT_TRUE(forgotten->space_given_back);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto batch = journal.batch(ids[i]);
        EXPECT_EQ(batch.has_value(), !cases[i].forgotten);
        // A batch is kept whole or not at all.
        EXPECT_EQ(journal.rows_of(ids[i]).size(), cases[i].forgotten ? 0u : cases[i].rows.size());
    }
    EXPECT_FALSE(journal.batch(*big));
    EXPECT_LT(integer_of_sql(path, "PRAGMA page_count"), pages_before / 2);
    EXPECT_EQ(integer_of_sql(path, "PRAGMA freelist_count"), 0);

    // Nothing more to forget: nothing removed, the file left as it is.
    const auto again = journal.forget_before(cut);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->batches, 0);
    EXPECT_EQ(again->rows, 0);
    EXPECT_FALSE(journal.problem());
}

} // namespace
