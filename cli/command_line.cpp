/*
 * Turns the argument list into exactly one of three values: an Invocation, a help or version text,
 * or a usage error carrying the fitting short usage. parse_command_line first scans the part
 * before "--" for any --password form, then resolves the command word (or a program-level --help,
 * -h or --version), then answers a command's --help, and only then hands off to parse_command.
 * parse_command walks the arguments once, looking each option up in a static table that says which
 * commands accept it and whether it takes a value, and checks the rules between options after the
 * loop. Help texts are constant tables, with the default numbers filled in when shown.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace yejian::cli {
namespace {

// One row of the command table: the enum value, the word typed on the command line, the short
// usage shown with errors, and the longer help, which may hold the {pause} and {settle}
// placeholders.
struct CommandInfo {
    Command command;
    std::string_view name;
    std::string_view usage;
    std::string_view help;
};

// Added after the command's own help, only for commands that sign in.
constexpr std::string_view account_help =
    "\nACCOUNT: --email ADDRESS (or YEJIAN_EMAIL), and the password from the first of:\n"
    "  --password-file FILE     the file's first line; the file must be yours, mode 600\n"
    "  --password-command CMD   the first line CMD prints (pass, secret-tool and the like)\n"
    "  YEJIAN_PASSWORD, YEJIAN_PASSWORD_FILE, or typed when asked on the terminal\n"
    "Never the password itself as an option: other users can read a command line.\n";

// command_named returns the first row whose name matches, so each name here must be distinct.
constexpr CommandInfo commands[] = {
    {Command::boards, "boards", "usage: yejian-cli boards [ACCOUNT]\n",
     "Signs in and prints the account's boards, one per line: the board id, a tab, the title.\n"},
    {Command::upload, "upload",
     "usage: yejian-cli upload --board BOARD [--pause SECONDS] [--json] [--again] [ACCOUNT] PATH...\n",
     "Signs in and uploads the files to the board, one after the other, each becoming a pin\n"
     "described by its file name.\n"
     "\n"
     "  --board BOARD    a board id, or a board's title exactly as `yejian-cli boards` prints it\n"
     "  --pause SECONDS  the pause between two files (default {pause}; less may be refused as too fast)\n"
     "  --json           one JSON object per file on stdout, then one for the batch\n"
     "  --again          send also the files already pinned on that board (same content, by\n"
     "                   the upload journal) or whose pin may exist; without it they are left\n"
     "                   out, each named on stdout (= already-pinned, ? pin-unsure)\n"
     "  PATH...          files, and folders for every regular file under them (sorted by path);\n"
     "                   a file named twice goes once\n"},
    {Command::resume, "resume", "usage: yejian-cli resume [--pause SECONDS] [--json] [--include-unsure] [ACCOUNT]\n",
     "Signs in and finishes, as a new batch, the account's files that a cut-off batch (an\n"
     "interrupted program, a crash, a power cut) left unfinished, each on its recorded board and\n"
     "from the step it had reached: a file already uploaded is not sent again, a pin already\n"
     "made only gets its source link. A file whose pin creation was cut off may already be a pin:\n"
     "it is named on stdout (?, path, pin-unsure, why) and left out.\n"
     "\n"
     "  --pause SECONDS   the pause between two files (default {pause})\n"
     "  --json            one JSON object per file on stdout, then one for the batch\n"
     "  --include-unsure  send again also the files that may already be pins\n"},
    {Command::retry, "retry", "usage: yejian-cli retry [--batch N] [--pause SECONDS] [--json] [--include-unsure] [ACCOUNT]\n",
     "Signs in and sends again, as a new batch, the failed (\xC3\x97) files of the account's latest\n"
     "batch, or of batch N, that no earlier retry took, each from the step it failed at. A file\n"
     "whose pin may exist is named on stdout (?, path, pin-unsure, why) and left out.\n"
     "\n"
     "  --batch N         the batch to retry (`yejian-cli report` names batches)\n"
     "  --pause SECONDS   the pause between two files (default {pause})\n"
     "  --json            one JSON object per file on stdout, then one for the batch\n"
     "  --include-unsure  send again also the files that may already be pins\n"},
    {Command::report, "report", "usage: yejian-cli report [--batch N] [--format table|csv|json] [--json]\n",
     "Prints a batch from the upload journal: the latest batch of any account, or batch N.\n"
     "Needs no account and no network.\n"
     "\n"
     "  --batch N        the batch to print\n"
     "  --format F       table (aligned columns, the default), csv (UTF-8 with a byte-order mark,\n"
     "                   CRLF, a header line; on a terminal control characters show as \\xNN)\n"
     "                   or json (one object per row, then one for the batch)\n"
     "  --json           the same as --format json\n"},
    {Command::sync, "sync",
     "usage: yejian-cli sync --board BOARD [--pause SECONDS] [--json] [--dry-run] [--watch [--settle SECONDS]]\n"
     "                       [ACCOUNT] DIR...\n",
     "Signs in and keeps the folders in step with the board: uploads, in one batch, the images\n"
     "under DIR (JPEG, PNG, GIF, WebP, BMP by content; sorted by path) that are not pinned on the\n"
     "board yet. A file is known by its content (size, then SHA-256): a renamed or moved file does\n"
     "not go again, a changed one does. Each file held back is named on stdout:\n"
     "  =  path  already-pinned  pin-address\n"
     "  ?  path  pin-unsure      why (its pin may exist; `yejian-cli retry --include-unsure`)\n"
     "  -  path  not-an-image    what it is\n"
     "\n"
     "  --board BOARD      a board id, or a board's title exactly as `yejian-cli boards` prints it\n"
     "  --pause SECONDS    the pause between two files (default {pause})\n"
     "  --json             one JSON object per file on stdout, then one for each batch\n"
     "  --dry-run          print what would be sent (+  path) and what is held back; send nothing\n"
     "  --watch            after the first pass, keep running and send new or changed images as\n"
     "                     they appear (Ctrl-C or SIGTERM ends it in order)\n"
     "  --settle SECONDS   with --watch: a new file goes once it has been closed and unchanged\n"
     "                     this long (default {settle}), so a file still being copied is never sent\n"},
    {Command::forget, "forget", "usage: yejian-cli forget --before YYYY-MM-DD\n",
     "Removes from the upload journal the batches that ended and started before the day (00:00\n"
     "UTC), then gives the space back to the disk. A batch is kept whole while any of its files\n"
     "could still be taken up: one that never ended (cut off, or given up) or whose pin may\n"
     "exist. Forgotten files are no longer known as already pinned, nor retried or reported.\n"
     "Says on stderr how many batches and files it removed. Needs no account and no network.\n"
     "\n"
     "  --before DAY     the day, as YYYY-MM-DD\n"},
};

// The usage of any error found before a command word is known, and the first part of the program's
// --help.
constexpr std::string_view program_usage =
    "usage: yejian-cli [--help] [--version] COMMAND [OPTIONS]\n"
    "commands: boards, upload, resume, retry, report, sync, forget (yejian-cli COMMAND --help for more)\n";

// Printed after program_usage when --help or -h is the first argument.
constexpr std::string_view program_help =
    "Uploads images to a board of a \xE5\x8F\xB6\xE7\xAC\xBA account from a terminal or a script, with the\n"
    "same sign-in, batch and upload journal as the windows of yejian-uploader.\n"
    "\n"
    "  boards   the account's boards\n"
    "  upload   upload files and folders to a board\n"
    "  resume   upload what a cut-off batch left unfinished\n"
    "  retry    upload the failed files of a batch again\n"
    "  report   print a batch from the upload journal\n"
    "  sync     keep folders in step with a board, once or as they grow\n"
    "  forget   remove old batches from the upload journal\n"
    "\n"
    "ACCOUNT is [--email ADDRESS] [--password-file FILE | --password-command CMD]; where the\n"
    "password may come from is listed by yejian-cli boards --help.\n"
    "\n"
    "Exit status:\n"
    "  0      every file done, or nothing to do\n"
    "  1      a file failed (yejian-cli retry sends it again), or a folder could not be read\n"
    "  2      a usage error: the command line, a path, board or batch, no account or password\n"
    "  3      the service refused the sign-in: a wrong address or password\n"
    "  4      the service could not be reached, or answered wrongly, at sign-in: try later\n"
    "  5      the upload journal cannot be used for the command\n"
    "  128+N  ended by signal N: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for SIGHUP,\n"
    "         141 for a closed stdout\n"
    "See yejian-cli(1).\n";

// Exact, case-sensitive match on the command word; null for anything else, options such as --help
// included, which the caller handles.
const CommandInfo* command_named(std::string_view name)
{
    for (const CommandInfo& info : commands)
        if (info.name == name)
            return &info;
    return nullptr;
}

// The enum drives the switch in parse_command; options() gives each one its spelling and the
// commands it goes with.
enum class Option {
    email, password_file, password_command, board, pause, json, batch, format, again, include_unsure, dry_run, watch,
    settle, before
};

// takes_value: whether the option reads a value, after "=" or as the next argument; commands: the
// commands it is allowed with.
struct OptionInfo {
    Option option;
    std::string_view name;
    bool takes_value;
    std::vector<Command> commands;
};

// A function-local static built on the first call; parse_command keeps its `given` flags by
// position in this table.
const std::vector<OptionInfo>& options()
{
    using enum Command;
    static const std::vector<OptionInfo> table = {
        {Option::email, "--email", true, {boards, upload, resume, retry, sync}},
        {Option::password_file, "--password-file", true, {boards, upload, resume, retry, sync}},
        {Option::password_command, "--password-command", true, {boards, upload, resume, retry, sync}},
        {Option::board, "--board", true, {upload, sync}},
        {Option::pause, "--pause", true, {upload, resume, retry, sync}},
        {Option::json, "--json", false, {upload, resume, retry, sync, report}},
        {Option::batch, "--batch", true, {retry, report}},
        {Option::format, "--format", true, {report}},
        {Option::again, "--again", false, {upload}},
        {Option::include_unsure, "--include-unsure", false, {resume, retry}},
        {Option::dry_run, "--dry-run", false, {sync}},
        {Option::watch, "--watch", false, {sync}},
        {Option::settle, "--settle", true, {sync}},
        {Option::before, "--before", true, {forget}},
    };
    return table;
}

// Catches "--password VALUE" and "--password=VALUE"; "--password-file" and "--password-command"
// neither equal "--password" nor start with "--password=", so they pass.
bool is_password_option(std::string_view argument)
{
    return argument == "--password" || argument.starts_with("--password=");
}

// A command's help with the defaults the program uses put in its place: "{pause}" and
// "{settle}" become their numbers of seconds, so the text cannot drift from the code.
std::string with_defaults(std::string_view text)
{
    std::string filled;
    for (std::size_t at = 0; at < text.size();) {
        // Checked at each position: in "(default {pause};" the text is copied one character at a
        // time up to the brace, then the seven characters of "{pause}" are replaced by the number.
        if (text.substr(at).starts_with("{pause}")) {
            filled += std::to_string(default_pause_seconds);
            // 7 and 8 are the lengths of "{pause}" and "{settle}".
            at += 7;
        } else if (text.substr(at).starts_with("{settle}")) {
            filled += std::to_string(default_settle_seconds);
            at += 8;
        } else {
            filled += text[at++];
        }
    }
    return filled;
}

// Only these exact words; "--help=x" is not help and later fails as an unknown option.
bool is_help_option(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// Digits only (no sign, no blanks), at most `limit`.
std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t limit)
{
    // Refuses the empty string, a sign and blanks before from_chars runs, so "-0" and "+5" never
    // parse.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the int64 range make from_chars report an error; value > limit then caps the
    // rest, so "13" with limit 12 is refused, while leading zeros pass: "007" reads as 7.
    if (error != std::errc() || end != text.data() + text.size() || value > limit)
        return std::nullopt;
    return value;
}

// The arguments before "--", where options stand.
std::vector<std::string_view> option_part(const std::vector<std::string>& arguments)
{
    // Stops at the first "--", so a path after it that looks like "--password" or "--help" is not
    // taken as that option; the command word stays as the first element.
    std::vector<std::string_view> part;
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        part.push_back(argument);
    }
    return part;
}

// With no command known, the program's usage goes with the message; otherwise the command's own.
UsageError error_of(const CommandInfo* info, std::string message)
{
    return {std::move(message), std::string(info ? info->usage : program_usage)};
}

// Reads the arguments after the command word and returns at the first error, so a usage error
// names only the first fault met.
ParsedCommandLine parse_command(const CommandInfo& info, const std::vector<std::string>& arguments,
                                const std::optional<std::string>& environment_email)
{
    Invocation invocation;
    invocation.command = info.command;
    // One flag per table row, so an option repeated in either form, "--pause 5 --pause=6", is
    // refused.
    std::vector<bool> given(options().size(), false);
    // Kept apart from the value so that --settle given at its default is still known as given, for
    // the --watch check after the loop.
    bool settle_given = false;
    bool options_ended = false;
    // Starts at 1: arguments[0] is the command word, already matched.
    for (std::size_t k = 1; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // A lone "-", anything not starting with "-", and every argument after "--" is a path;
        // only upload and sync take any.
        if (options_ended || argument == "-" || !argument.starts_with("-")) {
            if (info.command != Command::upload && info.command != Command::sync)
                return error_of(&info, "`" + std::string(info.name) + "` takes no arguments, but was given \"" +
                                           argument + "\"");
            // Kept in the order given, repeats included.
            invocation.paths.push_back(argument);
            continue;
        }
        // Reached only before "--" has been seen; a second "--" after it is taken as a path.
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // The name is the text before the first "=", or the whole argument: "--pause=30" gives the
        // name "--pause" and the value "30", and "--email=a=b" gives the value "a=b".
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto found = std::find_if(options().begin(), options().end(),
                                        [&](const OptionInfo& option) { return option.name == name; });
        if (found == options().end())
            return error_of(&info, "unknown option " + std::string(name));
        // A known option given to a command that does not take it gets its own message rather than
        // "unknown option".
        if (std::find(found->commands.begin(), found->commands.end(), info.command) == found->commands.end())
            return error_of(&info, "`" + std::string(info.name) + "` takes no option " + std::string(name));
        const auto index = static_cast<std::size_t>(found - options().begin());
        // Checked before the value is read, so a repeat is refused even when its value would be
        // bad.
        if (given[index])
            return error_of(&info, std::string(name) + " is given twice");
        given[index] = true;
        std::string value;
        // A flag written with "=", even "--json=", is refused; a value option takes what follows
        // "=", possibly empty, or else the next argument whatever it looks like, so "--board
        // --json" sets the board to "--json".
        if (!found->takes_value) {
            if (equals != std::string::npos)
                return error_of(&info, std::string(name) + " takes no value");
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
            value = arguments[++k];
        } else {
            // A value option as the very last argument has nothing to take.
            return error_of(&info, std::string(name) + " needs a value");
        }
        switch (found->option) {
        case Option::email:
            // An empty value leaves email empty, so YEJIAN_EMAIL can still fill it after the loop.
            invocation.email = value;
            break;
        case Option::password_file:
            // Empty values are refused here only for the password sources; an empty --board passes
            // and is refused after the loop as missing.
            if (value.empty())
                return error_of(&info, "--password-file takes the path of a file");
            invocation.password_file = value;
            break;
        case Option::password_command:
            if (value.empty())
                return error_of(&info, "--password-command takes a command");
            invocation.password_command = value;
            break;
        case Option::board:
            invocation.board = value;
            break;
        case Option::pause:
            // Bounded to the int32 range so the cast cannot wrap; 0 is accepted, which means no
            // pause between files.
            if (const auto seconds = whole_number(value, std::numeric_limits<std::int32_t>::max()))
                invocation.pause_seconds = static_cast<std::int32_t>(*seconds);
            else
                return error_of(&info, "--pause takes a whole number of seconds, 0 or more, not \"" + value + "\"");
            break;
        case Option::json:
            invocation.json = true;
            // `report --json` is `report --format json`: the same records as the batches' --json.
            if (info.command == Command::report)
                invocation.format = ReportFormat::json;
            break;
        case Option::again:
            invocation.again = true;
            break;
        case Option::include_unsure:
            invocation.include_unsure = true;
            break;
        case Option::dry_run:
            invocation.dry_run = true;
            break;
        case Option::watch:
            invocation.watch = true;
            break;
        case Option::settle:
            settle_given = true;
            // 86400 seconds is one day, the top of the settle range; 0 is accepted.
            if (const auto seconds = whole_number(value, 86400))
                invocation.settle_seconds = static_cast<std::int32_t>(*seconds);
            else
                return error_of(&info, "--settle takes a whole number of seconds, 0 to 86400, not \"" + value + "\"");
            break;
        case Option::batch:
            // The whole int64 range is read, then 0 is refused by the check after the
            // init-statement, so "0" and "00" both fail.
            if (const auto batch = whole_number(value, std::numeric_limits<std::int64_t>::max()); batch && *batch > 0)
                invocation.batch = *batch;
            else
                return error_of(&info, "--batch takes a batch number, 1 or more, not \"" + value + "\"");
            break;
        case Option::before:
            // The day is checked and turned into milliseconds here; the text is kept as given
            // alongside its start.
            if (const auto start = utc_day_start(value)) {
                invocation.before = value;
                invocation.before_ms = *start;
            } else {
                return error_of(&info, "--before takes a day as YYYY-MM-DD, not \"" + value + "\"");
            }
            break;
        case Option::format:
            // --format and --json are separate table rows, so both may be given and the later one
            // sets the format: "--json --format csv" prints CSV, "--format csv --json" prints
            // JSON.
            if (value == "table")
                invocation.format = ReportFormat::table;
            else if (value == "csv")
                invocation.format = ReportFormat::csv;
            else if (value == "json")
                invocation.format = ReportFormat::json;
            else
                return error_of(&info, "--format is table, csv or json, not \"" + value + "\"");
            break;
        }
    }

    // These rules run only once every argument has been read, so the position of an option does
    // not change them.
    if (info.command == Command::upload) {
        if (invocation.board.empty())
            return error_of(&info, "upload needs --board BOARD (`yejian-cli boards` lists them)");
        if (invocation.paths.empty())
            return error_of(&info, "upload needs at least one file or folder");
    }
    if (info.command == Command::sync) {
        if (invocation.board.empty())
            return error_of(&info, "sync needs --board BOARD (`yejian-cli boards` lists them)");
        if (invocation.paths.empty())
            return error_of(&info, "sync needs at least one folder");
        // Refused without --watch even when the value equals the default, since settle_given
        // records the option itself.
        if (settle_given && !invocation.watch)
            return error_of(&info, "--settle goes with --watch");
        if (invocation.watch && invocation.dry_run)
            return error_of(&info, "--dry-run sends nothing, so it does not go with --watch");
    }
    if (info.command == Command::forget && invocation.before.empty())
        return error_of(&info, "forget needs --before YYYY-MM-DD");
    // Checked for every command, but only the commands that sign in accept either option, so only
    // they can reach this error.
    if (invocation.password_file && invocation.password_command)
        return error_of(&info, "give --password-file or --password-command, not both");
    // The command line wins over YEJIAN_EMAIL; an unset or empty YEJIAN_EMAIL leaves email empty
    // and gives the no-account error.
    if (signs_in(info.command)) {
        if (invocation.email.empty() && environment_email)
            invocation.email = *environment_email;
        if (invocation.email.empty())
            return error_of(&info, "no account: give --email ADDRESS or set YEJIAN_EMAIL");
    }
    return invocation;
}

} // namespace

// The --password check runs before all else, so it wins even over an unknown command or --help:
// "yejian-cli --help --password x" gives the refusal, with the program's usage since no command
// was found.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments,
                                     const std::optional<std::string>& environment_email)
{
    const std::vector<std::string_view> option_arguments = option_part(arguments);
    // info is null both when there are no arguments and when the first argument is not a command
    // word.
    const CommandInfo* info = arguments.empty() ? nullptr : command_named(arguments[0]);
    if (std::any_of(option_arguments.begin(), option_arguments.end(), is_password_option))
        return error_of(info, "--password is refused: other users of this machine can read a program's "
                              "command line; use --password-file, --password-command or YEJIAN_PASSWORD, or "
                              "type the password when asked");
    if (arguments.empty())
        return error_of(nullptr, "no command given");
    if (!info) {
        // At program level only the first argument is looked at: "yejian-cli --version boards"
        // prints the version.
        if (is_help_option(arguments[0]))
            return InformationRequest{std::string(program_usage) + "\n" + std::string(program_help)};
        if (arguments[0] == "--version")
            return InformationRequest{version_text() + "\n"};
        if (arguments[0].starts_with("-"))
            return error_of(nullptr, "unknown option " + arguments[0]);
        return error_of(nullptr, "unknown command \"" + arguments[0] + "\"");
    }
    // Any --help or -h before "--" wins over every other option, even unknown or malformed ones,
    // so "upload --pause x --help" prints help; an option value spelled "--help" counts too, and
    // begin() + 1 skips the command word.
    if (std::any_of(option_arguments.begin() + 1, option_arguments.end(), is_help_option)) {
        std::string help = std::string(info->usage) + "\n" + with_defaults(info->help);
        if (signs_in(info->command))
            help += account_help;
        return InformationRequest{std::move(help)};
    }
    return parse_command(*info, arguments, environment_email);
}

std::optional<std::int64_t> utc_day_start(std::string_view text)
{
    // Exactly ten characters with dashes at positions 4 and 7; a one-digit month or day, or a
    // trailing blank, fails here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = whole_number(text.substr(0, 4), 9999);
    const auto month = whole_number(text.substr(5, 2), 12);
    const auto day = whole_number(text.substr(8, 2), 31);
    // whole_number caps each field (year 9999, month 12, day 31) and refuses signs; a zero month
    // or day passes this and is caught by ok().
    if (!year || !month || !day || *year < 1970)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // ok() refuses a day the month does not have, such as day 31 of a 30-day month or day 29 of
    // February outside a leap year.
    if (!date.ok())
        return std::nullopt;
    // sys_days counts whole days since the Unix epoch, so the result is that count times
    // 86,400,000; the day numbered 1 gives 86400000.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::sys_days(date).time_since_epoch())
        .count();
}

// Defined by exclusion: every command except report and forget counts as signing in.
bool signs_in(Command command) { return command != Command::report && command != Command::forget; }

// YEJIAN_VERSION is a macro defined outside this file; its text follows the program's name and a
// space.
std::string version_text() { return std::string("yejian-cli ") + YEJIAN_VERSION; }

} // namespace yejian::cli
