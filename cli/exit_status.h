#pragma once
// The exit statuses of yejian-cli, one meaning each, so a script can tell "fix the command"
// from "try later":
//   0      every file of the batch is "√"; or nothing to do; a list or a report was printed
//   1      a file of the batch is "×" (the others went; `yejian-cli retry` sends the failed again),
//          or a folder given could not be read whole (the files gathered elsewhere went)
//   2      a usage error: the command line, a path, board or batch that does not fit, no
//          account, no password (a password file refused, a password command that failed)
//   3      the service refused the sign-in: a wrong address or password; or, mid-batch, the
//          session lapsed and the kept password was refused or none was at hand
//   4      the service could not be reached at sign-in, or answered it wrongly (a server
//          error, a page that is no sign-in answer): try later; or so at a sign-in mid-batch
//   5      the upload journal is unusable where the command needs it (a report of it)
//   128+n  ended by signal n, as a shell reports it: 130 SIGINT, 143 SIGTERM, 129 SIGHUP,
//          141 SIGPIPE (stdout closed)

namespace yejian::cli {

enum ExitStatus : int {
    exit_done = 0,
    exit_failed = 1,
    exit_usage = 2,
    exit_sign_in_refused = 3,
    exit_service_unavailable = 4,
    exit_journal_unusable = 5,
    exit_interrupted = 130, // 128 + SIGINT
};

} // namespace yejian::cli
