// Recording batches and reading them back: every field, the edges of 64-bit ids, texts no
// front end would think of, the rules of the writes, and one journal shared by two threads.

#include "journal/journal.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

// Wall-clock milliseconds since the epoch, the unit of UnixMillis, used to bracket when a batch
// starts.
UnixMillis now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Members initialise in declaration order: folder exists before path is formed, and path before
// the journal opens. The two nested folders do not exist yet, so opening has to create them.
class JournalRecord : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.file("state/yejian-uploader/journal.sqlite3");
    Journal journal = Journal::open(path);
};

TEST_F(JournalRecord, ABatchReadsBackWithEveryField)
{
    ASSERT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());

    // A real file with a known size and modification time, and paths no one would choose.
    const std::string real = folder.file("图片 one\n\"two\" 'x'.jpg");
    write_file(real, std::string(12345, 'z'));
    // Element 0 leaves the access time alone; element 1 sets mtime to 1700000000 s plus 123456789
    // ns, which the journal reads back as 1700000000123 ms.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, real.c_str(), times, 0), 0);
    // Bytes that are not valid UTF-8; this file is never created.
    const std::string not_utf8 = folder.file("bad-\xff\xfe-\xc3.png");
    // The explicit length keeps the embedded NUL; without it the string would end at "/tmp/a".
    const std::string with_nul = std::string("/tmp/a\0b.jpg", 12);

    const std::int64_t big = INT64_MAX;
    // 2^53+1 = 9007199254740993 is the smallest positive integer a double cannot hold, so any trip
    // through a double would change it; the pin text repeats the number.
    const std::int64_t beyond_double = (std::int64_t{1} << 53) + 1;
    const std::vector<NewRow> rows = {
        {7, real, beyond_double, "风景 🌄 \"引号\" 'x'\n第二行"},
        {9, not_utf8, big, std::string("nul\0inside", 10)},
        {12, with_nul, INT64_MIN, ""},
    };
    const UnixMillis before = now_ms();
    const auto batch = journal.begin_batch("demo_user-1", rows);
    const UnixMillis after = now_ms();
    ASSERT_TRUE(batch);

    // Row 0 ends done, row 1 failed, and row 2 is never touched, so it stays waiting.
    journal.row_sending(*batch, 0, 1000);
    journal.row_finished(*batch, 0, RowEnd{RowEnd::Result::done, std::nullopt, std::nullopt,
                                               big, "pin-9007199254740993", 1000, 2000});
    journal.row_sending(*batch, 1, 3000);
    journal.row_finished(*batch, 1, RowEnd{RowEnd::Result::failed, "upload_refused",
                                               "服务器拒绝了这个文件（403）。", std::nullopt,
                                               std::nullopt, 3000, 4000});
    journal.end_batch(*batch, BatchEnding::stopped, 5000);

    const auto record = journal.batch(*batch);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, *batch);
    EXPECT_EQ(record->account, "demo_user-1");
    EXPECT_GE(record->started, before);
    EXPECT_LE(record->started, after);
    EXPECT_EQ(record->ended, 5000);
    EXPECT_EQ(record->ending, BatchEnding::stopped);
    EXPECT_EQ(record->status, BatchStatus::stopped);
    ASSERT_TRUE(record->owner);
    EXPECT_EQ(record->owner->pid, getpid());

    const auto read = journal.rows_of(*batch);
    ASSERT_EQ(read.size(), 3u);
    RowRecord first;
    first.key = {*batch, 0};
    first.position = 7;
    first.path = real;
    first.file_size = 12345;
    first.file_modified = std::int64_t{1700000000123};
    first.board_id = beyond_double;
    first.board_title = rows[0].board_title;
    first.state = RowState::done;
    first.file_id = big;
    first.pin_id = "pin-9007199254740993";
    first.started = 1000;
    first.finished = 2000;
    EXPECT_EQ(read[0], first);

    RowRecord second;
    second.key = {*batch, 1};
    second.position = 9;
    // The file is absent, so file_size and file_modified stay unset, as they do for the third row.
    second.path = not_utf8;   // not there: no size, no time
    second.board_id = big;
    second.board_title = rows[1].board_title;
    second.state = RowState::failed;
    second.reason_code = "upload_refused";
    second.reason = "服务器拒绝了这个文件（403）。";
    second.started = 3000;
    second.finished = 4000;
    EXPECT_EQ(read[1], second);

    RowRecord third;
    third.key = {*batch, 2};
    third.position = 12;
    third.path = with_nul;
    third.board_id = INT64_MIN;
    third.state = RowState::waiting;
    EXPECT_EQ(read[2], third);

    const auto summary = journal.summary(*batch);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->batch, *record);
    // As the cases here show, the first field counts waiting rows, the third done and the fourth
    // failed: one of each.
    EXPECT_EQ(summary->rows, (RowCounts{1, 0, 1, 1}));
    EXPECT_FALSE(journal.problem());
}

TEST_F(JournalRecord, BatchesAreNumberedAndFoundByAccount)
{
    const auto a1 = journal.begin_batch("alice", {{1, "/a", 1, "t"}});
    const auto b1 = journal.begin_batch("bob", {});
    const auto a2 = journal.begin_batch("alice", {{1, "/b", 1, "t"}, {3, "/c", 1, "t"}});
    ASSERT_TRUE(a1 && b1 && a2);
    // A new file numbers its first batch 1; a batch with no rows is accepted.
    EXPECT_EQ(*a1, 1);
    EXPECT_LT(*a1, *b1);
    EXPECT_LT(*b1, *a2);

    EXPECT_EQ(journal.latest_batch("alice")->id, *a2);
    EXPECT_EQ(journal.latest_batch("bob")->id, *b1);
    EXPECT_FALSE(journal.latest_batch("carol"));
    EXPECT_EQ(journal.latest_batch()->id, *a2);
    EXPECT_EQ(journal.latest_batch("bob")->status, BatchStatus::running);   // ours, no end yet

    EXPECT_TRUE(journal.rows_of(*b1).empty());
    EXPECT_EQ(journal.summary(*b1)->rows, RowCounts{});
    EXPECT_EQ(journal.summary(*a2)->rows, (RowCounts{2, 0, 0, 0}));
    // An id past the last one gives an empty result, not a problem.
    EXPECT_FALSE(journal.batch(*a2 + 1));
    EXPECT_FALSE(journal.summary(*a2 + 1));
    EXPECT_TRUE(journal.rows_of(*a2 + 1).empty());
}

TEST_F(JournalRecord, ABatchKeepsItsFirstEndAndUnknownRowsChangeNothing)
{
    const auto batch = journal.begin_batch("demo", {{1, "/a", 1, "t"}});
    ASSERT_TRUE(batch);
    journal.end_batch(*batch, BatchEnding::finished, 100);
    // The later end is ignored: ending and ended keep the values of the first call.
    journal.end_batch(*batch, BatchEnding::stopped, 200);
    EXPECT_EQ(journal.batch(*batch)->ending, BatchEnding::finished);
    EXPECT_EQ(journal.batch(*batch)->ended, 100);

    // A caller's slip (a row or batch that is not there) is not a fault of the file.
    journal.row_sending(*batch, 5, 1);
    journal.row_sending(*batch + 1, 0, 1);
    journal.row_finished(*batch, -1, RowEnd{});
    journal.end_batch(*batch + 1, BatchEnding::finished, 1);
    EXPECT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());
    // Row 0 is still waiting, so none of the calls on absent rows or batches touched it.
    EXPECT_EQ(journal.rows_of(*batch)[0].state, RowState::waiting);
    EXPECT_FALSE(journal.batch(*batch + 1));
}

TEST_F(JournalRecord, AnAccountThatCouldBeAnAddressOrASecretIsNeverWritten)
{
    // Refused: address-shaped, empty, whitespace, control characters, an embedded NUL, 256 bytes,
    // and DEL.
    const std::string refused[] = {
        "someone@example.com", "", "two words", "tab\there", "line\nbreak",
        std::string("nul\0x", 5), std::string(256, 'a'), "del\x7f",
    };
    for (const std::string& account : refused) {
        EXPECT_FALSE(journal.begin_batch(account, {{1, "/a", 1, "t"}}))
            << "account " << account;
        EXPECT_TRUE(journal.unfinished_rows(account).empty());
    }
    EXPECT_FALSE(journal.latest_batch());
    EXPECT_TRUE(journal.usable());
    // Told once, however often it happens.
    const auto problem = journal.take_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, ProblemCode::account_refused);
    EXPECT_TRUE(problem->journal_usable());
    EXPECT_FALSE(journal.take_problem());
    // Recent writes may sit only in the -wal file, so both are searched; a missing WAL reads as
    // empty.
    const std::string written = read_file(path) + read_file(path + "-wal");
    for (const std::string& account : refused) {
        // The empty account is skipped because find("") always matches at position 0.
        if (!account.empty()) {
            EXPECT_EQ(written.find(account), std::string::npos) << account;
        }
    }

    // 255 bytes is accepted where 256 was refused, and non-ASCII letters are allowed.
    EXPECT_TRUE(journal.begin_batch(std::string(255, 'a'), {}));
    EXPECT_TRUE(journal.begin_batch("名字", {}));
}

TEST_F(JournalRecord, TheFolderIsMadePrivate)
{
    for (const std::string& folder_path :
         {folder.file("state"), folder.file("state/yejian-uploader")}) {
        struct stat facts {};
        ASSERT_EQ(stat(folder_path.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0700u) << folder_path;
    }
    struct stat facts {};
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0077, 0u);
}

TEST_F(JournalRecord, AWorkerThreadWritesWhileAnotherReads)
{
    constexpr int row_count = 40;
    std::vector<NewRow> rows;
    for (int i = 0; i < row_count; ++i)
        rows.push_back({i + 1, "/file-" + std::to_string(i), 5, "板"});
    const auto batch = journal.begin_batch("demo", rows);
    ASSERT_TRUE(batch);

    std::atomic<bool> writing{true};
    // The worker writes through the same Journal object the main thread reads from.
    std::thread worker([&] {
        for (int i = 0; i < row_count; ++i) {
            journal.row_sending(*batch, i, i);
            journal.row_finished(*batch, i, RowEnd{RowEnd::Result::done, {}, {}, i, "p", i, i + 1});
        }
        journal.end_batch(*batch, BatchEnding::finished, row_count);
        writing = false;
    });
    // What the reader sees is always a whole number of steps: rows only move forward.
    std::int64_t done_seen = 0;
    int reads = 0;
    while (writing) {
        const auto summary = journal.summary(*batch);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->rows.total(), row_count);
        // At most one row is sending, since the worker finishes each row before starting the next.
        EXPECT_LE(summary->rows.sending, 1);
        EXPECT_GE(summary->rows.done, done_seen);
        done_seen = summary->rows.done;
        EXPECT_EQ(journal.rows_of(*batch).size(), static_cast<std::size_t>(row_count));
        ++reads;
    }
    worker.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(journal.summary(*batch)->rows, (RowCounts{0, 0, row_count, 0}));
    EXPECT_EQ(journal.batch(*batch)->status, BatchStatus::finished);
    EXPECT_TRUE(journal.usable());
}

TEST(JournalMoved, AMovedFromJournalIsAnUnusableOne)
{
    TempFolder folder;
    Journal first = Journal::open(folder.file("journal.sqlite3"));
    Journal second = std::move(first);
    EXPECT_TRUE(second.usable());
    // Every call on the moved-from journal returns empty or false rather than acting.
    EXPECT_FALSE(first.usable());   // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_FALSE(first.begin_batch("demo", {}));
    EXPECT_FALSE(first.take_problem());
    EXPECT_TRUE(first.unfinished_rows("demo").empty());
    EXPECT_TRUE(second.begin_batch("demo", {}));
}

} // namespace

// --- Content checks: what a file was found to be, trusted only while its stat has not moved. ---

TEST(ContentCheck, HoldsOnlyWhileEveryFactIsTheSameAndTheFileIsOlderThanTheCheck)
{
    // Device 8, inode 1234, size 500, modified at 1e9 ns and status-changed at 1e9+500 ns; the
    // check at 2e9 ns is later than both.
    const FileStamp stamp{8, 1234, 500, 1'000'000'000, 1'000'000'500};
    const ContentCheck check{"/p/a.jpg", stamp, true, std::string(64, 'a'), 2'000'000'000};
    struct Case {
        const char* name;
        FileStamp now;
        std::int64_t checked_ns;
        bool holds;
    };
    auto with = [&](auto change) {
        FileStamp changed = stamp;
        change(changed);
        return changed;
    };
    // A check holds only when all five facts match and checked_ns is strictly after both times:
    // with changed_ns 1'000'000'500, checked_ns 1'000'000'500 fails and 1'000'000'501 holds.
    const Case cases[] = {
        {"nothing moved", stamp, check.checked_ns, true},
        {"another device", with([](FileStamp& s) { s.device = 9; }), check.checked_ns, false},
        {"another inode (replaced by a rename)", with([](FileStamp& s) { s.inode = 1235; }), check.checked_ns, false},
        {"another size", with([](FileStamp& s) { s.size = 501; }), check.checked_ns, false},
        {"modified a nanosecond later", with([](FileStamp& s) { s.modified_ns += 1; }), check.checked_ns, false},
        {"mtime put back, status changed", with([](FileStamp& s) { s.changed_ns += 1; }), check.checked_ns, false},
        // Racily clean: changed in the very tick the check began, so a later write in that
        // tick would leave the stamp as it is.
        {"modified at the moment the check began", stamp, stamp.modified_ns, false},
        {"status changed at the moment the check began", stamp, stamp.changed_ns, false},
        {"status changed a nanosecond before the check", stamp, stamp.changed_ns + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied so each case changes only checked_ns against the fixed stamp.
        ContentCheck recorded = check;
        recorded.checked_ns = c.checked_ns;
        EXPECT_EQ(content_check_holds(recorded, c.now), c.holds);
    }
}

TEST(ContentCheck, ChecksOfOneSyncAreKeptAndReplacedByPath)
{
    TempFolder folder;
    Journal journal = Journal::open(folder.file("journal.sqlite3"));
    const std::string odd_path = std::string("/p/\xFF\xFE odd\nname.jpg");
    const ContentCheck image{"/p/a.jpg", {8, 1, 10, 100, 200}, true, std::string(64, 'b'), 300};
    const ContentCheck words{odd_path, {8, 2, 11, 101, 201}, false, std::nullopt, 300};
    ASSERT_TRUE(journal.record_content_checks({image, words}));
    // Answers come back in the order of the paths asked for, with an empty entry for a path never
    // recorded.
    const auto found = journal.content_checks({"/p/a.jpg", "/p/missing.jpg", odd_path});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], image);
    EXPECT_FALSE(found[1]);
    EXPECT_EQ(found[2], words);

    // A path checked again keeps only its newest check; its hash may be gone.
    ContentCheck again = image;
    again.stamp.size = 12;
    again.content_sha256.reset();
    ASSERT_TRUE(journal.record_content_checks({again}));
    EXPECT_EQ(journal.content_checks({"/p/a.jpg"})[0], again);
    // An empty list succeeds and records nothing.
    EXPECT_TRUE(journal.record_content_checks({}));
    EXPECT_FALSE(journal.problem());
}
