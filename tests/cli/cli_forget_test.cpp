// yejian-cli forget: old ended batches leave the journal, the rest stays, with no sign-in.
// Which batches may go (row states by age) is the journal's own test; here the command line
// reaches it and says what it did.

#include "cli_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace yejian::cli::testing {
namespace {

using CliForgetTest = CliFixture;

void run_sql(const std::string& path, const std::string& statement)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(CliForgetTest, ForgetsEndedBatchesStartedBeforeTheDayWithoutSigningIn)
{
    journal::BatchId old_done = 0, old_cut_off = 0, recent = 0;
    {
        journal::Journal journal = open_journal();
        const auto batch = [&](int rows, bool done) {
            std::vector<journal::NewRow> list;
            for (int i = 0; i < rows; ++i)
                list.push_back({i, "/p/" + std::to_string(i) + ".jpg", scenery_board, "风景"});
            const journal::BatchId id = journal.begin_batch(account, list).value_or(0);
            for (int i = 0; done && i < rows; ++i)
                journal.row_finished(id, i, journal::RowEnd{journal::RowEnd::Result::done, {}, {}, i, "p", 1, 2});
            if (done)
                journal.end_batch(id, journal::BatchEnding::finished, 3);
            else
                journal.row_sending(id, 0, 1);
            return id;
        };
        old_done = batch(2, true);
        old_cut_off = batch(1, false);
        recent = batch(1, true);
    }
    // 2025-12-31 23:59:59.999 UTC, just before the day.
    run_sql(journal_path(), "UPDATE batches SET started_ms = 1767225599999, owner_pid = NULL,"
                            " owner_start_ticks = NULL WHERE id IN (" + std::to_string(old_done) + ", " +
                                std::to_string(old_cut_off) + ")");

    const CliResult result = cli({"forget", "--before", "2026-01-01"}, {{"YEJIAN_PASSWORD", ""}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("removed 1 batch (2 files) started before 2026-01-01"), std::string::npos)
        << result.err;
    EXPECT_EQ(sign_ins(), 0u);
    {
        const journal::Journal journal = open_journal();
        EXPECT_FALSE(journal.batch(old_done));
        EXPECT_TRUE(journal.batch(old_cut_off));
        EXPECT_TRUE(journal.batch(recent));
    }

    // A day before them all: nothing goes.
    const CliResult again = cli({"forget", "--before", "2025-12-31"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find("removed 0 batches (0 files) started before 2025-12-31"), std::string::npos)
        << again.err;
}

} // namespace
} // namespace yejian::cli::testing
