#pragma once
// The exit statuses of yejian-cli, for scripts:
//   0    every file of the batch is "√"; or nothing to do; a list or a report was printed
//   1    a file of the batch is "×"; or the upload journal could not be read for a report
//   2    a usage error (the command line, an unknown board or batch, no password) or a
//        sign-in that failed (the service refused the account, or could not be reached)
//   130  interrupted (SIGINT or SIGTERM): the file in flight was cut off and left for resume

namespace yejian::cli {

enum ExitStatus : int { exit_done = 0, exit_failed = 1, exit_usage = 2, exit_interrupted = 130 };

} // namespace yejian::cli
