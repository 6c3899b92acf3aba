#pragma once
// What went wrong with the upload journal, as a value the front end shows once and never has to
// wait for. `code` is stable for programs; `message` is one line of Chinese for the user that
// says what it means for the upload; `detail` is the technical cause (SQLite's or the system's
// words, the file's path) for a log. Only `damaged_file_set_aside` and `account_refused` leave
// the journal usable.

#include <string>
#include <string_view>

namespace yejian::journal {

enum class ProblemCode {
    damaged_file_set_aside,   // the file was damaged, kept under another name, a new one begun
    cannot_open,              // no file could be opened or made
    newer_version,            // written by a newer program; left untouched
    cannot_write,             // a write failed (disk full, read-only, I/O error)
    cannot_read,              // a query failed
    account_refused,          // an account name that looks like an e-mail address or worse
};

struct Problem {
    ProblemCode code = ProblemCode::cannot_open;
    std::string message;
    std::string detail;
    bool journal_usable() const
    {
        return code == ProblemCode::damaged_file_set_aside || code == ProblemCode::account_refused;
    }
};

std::string_view problem_code_name(ProblemCode code);

// The cause of a failure: a few Chinese words fitted into the user's sentence, and the
// technical account of it.
struct Cause {
    std::string words;    // e.g. "磁盘已满"
    std::string detail;
};

// An SQLite result code (extended codes understood) with the errno SQLite saw, if any (0).
Cause sqlite_cause(int result_code, int system_error, std::string_view sqlite_message,
                   std::string_view path);
// An errno value from a system call on `path`; `what` names the call.
Cause system_cause(int error_number, std::string_view what, std::string_view path);

Problem damaged_file_problem(std::string_view kept_as, std::string_view detail);
Problem newer_version_problem(long version, std::string_view detail);
Problem failure_problem(ProblemCode code, const Cause& cause);   // cannot_open/_write/_read
Problem account_refused_problem();

} // namespace yejian::journal
