// What yejian-cli says before any batch: usage errors (exit 2, a line on stderr and the
// command's usage, nothing on stdout, and no password asked for when the command line alone is
// wrong), help and the version (stdout, exit 0), a sign-in that fails, and a program that runs
// with no display and links no Qt.

#include "cli_fixture.h"

#include "standin/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;

using CliUsageTest = CliFixture;

// Where the error is found: in the command line (its usage follows), in what the command
// line names (files, batches, the password's source), or in the account's boards after the
// sign-in.
enum class FoundIn { command_line, names, boards };

// One row of the table below: the arguments and environment changes to run with, a fragment
// expected somewhere on stderr, and where the fault lies, which decides whether a sign-in and the
// usage text should follow.
struct UsageCase {
    const char* label;
    std::vector<std::string> arguments;
    Environment changes; // an empty value removes the variable
    const char* told;    // a part of what stderr says
    // Defaults to command_line, so most rows give four fields; the loop expects a sign-in only for
    // boards and the usage text only for command_line.
    FoundIn found_in = FoundIn::command_line;
};

TEST_F(CliUsageTest, UsageErrorsExitTwoAndSayWhy)
{
    // A real file, so the only row whose paths fail is the one that also names
    // /nowhere/at/all.jpg.
    const std::string img = image("picture.jpg");
    // Worked edges: 99999999999 is past 4294967295, the largest 32-bit unsigned value; 2026 is not
    // a leap year, so 2026-02-29 is no day; and 7001 is both the id of 风景 and the title of board
    // 7004, which makes "--board 7001" ambiguous.
    const std::vector<UsageCase> cases = {
        {"no command", {}, {}, "no command given"},
        {"unknown command", {"frobnicate"}, {}, "unknown command \"frobnicate\""},
        {"unknown option", {"upload", "--bogus", "--board", "风景", img}, {}, "unknown option --bogus"},
        {"option of another command", {"boards", "--board", "风景"}, {}, "`boards` takes no option --board"},
        {"--password", {"boards", "--password", "secret"}, {}, "--password is refused"},
        {"--password=", {"upload", "--board", "风景", "--password=secret", img}, {}, "--password is refused"},
        {"--password before the command", {"--password", "x", "boards"}, {}, "--password is refused"},
        {"password file and command", {"boards", "--password-file", "/p", "--password-command", "pass show x"}, {},
         "--password-file or --password-command, not both"},
        {"empty password file", {"boards", "--password-file="}, {}, "--password-file takes the path of a file"},
        {"password file to report", {"report", "--password-file", "/p"}, {}, "`report` takes no option --password-file"},
        {"no board", {"upload", img}, {}, "upload needs --board"},
        {"no path", {"upload", "--board", "风景"}, {}, "needs at least one file"},
        {"a path that does not exist", {"upload", "--board", "风景", img, "/nowhere/at/all.jpg"}, {},
         "no file or folder to upload at /nowhere/at/all.jpg", FoundIn::names},
        {"negative pause", {"upload", "--pause", "-1", "--board", "风景", img}, {}, "--pause takes a whole number"},
        {"words as pause", {"upload", "--pause", "abc", "--board", "风景", img}, {}, "not \"abc\""},
        {"fraction as pause", {"upload", "--pause=1.5", "--board", "风景", img}, {}, "not \"1.5\""},
        {"signed pause", {"upload", "--pause", "+3", "--board", "风景", img}, {}, "not \"+3\""},
        {"empty pause", {"upload", "--pause=", "--board", "风景", img}, {}, "not \"\""},
        {"pause past 32 bits", {"upload", "--pause", "99999999999", "--board", "风景", img}, {}, "--pause takes"},
        {"pause without value", {"upload", "--board", "风景", img, "--pause"}, {}, "--pause needs a value"},
        {"option twice", {"upload", "--board", "风景", "--board", "旅行", img}, {}, "--board is given twice"},
        {"no account", {"boards"}, {{"YEJIAN_EMAIL", ""}}, "no account"},
        {"no password and no terminal", {"boards"}, {{"YEJIAN_PASSWORD", ""}}, "needs the account's password", FoundIn::names},
        {"arguments to boards", {"boards", "extra"}, {}, "takes no arguments"},
        {"unknown format", {"report", "--format", "xml"}, {}, "--format is table, csv or json"},
        {"batch 0", {"retry", "--batch", "0"}, {}, "--batch takes a batch number"},
        {"unknown batch to report", {"report", "--batch", "99"}, {}, "holds no batch 99", FoundIn::names},
        {"unknown batch to retry", {"retry", "--batch", "99"}, {}, "holds no batch 99", FoundIn::names},
        {"unknown board title", {"upload", "--board", "没有这个", img}, {}, "no board \"没有这个\"", FoundIn::boards},
        {"board id of another account", {"upload", "--board", "2001", img}, {}, "no board \"2001\"", FoundIn::boards},
        {"two boards of one title", {"upload", "--board", "同名", img}, {}, "\"同名\" names more than one board", FoundIn::boards},
        {"an id that is another board's title", {"upload", "--board", "7001", img}, {}, "names more than one board", FoundIn::boards},
        {"forget without a day", {"forget"}, {}, "forget needs --before YYYY-MM-DD"},
        {"forget with a day past the month", {"forget", "--before", "2026-02-29"}, {}, "not \"2026-02-29\""},
        {"forget with month 13", {"forget", "--before=2026-13-01"}, {}, "--before takes a day as YYYY-MM-DD"},
        {"forget with a short year", {"forget", "--before", "26-01-01"}, {}, "not \"26-01-01\""},
        {"forget without leading zeros", {"forget", "--before", "2026-1-1"}, {}, "not \"2026-1-1\""},
        {"forget with a time", {"forget", "--before", "2026-01-01T00:00"}, {}, "--before takes a day"},
        {"forget with a sign", {"forget", "--before", "+026-01-01"}, {}, "--before takes a day"},
        {"forget with an account", {"forget", "--before", "2026-01-01", "--email", "a@b.c"}, {},
         "`forget` takes no option --email"},
        {"--before to report", {"report", "--before", "2026-01-01"}, {}, "`report` takes no option --before"},
    };
    // Each row is its own run against the same fixture, so counters are compared as before and
    // after, not as totals.
    for (const UsageCase& usage : cases) {
        SCOPED_TRACE(usage.label);
        // Taken per row so the difference below counts only this row's sign-ins, whatever earlier
        // rows did.
        const std::size_t sign_ins_before = sign_ins();
        const CliResult result = cli(usage.arguments, usage.changes);
        EXPECT_EQ(result.exit_status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("yejian-cli: ")) << result.err;
        // told is only part of the message, so it is searched for rather than compared whole.
        EXPECT_NE(result.err.find(usage.told), std::string::npos) << result.err;
        // Only a board needs the sign-in: nothing else asks for the password or reaches the service.
        EXPECT_EQ(sign_ins() - sign_ins_before, usage.found_in == FoundIn::boards ? 1u : 0u);
        // True on both sides or false on both: usage text appears exactly for command-line faults,
        // never for a bad path, batch, password source or board.
        EXPECT_EQ(result.err.find("usage: yejian-cli") != std::string::npos, usage.found_in == FoundIn::command_line)
            << result.err;
        // The boards the user can choose from are listed.
        if (usage.found_in == FoundIn::boards) {
            // The same id-tab-title lines that `boards` prints, so a user can pick a valid board
            // from the error alone.
            EXPECT_NE(result.err.find("7001\t风景\n7002\t同名\n7003\t同名\n7004\t7001\n7005\t旅行\n"), std::string::npos)
                << result.err;
        }
    }
    // Even the board rows, which did sign in, must have sent no file.
    EXPECT_TRUE(uploaded_names().empty());
}

// Cases with nothing to do are not errors: exit 0, a line on stderr, and stdout left empty for
// scripts.
TEST_F(CliUsageTest, NothingToDoSaysSoAndExitsZero)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* told;
    };
    // A folder whose only entry is an empty folder, so walking it gathers no file.
    fs::create_directories(files_ / "empty" / "inside");
    const std::vector<Case> cases = {
        {{"report"}, "the upload journal holds no batch yet"},
        {{"resume"}, "nothing to resume"},
        {{"retry"}, "nothing to retry: the upload journal holds no batch of this account"},
        {{"upload", "--board", "风景", (files_ / "empty").string()}, "nothing to upload"},
    };
    for (const Case& nothing : cases) {
        // The command name is enough to tell the four cases apart in a failure.
        SCOPED_TRACE(nothing.arguments[0]);
        const CliResult result = cli(nothing.arguments);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // An empty stdout means a script reading rows sees none, not a message.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(nothing.told), std::string::npos) << result.err;
    }
}

TEST_F(CliUsageTest, HelpAndVersionGoToStdout)
{
    const CliResult version = cli({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // Compared with the YEJIAN_VERSION this test is compiled with, so the two cannot drift apart.
    EXPECT_EQ(version.out, std::string("yejian-cli ") + YEJIAN_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const CliResult program = cli({"--help"});
    EXPECT_EQ(program.exit_status, 0);
    EXPECT_TRUE(program.out.starts_with("usage: yejian-cli [--help] [--version] COMMAND")) << program.out;

    EXPECT_NE(program.out.find("  forget   remove old batches from the upload journal"), std::string::npos)
        << program.out;
    // --bogus comes before --help on each line, so passing shows help is chosen before the unknown
    // option is refused.
    for (const char* command : {"boards", "upload", "resume", "retry", "report", "sync", "forget"}) {
        SCOPED_TRACE(command);
        // Help wins over whatever else is wrong on the line.
        const CliResult help = cli({command, "--bogus", "--help"});
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_TRUE(help.out.starts_with(std::string("usage: yejian-cli ") + command)) << help.out;
        EXPECT_EQ(help.out.find('{'), std::string::npos) << "a default left unfilled: " << help.out;
        EXPECT_EQ(help.err, "");
    }
    // The defaults the help names are the ones the program uses.
    EXPECT_NE(cli({"upload", "--help"}).out.find("(default 20; less may be refused"), std::string::npos);
    // The sync help must carry two defaults, 20 and 10, checked by their surrounding words.
    const std::string sync_help = cli({"sync", "--help"}).out;
    EXPECT_NE(sync_help.find("between two files (default 20)"), std::string::npos) << sync_help;
    EXPECT_NE(sync_help.find("this long (default 10)"), std::string::npos) << sync_help;
    // Counted over the whole test: neither help nor the version signs in.
    EXPECT_EQ(sign_ins(), 0u);
}

// The test hooks reroute connections and trust another authority: the program says so once,
// on stderr, whatever the command; without them it says nothing of them.
TEST_F(CliUsageTest, TestHooksAreNamedOnceOnStderr)
{
    // The fixture's environment carries both hooks, so they are reported here.
    const CliResult boards = cli({"boards"});
    EXPECT_EQ(boards.exit_status, 0) << boards.err;
    const std::string& hooks = boards.test_hooks;
    EXPECT_NE(hooks.find("yejian-cli: test hook YEJIAN_CONNECT_TO reroutes connections"), std::string::npos) << hooks;
    EXPECT_NE(hooks.find("yejian-cli: test hook YEJIAN_CA_BUNDLE trusts the certificate authorities in "),
              std::string::npos)
        << hooks;
    // The first and last match sit at the same place only when the name occurs once; the line
    // above shows it occurs at all.
    EXPECT_EQ(hooks.find("YEJIAN_CA_BUNDLE"), hooks.rfind("YEJIAN_CA_BUNDLE")) << "once";

    // Empty values drop both hooks, so the program runs without them.
    const CliResult plain = cli({"--version"}, {{"YEJIAN_CONNECT_TO", ""}, {"YEJIAN_CA_BUNDLE", ""}});
    EXPECT_EQ(plain.test_hooks, "");
    // Without hooks, --version writes nothing at all to stderr.
    EXPECT_EQ(plain.err, "");
}

TEST_F(CliUsageTest, AFailedSignInSaysWhetherTheServiceRefusedOrCouldNotBeReached)
{
    // A wrong password exits 3, an unreachable service 4, so scripts can tell the two failures
    // apart.
    const CliResult refused = cli({"boards"}, {{"YEJIAN_PASSWORD", "wrong password"}});
    EXPECT_EQ(refused.exit_status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("the service refused the sign-in of cli@yejian.example"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("(HTTP 403)"), std::string::npos) << refused.err;

    // Nothing listens on port 1.
    const CliResult unreachable =
        cli({"boards"}, {{"YEJIAN_CONNECT_TO", "yejian.example:443:127.0.0.1:1,yejian.example:80:127.0.0.1:1"}});
    EXPECT_EQ(unreachable.exit_status, 4);
    const std::string told = "could not reach the service to sign in: ";
    // The fixed prefix must be present before the reason after it is measured.
    const std::size_t at = unreachable.err.find(told);
    ASSERT_NE(at, std::string::npos) << unreachable.err;
    // libcurl's words follow.
    EXPECT_GT(unreachable.err.find('\n', at), at + told.size() + 5) << unreachable.err;
}

TEST_F(CliUsageTest, RunsWithNoDisplayAndLinksNoQtOrWindowSystem)
{
    // The environment the child is given; none of these variables may be in it, so a success below
    // shows no display was needed.
    const Environment environment = this->environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ASSERT_EQ(environment.count(name), 0u) << name;

    const CliResult boards = cli({"boards"});
    EXPECT_EQ(boards.exit_status, 0) << boards.err;
    // One line per board as id, tab, title, including two boards with the same title and one
    // titled with another board's id.
    EXPECT_EQ(boards.out, "7001\t风景\n7002\t同名\n7003\t同名\n7004\t7001\n7005\t旅行\n");
    EXPECT_EQ(boards.err, "");

    const std::string img = image("no-display.jpg");
    // A full upload also runs headless, not only the listing.
    const CliResult upload = cli({"upload", "--board", "旅行", "--pause", "0", img});
    EXPECT_EQ(upload.exit_status, 0) << upload.err;
    EXPECT_EQ(upload.out, "√\t" + img + "\thttp://yejian.example/pins/5000001/\n");

    // Reads ldd's whole listing of the program's shared libraries.
    std::FILE* ldd = ::popen((std::string("ldd '") + cli_program() + "'").c_str(), "r");
    ASSERT_NE(ldd, nullptr);
    std::string libraries;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, ldd)) > 0;)
        libraries.append(buffer, got);
    // ldd must itself succeed, so an empty or failed listing cannot pass the checks below.
    ASSERT_EQ(::pclose(ldd), 0) << libraries;
    // libcurl must be listed, which shows the listing is real before absences are taken to mean
    // anything.
    ASSERT_NE(libraries.find("libcurl"), std::string::npos) << libraries;
    for (const char* library : {"libQt", "libX11", "libxcb", "libwayland", "libGL", "libEGL"})
        EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
}

} // namespace
} // namespace yejian::cli::testing

namespace yejian::cli::testing {
namespace {

// A board title is the service's text: its escape sequences and line breaks are shown, never
// acted on by the terminal or taken for another line.
TEST_F(CliUsageTest, BoardTitlesReachTheOutputWithTheirControlCharactersEscaped)
{
    // The accounts file is rewritten only while the service is away, then the service is brought
    // back over it.
    take_service_away();
    // Board 7001's title holds escape bytes, a bell, a tab and a line feed; board 7002's holds a
    // leading minus, a plus and a backslash.
    const standin::Json accounts = {
        {"accounts",
         {{{"email", email},
           {"password_sha256", standin::sha256_hex(password)},
           {"urlname", account},
           {"boards",
            {{{"board_id", scenery_board}, {"title", "\x1B]0;owned\x07\x1B[2J红\tx\ny"}},
             {{"board_id", 7002}, {"title", "-1+2 back\\slash"}}}}}}}};
    standin::testing::write_file(dir_ / "accounts.json", standin::json_text(accounts));
    bring_service_back();

    const CliResult boards = cli({"boards"});
    EXPECT_EQ(boards.exit_status, 0) << boards.err;
    // Each control byte becomes \x and two lowercase hex digits (ESC to \x1b, BEL to \x07, tab to
    // \x09, line feed to \x0a), keeping each board on one line; 红 stays as it is, and the
    // backslash in 7002's title is printed single, not doubled.
    EXPECT_EQ(boards.out, "7001\t\\x1b]0;owned\\x07\\x1b[2J红\\x09x\\x0ay\n7002\t-1+2 back\\slash\n");
}

} // namespace
} // namespace yejian::cli::testing
