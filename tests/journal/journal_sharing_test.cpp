// One journal file used by several programs at once (two accounts, two windows): journals
// writing in turn, a second process writing alongside, and another connection holding the
// write lock for a moment, which a write waits out instead of failing.

#include "journal/journal.h"
#include "journal/journal_opening.h"
#include "journal/process_identity.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

std::vector<NewRow> rows(int count)
{
    std::vector<NewRow> list;
    for (int i = 0; i < count; ++i)
        list.push_back({i + 1, "/p/" + std::to_string(i), 1, "t"});
    return list;
}

RowEnd done(std::int64_t i)
{
    return RowEnd{RowEnd::Result::done, {}, {}, i, "pin", i, i + 1};
}

TEST(JournalSharing, TwoJournalsOnOneFileWriteInTurn)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    Journal alice = Journal::open(path);
    Journal bob = Journal::open(path);
    constexpr int count = 15;
    const auto a = alice.begin_batch("alice", rows(count));
    const auto b = bob.begin_batch("bob", rows(count));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (int i = 0; i < count; ++i) {
        alice.row_sending(*a, i, i);
        bob.row_sending(*b, i, i);
        alice.row_finished(*a, i, done(i));
        bob.row_finished(*b, i, done(i));
    }
    alice.end_batch(*a, BatchEnding::finished, 100);
    bob.end_batch(*b, BatchEnding::stopped, 100);

    for (Journal* journal : {&alice, &bob}) {
        EXPECT_TRUE(journal->usable());
        EXPECT_FALSE(journal->problem());
        EXPECT_EQ(journal->summary(*a)->rows, (RowCounts{0, 0, count, 0}));
        EXPECT_EQ(journal->summary(*b)->rows, (RowCounts{0, 0, count, 0}));
        EXPECT_EQ(journal->latest_batch("alice")->ending, BatchEnding::finished);
        EXPECT_EQ(journal->latest_batch("bob")->ending, BatchEnding::stopped);
    }
}

TEST(JournalSharing, AnotherProcessWritesItsBatchAlongside)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    Journal journal = Journal::open(path);
    constexpr int count = 30;
    const auto ours = journal.begin_batch("alice", rows(count));
    ASSERT_TRUE(ours);

    HelperProcess other({"write-rows", path, "bob", std::to_string(count)});
    for (int i = 0; i < count; ++i) {
        journal.row_sending(*ours, i, i);
        journal.row_finished(*ours, i, done(i));
    }
    journal.end_batch(*ours, BatchEnding::finished, count);
    const auto report = other.read_report();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(report.find("usable")->second, "1");
    EXPECT_EQ(report.count("problem"), 0u);

    EXPECT_TRUE(journal.usable());
    const BatchId theirs = std::stoll(report.find("batch")->second);
    EXPECT_EQ(journal.summary(theirs)->rows, (RowCounts{0, 0, count, 0}));
    EXPECT_EQ(journal.summary(*ours)->rows, (RowCounts{0, 0, count, 0}));
    EXPECT_EQ(journal.batch(theirs)->status, BatchStatus::finished);
}

// Holds the write lock of `path` on a connection of its own in another thread; `released` is
// set just before the lock is given up.
std::thread hold_write_lock_in_thread(const std::string& path, std::chrono::milliseconds time,
                                      std::promise<void>& holding, std::atomic<bool>& released)
{
    return std::thread([&, path, time] {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        holding.set_value();
        std::this_thread::sleep_for(time);
        released = true;
        const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(begun, SQLITE_OK);
        EXPECT_EQ(committed, SQLITE_OK);
    });
}

TEST(JournalSharing, AWriteWaitsForAnotherThreadsWriteLock)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    Journal journal = Journal::open(path);
    const auto batch = journal.begin_batch("demo", rows(2));
    ASSERT_TRUE(batch);

    std::promise<void> holding;
    std::atomic<bool> released{false};
    std::thread holder = hold_write_lock_in_thread(path, std::chrono::milliseconds(300), holding,
                                                   released);
    holding.get_future().wait();
    journal.row_sending(*batch, 0, 7);
    // The write could only land once the other connection let go.
    EXPECT_TRUE(released);
    holder.join();
    EXPECT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(journal.rows_of(*batch)[0].state, RowState::sending);
}

TEST(JournalSharing, OpeningAndWritingWaitForAnotherProcesssWriteLock)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    write_file(path, "");   // an empty file is an empty database for the holder to lock

    // Making the tables needs the write lock.
    HelperProcess first_holder({"hold-write", path, "300"});
    ASSERT_EQ(first_holder.read_line(), "holding 1");
    Journal journal = Journal::open(path);
    EXPECT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem()) << journal.problem()->detail;
    EXPECT_EQ(first_holder.wait(), 0);
    const auto batch = journal.begin_batch("demo", rows(1));
    ASSERT_TRUE(batch);

    HelperProcess second_holder({"hold-write", path, "300"});
    ASSERT_EQ(second_holder.read_line(), "holding 1");
    journal.row_sending(*batch, 0, 7);
    EXPECT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(second_holder.wait(), 0);
    EXPECT_EQ(journal.rows_of(*batch)[0].state, RowState::sending);
}

// Another program holds the write lock for longer than opening waits for it: the journal
// cannot be opened this time, and says so; the file is sound and stays where it is, never taken
// for a damaged one and moved aside.
TEST(JournalSharing, AJournalLockedPastTheBusyTimeOutCannotBeOpenedAndStaysInPlace)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    {
        Journal first = Journal::open(path);
        ASSERT_TRUE(first.begin_batch("demo", rows(1)));
    }

    // Held well past the wait (a short one here); ended once the opening has given up.
    HelperProcess holder({"hold-write", path, "60000"});
    ASSERT_EQ(holder.read_line(), "holding 1");
    Journal journal = Journal::open(path, 300);
    holder.kill_now();

    EXPECT_FALSE(journal.usable());
    ASSERT_TRUE(journal.problem());
    EXPECT_EQ(journal.problem()->code, ProblemCode::cannot_open) << journal.problem()->detail;
    for (const std::string& name : names_in(folder.path()))
        EXPECT_EQ(name.find(".damaged-"), std::string::npos) << name;
    EXPECT_EQ(integer_of_sql(path, "SELECT count(*) FROM batch_rows"), 1);
}

// Every commit reaches the disk before it returns: the connection the journal writes through
// runs with synchronous=FULL, in WAL mode.
TEST(JournalSharing, TheJournalsConnectionSyncsEveryCommit)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    const std::optional<ProcessIdentity> self = current_process();
    ASSERT_TRUE(self);
    OpenedFile opened = open_journal_file(path, *self);
    ASSERT_TRUE(opened.db);
    const auto synchronous = opened.db->integer_of("PRAGMA synchronous");
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(synchronous));
    EXPECT_EQ(std::get<std::int64_t>(synchronous), 2); // FULL
    const auto mode = opened.db->text_of("PRAGMA journal_mode");
    ASSERT_TRUE(std::holds_alternative<std::string>(mode));
    EXPECT_EQ(std::get<std::string>(mode), "wal");
    if (opened.mark)
        close_journal_file(*opened.db, *opened.mark);
}

} // namespace
