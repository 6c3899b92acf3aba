#pragma once
// The command line of yejian-cli, read into a value before anything runs: what to do with its
// options, a request for help or the version (printed on stdout, exit 0), or a usage error
// (its message and the command's short usage, on stderr, exit 2). Nothing here reads files,
// the terminal or the network, and any list of arguments gives one of the three.
//
//   yejian-cli boards [ACCOUNT]
//   yejian-cli upload --board BOARD [--pause SECONDS] [--json] [--again] [ACCOUNT] PATH...
//   yejian-cli resume [--pause SECONDS] [--json] [--include-unsure] [ACCOUNT]
//   yejian-cli retry [--batch N] [--pause SECONDS] [--json] [--include-unsure] [ACCOUNT]
//   yejian-cli report [--batch N] [--format table|csv|json]
//   yejian-cli sync --board BOARD [--pause SECONDS] [--json] [--dry-run] [--watch [--settle SECONDS]] [ACCOUNT] DIR...
//   yejian-cli forget --before YYYY-MM-DD
// where ACCOUNT is [--email ADDRESS] [--password-file FILE | --password-command COMMAND].
//
// Options take their value as the next argument or after "="; "--" ends the options. A
// --password option is refused wherever it stands: a program's command line is readable by
// every user of the machine (a file's name or a command's is no secret).

#include "app/batch_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yejian::cli {

enum class Command { boards, upload, resume, retry, report, sync, forget };
enum class ReportFormat { table, csv, json };

inline constexpr std::int32_t default_pause_seconds = app::default_pause_seconds;
// Below this pause the service may refuse uploads as too fast; the program says so.
inline constexpr std::int32_t recommended_pause_seconds = app::default_pause_seconds;
// sync --watch: how long a new file must stay closed and unchanged before it goes.
inline constexpr std::int32_t default_settle_seconds = 10;

struct Invocation {
    Command command = Command::boards;
    std::string email;                 // every command but report and forget: --email, else YEJIAN_EMAIL
    std::optional<std::string> password_file;    // every command but report and forget
    std::optional<std::string> password_command; // every command but report and forget
    std::string board;                 // upload, sync: a board id or an exact title
    std::int32_t pause_seconds = default_pause_seconds;
    bool json = false;                 // upload, resume, retry: JSON lines on stdout
    bool again = false;                // upload: send files already pinned on the board too
    bool include_unsure = false;       // resume, retry: send rows whose pin may exist too
    std::optional<std::int64_t> batch; // retry, report: a journal batch number
    ReportFormat format = ReportFormat::table;
    std::string before;                // forget: the day as given, YYYY-MM-DD
    std::int64_t before_ms = 0;        // forget: its first moment, 00:00 UTC, in Unix ms
    std::vector<std::string> paths;    // upload, sync: files and folders, in the order given
    bool dry_run = false;              // sync: say what would go, send nothing
    bool watch = false;                // sync: keep running, sending what appears
    std::int32_t settle_seconds = default_settle_seconds; // sync --watch
};

// --help or --version: the text for stdout.
struct InformationRequest {
    std::string text;
};

struct UsageError {
    std::string message; // one line, without the program's name
    std::string usage;   // the command's short usage (the program's, when no command was read)
};

using ParsedCommandLine = std::variant<Invocation, InformationRequest, UsageError>;

// `arguments` without the program's name; `environment_email` is YEJIAN_EMAIL when it is set.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments,
                                     const std::optional<std::string>& environment_email);

// A day written YYYY-MM-DD (a real day of the Gregorian calendar, years 1970 to 9999): its
// first moment, 00:00 UTC, in Unix milliseconds. None for anything else.
std::optional<std::int64_t> utc_day_start(std::string_view text);

// Whether the command signs in to the service (and so needs an account and a password).
bool signs_in(Command command);

// "yejian-cli VERSION".
std::string version_text();

} // namespace yejian::cli
