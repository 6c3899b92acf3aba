#pragma once
// Inside the Journal: the connection behind one lock, the problems not yet handed out, and the
// rule that any failure of the file closes the connection for good, except damage: a statement
// that finds the file damaged has it moved aside and a new journal begun, told once, as opening
// would. Shared by the files that implement the Journal's calls.

#include "journal/busy_timeout.h"
#include "journal/journal_problem.h"
#include "journal/journal_records.h"
#include "journal/journal_opening.h"
#include "journal/process_identity.h"
#include "journal/sqlite_database.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace yejian::journal {

struct JournalState {
    std::mutex lock;
    std::string path;
    std::optional<sqlite::Database> db;     // none: unusable
    std::deque<Problem> problems;
    std::optional<ProcessIdentity> self;    // the owner of the batches this process begins
    std::optional<FileIdentity> file;       // the file `db` has open
    std::optional<std::int64_t> mark;       // this opening's mark in it
    int busy_ms = busy_timeout_ms;          // each statement's wait for another program's write
    bool account_refusal_told = false;

    JournalState() = default;
    JournalState(const JournalState&) = delete;
    JournalState& operator=(const JournalState&) = delete;
    // A Journal destroyed normally (or replaced by another) ends cleanly: its mark goes. Not
    // in a child made by fork() that ends through exit(): the mark is its parent's.
    ~JournalState()
    {
        if (db && mark && marker().pid == static_cast<std::int64_t>(getpid()))
            close_journal_file(*db, *mark);
    }

    // The identity the open mark names (see open_journal_file).
    ProcessIdentity marker() const;

    // Takes what opening gave.
    void take(OpenedFile opened)
    {
        db = std::move(opened.db);
        file = opened.file;
        mark = opened.mark;
        for (Problem& problem : opened.problems)
            problems.push_back(std::move(problem));
    }

    // The journal is unusable from now on; the user learns why once. A damaged file is moved
    // aside instead, and the journal goes on in a new one.
    void fail(ProblemCode code, const sqlite::SqlFailure& failure)
    {
        if (failure.damaged_file() && db) {
            sqlite::Database damaged = std::move(*db);
            db.reset();
            mark.reset();
            take(replace_damaged_file(path, std::move(damaged), file, failure, marker(), busy_ms));
            return;
        }
        problems.push_back(failure_problem(
            code, sqlite_cause(failure.code, failure.system_error, failure.message, path)));
        db.reset();
    }

    // Runs `work(db)` (giving std::optional<SqlFailure>) under the lock when usable. A failed
    // write is tried twice more, a moment apart: another program's long write or a disk that
    // was briefly full need not end the record of a batch. A write that still fails makes the
    // journal unusable. False when nothing was written. `work` must leave nothing behind when
    // it fails (one statement, or one transaction rolled back).
    template <class Work>
    bool write(Work&& work)
    {
        std::lock_guard guard(lock);
        if (!db)
            return false;
        std::optional<sqlite::SqlFailure> failure;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
            failure = work(*db);
            // Damage does not go away by trying again.
            if (!failure || failure->damaged_file())
                break;
        }
        if (!failure)
            return true;
        fail(ProblemCode::cannot_write, *failure);
        return false;
    }

    // Runs `work(db, failure)` (giving a Result, setting `failure` when a statement fails)
    // under the lock when usable; a failure makes the journal unusable and gives nothing.
    template <class Result, class Work>
    Result read(Work&& work)
    {
        std::lock_guard guard(lock);
        if (!db)
            return Result{};
        std::optional<sqlite::SqlFailure> failure;
        Result result = work(*db, failure);
        if (failure) {
            fail(ProblemCode::cannot_read, *failure);
            return Result{};
        }
        return result;
    }
};

} // namespace yejian::journal
