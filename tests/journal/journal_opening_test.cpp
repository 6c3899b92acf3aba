// When opening runs the whole-file damage check: after a program that had the file open ended
// without closing it (killed, or gone without a word), after a week, or for a file this version
// never marked; never after clean ends or while another program simply has the file open. And
// damage that a statement finds after a clean opening: the file moved aside, a new one begun.

#include "journal/journal.h"
#include "journal/journal_opening.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

// How many checks opening the file once more runs (the Journal closed again at once).
std::size_t checks_on_opening(const std::string& path)
{
    const std::size_t before = damage_checks_run();
    {
        Journal journal = Journal::open(path);
        EXPECT_TRUE(journal.usable());
        EXPECT_FALSE(journal.problem());
    }
    return damage_checks_run() - before;
}

enum class Earlier { closed, killed, gone_without_closing, still_open };

struct EndCase {
    const char* name;
    Earlier earlier;
    std::size_t checks;
};

TEST(JournalOpening, OnlyAnUncleanEndOfAnotherProgramCallsForTheCheck)
{
    const EndCase cases[] = {
        {"closed cleanly", Earlier::closed, 0},
        {"killed", Earlier::killed, 1},
        {"ended without closing the journal", Earlier::gone_without_closing, 1},
        {"still has it open", Earlier::still_open, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("journal.sqlite3");
        // A new file is checked (in no time) and marked as checked.
        EXPECT_EQ(checks_on_opening(path), 1u);
        EXPECT_EQ(checks_on_opening(path), 0u);

        if (c.earlier == Earlier::closed) {
            HelperProcess helper({"open", path});
            helper.read_report();
            ASSERT_EQ(helper.wait(), 0);
            EXPECT_EQ(checks_on_opening(path), c.checks);
            continue;
        }
        HelperProcess helper({"own-batch", path, "demo"});
        ASSERT_TRUE(helper.read_line());
        if (c.earlier == Earlier::killed) {
            helper.kill_now();
            helper.wait();
        } else if (c.earlier == Earlier::gone_without_closing) {
            helper.close_input();
            helper.wait();
        }
        EXPECT_EQ(checks_on_opening(path), c.checks);
        // Once checked, the unclean end is forgotten: the next opening checks nothing.
        EXPECT_EQ(checks_on_opening(path), 0u);
        EXPECT_EQ(integer_of_sql(path, "SELECT count(*) FROM open_marks"),
                  c.earlier == Earlier::still_open ? 1 : 0);
    }
}

TEST(JournalOpening, TwoJournalsOfOneProgramDoNotTakeEachOtherForCutOff)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    checks_on_opening(path);
    Journal first = Journal::open(path);
    EXPECT_EQ(checks_on_opening(path), 0u);
    EXPECT_EQ(integer_of_sql(path, "SELECT count(*) FROM open_marks"), 1);
    // A journal moved into another closes the one it replaces cleanly.
    first = Journal::open(path);
    EXPECT_EQ(integer_of_sql(path, "SELECT count(*) FROM open_marks"), 1);
}

struct AgeCase {
    const char* name;
    const char* change;   // SQL run on the file before it is opened again
    std::size_t checks;
};

TEST(JournalOpening, AFileIsCheckedWhenItsLastCheckIsAWeekOldOrUnknown)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t day = 24LL * 60 * 60 * 1000;
    auto checked_at = [](std::int64_t ms) {
        return "UPDATE file_checks SET checked_ms = " + std::to_string(ms);
    };
    const std::string six_days = checked_at(now - 6 * day);
    const std::string eight_days = checked_at(now - 8 * day);
    const std::string future = checked_at(now + 2 * day);
    const AgeCase cases[] = {
        {"checked six days ago", six_days.c_str(), 0},
        {"checked eight days ago", eight_days.c_str(), 1},
        {"checked in the future (a clock set back)", future.c_str(), 1},
        {"no check recorded", "DELETE FROM file_checks", 1},
        {"a file of the version before marks",
         "DROP TABLE content_checks; DROP TABLE open_marks; DROP TABLE file_checks;"
         " DROP INDEX batches_ended_by_start; PRAGMA user_version = 3",
         1},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("journal.sqlite3");
        checks_on_opening(path);
        execute_sql(path, c.change);
        EXPECT_EQ(checks_on_opening(path), c.checks);
        // The check's time is kept: the next opening does not check again.
        EXPECT_EQ(checks_on_opening(path), 0u);
    }
}

// A journal of one batch of many rows, closed cleanly, and one of its middle pages overwritten:
// nothing at opening looks at it.
std::string journal_with_a_damaged_page(const TempFolder& folder, std::vector<RowKey>& keys)
{
    const std::string path = folder.file("journal.sqlite3");
    {
        Journal journal = Journal::open(path);
        std::vector<NewRow> rows;
        for (int i = 0; i < 1000; ++i)
            rows.push_back({i, "/a/rather/long/path/to/picture-" + std::to_string(i) + ".jpg", 3, "画板"});
        const auto batch = journal.begin_batch("demo", rows);
        EXPECT_TRUE(batch);
        for (int i = 0; i < 1000; ++i)
            keys.push_back({batch.value_or(0), i});
    }
    std::string bytes = read_file(path);
    EXPECT_GT(bytes.size(), 8u * 4096);
    const std::size_t page = bytes.size() / 4096 / 2;
    for (std::size_t i = 0; i < 4096; ++i)
        bytes[page * 4096 + i] = static_cast<char>(0x5A ^ (i & 0xFF));
    write_file(path, bytes);
    return path;
}

TEST(JournalOpening, DamageAWriteFindsIsMovedAsideAndTheJournalGoesOnInANewFile)
{
    TempFolder folder;
    std::vector<RowKey> keys;
    const std::string path = journal_with_a_damaged_page(folder, keys);

    Journal journal = Journal::open(path);
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(journal.settle(keys), 0u);
    const auto problem = journal.take_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, ProblemCode::damaged_file_set_aside);
    EXPECT_FALSE(journal.take_problem());

    ASSERT_TRUE(journal.usable());
    EXPECT_FALSE(journal.latest_batch());
    EXPECT_EQ(journal.begin_batch("demo", {{1, "/a", 2, "t"}}), 1);
    int kept = 0;
    for (const std::string& name : names_in(folder.path()))
        kept += name.starts_with("journal.sqlite3.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm");
    EXPECT_EQ(kept, 1);
}

} // namespace
