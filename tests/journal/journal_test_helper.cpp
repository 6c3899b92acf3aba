// journal_test_helper: a second program on a journal file, for the tests that need one (a batch
// whose process dies, another program's write lock, permissions that bind, a full disk).
// It prints "key value" lines on its standard output.
//
//   own-batch PATH ACCOUNT     begins a batch of three rows (row 0 done, row 1 sending, row 2
//                              waiting), prints "batch N", waits until its standard input is
//                              closed, then ends at once without ending the batch
//   write-rows PATH ACCOUNT N  records a batch of N rows, each sent and done, and its end
//   hold-write PATH MILLIS     holds SQLite's write lock on the file for MILLIS ms
//   open PATH                  opens the journal, tries to begin a batch and to read it back
//   fill PATH BYTES            begins a batch, then limits the size any file may grow to and
//                              begins a large one, as a full disk would stop it

#include "journal/journal.h"

#include <sqlite3.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace yejian::journal;

namespace {

void say(const std::string& key, const std::string& value)
{
    std::printf("%s %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

// What the journal can do now, and every problem it has.
void report(Journal& journal)
{
    say("usable", journal.usable() ? "1" : "0");
    while (auto problem = journal.take_problem())
        say("problem", std::string(problem_code_name(problem->code)));
}

std::vector<NewRow> rows(int count, std::size_t path_size)
{
    std::vector<NewRow> list;
    for (int i = 0; i < count; ++i) {
        std::string path = "/nowhere/" + std::to_string(i) + "-";
        path.resize(std::max(path.size(), path_size), 'x');
        list.push_back(NewRow{i + 1, path, 77, "画板"});
    }
    return list;
}

std::string text_of(const std::optional<BatchId>& id)
{
    return id ? std::to_string(*id) : "none";
}

int own_batch(const std::string& path, const std::string& account)
{
    Journal journal = Journal::open(path);
    const auto batch = journal.begin_batch(account, rows(3, 0));
    if (!batch)
        return 1;
    journal.row_finished(*batch, 0, RowEnd{RowEnd::Result::done, {}, {}, 5, "p5", 1, 2});
    journal.row_sending(*batch, 1, 3);
    say("batch", text_of(batch));
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    // As a crash would: no end for the batch, no closing of the file.
    _exit(0);
}

int write_rows(const std::string& path, const std::string& account, int count)
{
    Journal journal = Journal::open(path);
    const auto batch = journal.begin_batch(account, rows(count, 0));
    for (int i = 0; batch && i < count; ++i) {
        journal.row_sending(*batch, i, 10 + i);
        journal.row_finished(*batch, i, RowEnd{RowEnd::Result::done, {}, {}, i, "p", 10 + i, 11 + i});
    }
    if (batch)
        journal.end_batch(*batch, BatchEnding::finished, 99);
    say("batch", text_of(batch));
    report(journal);
    return 0;
}

int hold_write(const std::string& path, int millis)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    say("holding", "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
    const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return committed == SQLITE_OK ? 0 : 1;
}

int open_and_try(const std::string& path)
{
    Journal journal = Journal::open(path);
    say("batch", text_of(journal.begin_batch("demo", rows(1, 0))));
    const auto latest = journal.latest_batch();
    say("latest", latest ? std::to_string(latest->id) : "none");
    report(journal);
    return 0;
}

int fill(const std::string& path, long bytes)
{
    Journal journal = Journal::open(path);
    say("first", text_of(journal.begin_batch("demo", rows(2, 0))));
    // A write beyond the limit fails with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    say("second", text_of(journal.begin_batch("demo", rows(3000, 2000))));
    // Everything after the failure is a no-op that must not crash.
    journal.row_sending(1, 0, 5);
    journal.end_batch(1, BatchEnding::stopped, 6);
    say("third", text_of(journal.begin_batch("demo", rows(1, 0))));
    say("rows", std::to_string(journal.rows_of(1).size()));
    report(journal);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "own-batch")
        return own_batch(args[1], args[2]);
    if (args.size() == 4 && args[0] == "write-rows")
        return write_rows(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 3 && args[0] == "hold-write")
        return hold_write(args[1], std::stoi(args[2]));
    if (args.size() == 2 && args[0] == "open")
        return open_and_try(args[1]);
    if (args.size() == 3 && args[0] == "fill")
        return fill(args[1], std::stol(args[2]));
    std::fprintf(stderr, "usage: see the top of journal_test_helper.cpp\n");
    return 2;
}
