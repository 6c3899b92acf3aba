// The journal against files that are not what it expects: damaged ones (moved aside, a new one
// begun), a folder or file it may not write, a newer version's file, a disk that fills up
// mid-batch, and a file of the first version brought up to date.

#include "journal/journal.h"
#include "journal/journal_file.h"
#include "journal/journal_schema.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

using namespace yejian::journal;
using namespace yejian::journal::testing;

namespace {

// A journal of `rows` rows in one batch, closed, so everything is in the main file.
void write_real_journal(const std::string& path, int rows)
{
    Journal journal = Journal::open(path);
    std::vector<NewRow> list;
    for (int i = 0; i < rows; ++i)
        list.push_back({i, "/some/rather/long/path/to/a/picture-" + std::to_string(i) + ".jpg", i,
                        "一个画板的名字"});
    ASSERT_TRUE(journal.begin_batch("demo", list));
}

// A fresh journal in place of the old one works.
void expect_fresh_and_working(Journal& journal)
{
    ASSERT_TRUE(journal.usable());
    EXPECT_FALSE(journal.latest_batch());
    const auto batch = journal.begin_batch("demo", {{1, "/a", 2, "t"}});
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, 1);
    EXPECT_EQ(journal.rows_of(*batch).size(), 1u);
}

// The only problem a journal has: taken once, then none.
Problem only_problem(Journal& journal)
{
    auto problem = journal.take_problem();
    EXPECT_TRUE(problem);
    EXPECT_FALSE(journal.take_problem());
    return problem.value_or(Problem{});
}

struct DamagedCase {
    const char* name;
    // Turns the good journal at the path into a damaged one (or writes one from nothing).
    void (*damage)(const std::string& path);
    bool with_wal_and_shm;
    // Damage inside a file that was closed cleanly and checked lately is not looked for at
    // opening; it is found by the first statement that reads it.
    bool found_when_read = false;
};

const DamagedCase damaged_cases[] = {
    {"garbage bytes",
     [](const std::string& path) {
         std::string bytes;
         for (int i = 0; i < 8192; ++i)
             bytes += static_cast<char>((i * 7919 + 13) % 251);
         write_file(path, bytes);
     },
     false},
    {"a short text", [](const std::string& path) { write_file(path, "not a database\n"); }, false},
    {"garbage with -wal and -shm files",
     [](const std::string& path) {
         write_file(path, std::string(4096, '\x42'));
         write_file(path + "-wal", "old wal");
         write_file(path + "-shm", "old shm");
     },
     true},
    {"a real journal cut to half its size",
     [](const std::string& path) {
         write_real_journal(path, 1000);
         const std::string bytes = read_file(path);
         ASSERT_GT(bytes.size(), 8u * 4096);
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2 / 4096 * 4096)), 0);
     },
     false},
    {"a real journal with its second half overwritten",
     [](const std::string& path) {
         write_real_journal(path, 1000);
         std::string bytes = read_file(path);
         ASSERT_GT(bytes.size(), 8u * 4096);
         // Every page of the second half, so the rows' own pages are among them whatever the
         // file's layout (its indexes' pages lie between them).
         for (std::size_t i = bytes.size() / 4096 / 2 * 4096; i < bytes.size(); ++i)
             bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
         write_file(path, bytes);
     },
     false, true},
};

TEST(JournalFile, ADamagedFileIsKeptUnderAnotherNameAndANewOneBegun)
{
    for (const DamagedCase& c : damaged_cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("journal.sqlite3");
        c.damage(path);
        const std::string damaged_bytes = read_file(path);

        Journal journal = Journal::open(path);
        if (c.found_when_read) {
            EXPECT_FALSE(journal.problem());
            EXPECT_TRUE(journal.rows_of(1).empty());
        }
        const Problem problem = only_problem(journal);
        EXPECT_EQ(problem.code, ProblemCode::damaged_file_set_aside);
        EXPECT_TRUE(problem.journal_usable());
        expect_fresh_and_working(journal);

        // The damaged bytes are kept as they were, under the name the user is told.
        std::vector<std::string> kept;
        for (const std::string& name : names_in(folder.path()))
            if (name.find(".damaged-") != std::string::npos)
                kept.push_back(name);
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(journal\.sqlite3\.damaged-\d{8}-\d{6})")))
            << kept[0];
        EXPECT_NE(problem.message.find(kept[0]), std::string::npos) << problem.message;
        EXPECT_TRUE(read_file(folder.file(kept[0])) == damaged_bytes);
        // Its -wal and -shm files (SQLite makes them on opening a file of the WAL kind) go
        // with it, under its new name.
        for (const std::string& name : kept) {
            EXPECT_TRUE(name == kept[0] || name == kept[0] + "-wal" || name == kept[0] + "-shm")
                << name;
        }
        if (c.with_wal_and_shm) {
            EXPECT_EQ(kept, (std::vector<std::string>{kept[0], kept[0] + "-shm", kept[0] + "-wal"}));
            // The -shm file is SQLite's index of the -wal file, made again by whoever opens
            // it; the -wal file holds data and stays as it was.
            EXPECT_EQ(read_file(folder.file(kept[0] + "-wal")), "old wal");
        }
    }
}

TEST(JournalFile, ADamagedFileNeverReplacesOneKeptBefore)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    const std::time_t moment = 1700000000;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        write_file(path, "damage " + std::to_string(i));
        const auto kept = set_aside_damaged(path, moment);
        ASSERT_TRUE(std::holds_alternative<std::string>(kept));
        names.push_back(std::get<std::string>(kept));
        EXPECT_EQ(read_file(names.back()), "damage " + std::to_string(i));
    }
    EXPECT_EQ(names[1], names[0] + "-2");
    EXPECT_EQ(names[2], names[0] + "-3");
    EXPECT_FALSE(file_exists(path));
}

// The helper opens the journal as a user the permissions bind (nobody, when we are root).
std::multimap<std::string, std::string> open_as_other_user(const std::string& path)
{
    HelperProcess helper({"open", path}, {.as_other_user = true});
    auto report = helper.read_report();
    const int status = helper.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status
        << (WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? ": the helper could not be started; as root it runs as nobody, who must be "
                  "able to reach the build folder"
                : "");
    return report;
}

void expect_unusable_with_one_problem(const std::multimap<std::string, std::string>& report,
                                      const std::string& code)
{
    EXPECT_EQ(report.count("problem"), 1u);
    EXPECT_EQ(report.find("problem")->second, code);
    EXPECT_EQ(report.find("usable")->second, "0");
    EXPECT_EQ(report.find("batch")->second, "none");
    EXPECT_EQ(report.find("latest")->second, "none");
}

TEST(JournalFile, AFolderThatCannotBeWrittenGivesAnUnusableJournal)
{
    TempFolder folder;
    const std::string locked = folder.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    for (const std::string& path : {locked + "/journal.sqlite3", locked + "/deeper/journal.sqlite3"}) {
        SCOPED_TRACE(path);
        expect_unusable_with_one_problem(open_as_other_user(path), "cannot_open");
    }
    EXPECT_TRUE(names_in(locked).empty());

    // A file where a folder should be.
    write_file(folder.file("plain"), "x");
    Journal journal = Journal::open(folder.file("plain/journal.sqlite3"));
    EXPECT_FALSE(journal.usable());
    const Problem problem = only_problem(journal);
    EXPECT_EQ(problem.code, ProblemCode::cannot_open);
    EXPECT_NE(problem.message.find("路径中有同名的文件"), std::string::npos) << problem.message;
    EXPECT_NE(problem.message.find("本次上传照常进行，但不会被记录。"), std::string::npos);

    Journal nowhere = Journal::open("");
    EXPECT_FALSE(nowhere.usable());
    EXPECT_EQ(only_problem(nowhere).code, ProblemCode::cannot_open);
}

TEST(JournalFile, AReadOnlyFileGivesAnUnusableJournalAndStaysAsItWas)
{
    TempFolder folder;
    const std::string writable = folder.file("writable");
    ASSERT_EQ(mkdir(writable.c_str(), 0755), 0);
    ASSERT_EQ(chown(writable.c_str(), other_user_uid(), other_user_gid()), 0);
    const std::string path = writable + "/journal.sqlite3";
    write_real_journal(path, 3);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string before = read_file(path);

    expect_unusable_with_one_problem(open_as_other_user(path), "cannot_open");
    EXPECT_EQ(read_file(path), before);
}

TEST(JournalFile, ANewerVersionsFileIsLeftUntouched)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    const std::int64_t newer = current_schema_version + 1;
    execute_sql(path, "CREATE TABLE batches (id INTEGER PRIMARY KEY, something_new BLOB);"
                      "INSERT INTO batches VALUES (1, x'00');"
                      "PRAGMA user_version = " + std::to_string(newer) + ";");
    const std::string before = read_file(path);
    {
        Journal journal = Journal::open(path);
        EXPECT_FALSE(journal.usable());
        const Problem problem = only_problem(journal);
        EXPECT_EQ(problem.code, ProblemCode::newer_version);
        EXPECT_FALSE(problem.journal_usable());
        EXPECT_NE(problem.message.find("第 " + std::to_string(newer) + " 版"), std::string::npos)
            << problem.message;
        EXPECT_FALSE(journal.begin_batch("demo", {{1, "/a", 1, "t"}}));
        EXPECT_FALSE(journal.latest_batch());
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(integer_of_sql(path, "PRAGMA user_version"), newer);
    EXPECT_EQ(text_of_sql(path, "PRAGMA journal_mode"), "delete");
}

TEST(JournalFile, AFullDiskMidBatchMakesTheJournalUnusableAndLosesNothingWritten)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    HelperProcess helper({"fill", path, "200000"});
    const auto report = helper.read_report();
    const int status = helper.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_EQ(report.find("first")->second, "1");
    EXPECT_EQ(report.find("second")->second, "none");
    EXPECT_EQ(report.find("third")->second, "none");
    EXPECT_EQ(report.find("rows")->second, "0");
    EXPECT_EQ(report.find("usable")->second, "0");
    ASSERT_EQ(report.count("problem"), 1u);
    EXPECT_EQ(report.find("problem")->second, "cannot_write");

    // What was committed before the failure is whole; the failed batch left nothing behind.
    Journal journal = Journal::open(path);
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(journal.latest_batch()->id, 1);
    EXPECT_EQ(journal.rows_of(1).size(), 2u);
    EXPECT_EQ(journal.rows_of(1)[0].state, RowState::waiting);
}

TEST(JournalFile, AFirstVersionFileIsBroughtUpToDateWithItsRows)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    // The first version's tables as that version wrote them, with an ended batch and one that
    // was cut off.
    execute_sql(path, R"sql(
        CREATE TABLE batches (
            id INTEGER PRIMARY KEY,
            account TEXT NOT NULL,
            started_ms INTEGER NOT NULL,
            ended_ms INTEGER,
            ending TEXT CHECK (ending IN ('finished', 'stopped')),
            CHECK ((ended_ms IS NULL) = (ending IS NULL))
        );
        CREATE INDEX batches_by_account ON batches (account, id);
        CREATE TABLE batch_rows (
            batch_id INTEGER NOT NULL REFERENCES batches (id) ON DELETE CASCADE,
            row_index INTEGER NOT NULL CHECK (row_index >= 0),
            position INTEGER NOT NULL,
            path TEXT NOT NULL,
            file_size INTEGER,
            file_modified_ms INTEGER,
            board_id INTEGER NOT NULL,
            board_title TEXT NOT NULL,
            state TEXT NOT NULL CHECK (state IN ('waiting', 'sending', 'done', 'failed')),
            reason_code TEXT,
            reason TEXT,
            file_id INTEGER,
            pin_id TEXT,
            started_ms INTEGER,
            finished_ms INTEGER,
            PRIMARY KEY (batch_id, row_index)
        ) WITHOUT ROWID;
        INSERT INTO batches VALUES (1, 'demo', 1000, 9000, 'finished');
        INSERT INTO batches VALUES (2, 'demo', 10000, NULL, NULL);
        INSERT INTO batch_rows VALUES
            (1, 0, 1, '/p/一.jpg', 10, 500, 9223372036854775807, '旧画板', 'done', NULL, NULL,
             9223372036854775806, 'pin1', 1100, 1200),
            (2, 0, 4, '/p/二.jpg', NULL, NULL, 8, '画板', 'sending', NULL, NULL, NULL, NULL,
             10100, NULL),
            (2, 1, 6, '/p/三.jpg', 30, 700, 8, '画板', 'waiting', NULL, NULL, NULL, NULL, NULL,
             NULL);
        PRAGMA user_version = 1;
    )sql");

    Journal journal = Journal::open(path);
    ASSERT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(integer_of_sql(path, "PRAGMA user_version"), current_schema_version);
    EXPECT_EQ(text_of_sql(path, "PRAGMA journal_mode"), "wal");

    const auto old = journal.batch(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->account, "demo");
    EXPECT_EQ(old->started, 1000);
    EXPECT_EQ(old->ended, 9000);
    EXPECT_EQ(old->status, BatchStatus::finished);
    EXPECT_FALSE(old->owner);
    const auto old_rows = journal.rows_of(1);
    ASSERT_EQ(old_rows.size(), 1u);
    EXPECT_EQ(old_rows[0].path, "/p/一.jpg");
    EXPECT_EQ(old_rows[0].board_id, 9223372036854775807);
    EXPECT_EQ(old_rows[0].file_id, 9223372036854775806);
    EXPECT_EQ(old_rows[0].pin_id, "pin1");
    EXPECT_EQ(old_rows[0].file_size, 10);
    EXPECT_EQ(old_rows[0].finished, 1200);
    EXPECT_FALSE(old_rows[0].settled);

    // A batch of the first version has no known owner: without an end it is cut off, and its
    // rows are offered until settled.
    EXPECT_EQ(journal.batch(2)->status, BatchStatus::cut_off);
    const auto offered = journal.unfinished_rows("demo");
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].state, RowState::sending);
    EXPECT_EQ(offered[0].started, 10100);
    EXPECT_FALSE(offered[0].file_size);
    EXPECT_EQ(offered[1].position, 6);
    EXPECT_EQ(journal.settle_unfinished("demo"), 2u);

    // An old row has no content hash; new rows take every state of a row's steps.
    EXPECT_FALSE(old_rows[0].content_sha256);
    const auto fresh = journal.begin_batch("demo", {{1, "/p/四.jpg", 8, "画板"}});
    ASSERT_EQ(fresh, 3);
    for (RowState state : {RowState::uploaded, RowState::pinning, RowState::linking})
        EXPECT_TRUE(journal.row_reached(*fresh, 0, state, {7, "p7", std::string(64, 'a')}));
    EXPECT_EQ(journal.rows_of(*fresh)[0].content_sha256, std::string(64, 'a'));
    journal.end_batch(*fresh, BatchEnding::finished, 1);

    // New batches go on from the old numbers.
    EXPECT_EQ(journal.begin_batch("demo", {}), 4);
    Journal again = Journal::open(path);
    EXPECT_FALSE(again.problem());
    EXPECT_TRUE(again.unfinished_rows("demo").empty());
}

TEST(JournalFile, AFileOfTheVersionBeforeContentChecksKeepsEveryRow)
{
    TempFolder folder;
    const std::string path = folder.file("journal.sqlite3");
    std::vector<BatchRecord> batches;
    std::vector<std::vector<RowRecord>> rows;
    {
        Journal journal = Journal::open(path);
        // Rows in the states that matter later: pinned with a hash, failed, cut off unsure,
        // never begun; and a batch left open.
        const auto ended = journal.begin_batch(
            "demo", {{1, "/p/一.jpg", 9223372036854775807, "画板"}, {2, "/p/b.jpg", 7, "t"}, {3, "/p/c.jpg", 7, "t"}});
        ASSERT_TRUE(ended);
        journal.row_finished(*ended, 0, RowEnd{RowEnd::Result::done, {}, {}, 11, "p11", 10, 20});
        journal.row_reached(*ended, 1, RowState::pinning, {12, std::nullopt, std::string(64, 'c')});
        journal.row_finished(*ended, 1, RowEnd{RowEnd::Result::failed, "pin-unsure", "no answer", {}, {}, 10, 30});
        journal.end_batch(*ended, BatchEnding::stopped, 40);
        const auto open = journal.begin_batch("other", {{1, "/q/d.png", 8, "板"}});
        ASSERT_TRUE(open);
        for (BatchId id : {*ended, *open}) {
            batches.push_back(*journal.batch(id));
            rows.push_back(journal.rows_of(id));
        }
    }
    // The file as the version before wrote it.
    execute_sql(path, "DROP TABLE content_checks; PRAGMA user_version = 4;");

    Journal journal = Journal::open(path);
    ASSERT_TRUE(journal.usable());
    EXPECT_FALSE(journal.problem());
    EXPECT_EQ(integer_of_sql(path, "PRAGMA user_version"), current_schema_version);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(journal.batch(batches[i].id), batches[i]);
        EXPECT_EQ(journal.rows_of(batches[i].id), rows[i]);
    }
    EXPECT_EQ(integer_of_sql(path, "SELECT count(*) FROM batch_rows"), 4);
    // Its new table starts empty and takes checks.
    EXPECT_FALSE(journal.content_checks({"/p/一.jpg"})[0]);
    EXPECT_TRUE(journal.record_content_checks({{"/p/一.jpg", {1, 2, 3, 4, 5}, true, std::nullopt, 6}}));
    EXPECT_TRUE(journal.content_checks({"/p/一.jpg"})[0]);
}

} // namespace
