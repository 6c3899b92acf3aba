// yejian-cli on a terminal (a pseudo-terminal that is its controlling terminal too): the live
// status line redrawn in place with the permanent line of each finished file, and the password
// read from the terminal with echo off, echo put back after it and after a Ctrl-C at the prompt;
// and text from outside (the service's board titles, file names) that never drives the terminal.

#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace yejian::cli::testing {
namespace {

constexpr const char* erase_line = "\r\x1B[K";

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class CliTerminalTest : public CliFixture {
protected:
    CliProcess::Options on_terminal(const std::vector<std::string>& arguments, const Environment& changes = {}) const
    {
        CliProcess::Options options = this->options(arguments, changes);
        options.terminal = true;
        return options;
    }
};

TEST_F(CliTerminalTest, TheStatusLineIsRedrawnInPlaceAndEachFinishedFileKeepsALine)
{
    const std::string one = image("one.jpg");
    const std::string two = image("two.jpg");
    const std::string notes = file("notes.txt", "just words");
    CliProcess process(on_terminal({"upload", "--board", "风景", "--pause", "1", one, two, notes}));
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 1) << result.out;
    const std::string& shown = result.out;

    // The status line: counts, the file in flight, the pause and the time left, each drawing
    // starting with a return and an erase so it replaces the one before.
    EXPECT_NE(shown.find(std::string(erase_line) + "0 / 3  √ 0  × 0 · sending one.jpg"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(erase_line) + "1 / 3  √ 1  × 0 · next file in 1 s · about 0 h 1 min left"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string(erase_line) + "2 / 3  √ 2  × 0 · sending notes.txt"), std::string::npos) << shown;
    EXPECT_GE(count_of(shown, erase_line), 9u) << shown;
    // The permanent lines, each written over the status line and ended (the terminal makes
    // each line feed a return and a line feed).
    EXPECT_NE(shown.find(std::string(erase_line) + "√ " + one + "  http://yejian.example/pins/5000001/\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string(erase_line) + "√ " + two + "  http://yejian.example/pins/5000002/\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string(erase_line) + "× " + notes + "  the service refused the upload: "), std::string::npos) << shown;
    // At the end the status line is gone and the summary stays.
    EXPECT_TRUE(shown.ends_with(std::string(erase_line) + "done: 3 files, √ 2, × 1\r\n")) << shown;
}

TEST_F(CliTerminalTest, AWaitForTheNetworkIsShownOnTheStatusLine)
{
    const std::string one = image("one.jpg");
    unreachable_after_row_of("one");
    CliProcess process(on_terminal({"upload", "--board", "风景", "--pause", "0", one, image("two.jpg")},
                                   {{"YEJIAN_TEST_TIMINGS", "waits=0.2"}}));
    ASSERT_TRUE(process.wait_for_out(std::string(erase_line) + "1 / 2  √ 1  × 0 · waiting for the network since "))
        << process.out_so_far();
    EXPECT_NE(process.out_so_far().find(", next try of the upload at "), std::string::npos) << process.out_so_far();
    reachable_again();
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_TRUE(result.out.ends_with("done: 2 files, √ 2, × 0\r\n")) << result.out;
}

TEST_F(CliTerminalTest, ThePasswordIsReadFromTheTerminalWithoutEcho)
{
    CliProcess process(on_terminal({"boards"}, {{"YEJIAN_PASSWORD", ""}}));
    ASSERT_TRUE(process.wait_for_out(std::string("Password for ") + email + ": ")) << process.out_so_far();
    EXPECT_EQ(process.terminal_local_modes() & ECHO, 0u);
    process.type(std::string(password) + "\n");
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_NE(result.out.find("7001\t风景\r\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(password), std::string::npos) << "the typed password was shown";
    EXPECT_NE(process.terminal_local_modes() & ECHO, 0u) << "echo is back";
}

TEST_F(CliTerminalTest, CtrlCAtThePromptPutsEchoBackAndExits130)
{
    CliProcess process(on_terminal({"boards"}, {{"YEJIAN_PASSWORD", ""}}));
    ASSERT_TRUE(process.wait_for_out("Password for ")) << process.out_so_far();
    ASSERT_EQ(process.terminal_local_modes() & ECHO, 0u);
    process.type("half a pass");
    process.type("\x03"); // the terminal's interrupt key: SIGINT to the program
    const CliResult result = process.wait(std::chrono::seconds(30));
    EXPECT_EQ(result.exit_status, 130);
    EXPECT_NE(process.terminal_local_modes() & ECHO, 0u) << "echo is back";
    EXPECT_TRUE(log_lines().empty()) << "nothing was sent";
}

} // namespace
} // namespace yejian::cli::testing

namespace yejian::cli::testing {
namespace {

// A CR that is not part of a line's end: it would send the cursor back to write over the line.
bool has_lone_return(const std::string& text)
{
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        if (at + 1 == text.size() || (text[at + 1] != '\r' && text[at + 1] != '\n'))
            return true;
    return false;
}

// The stand-in's hostile board titles, end to end: `boards` shows the escape sequences as
// escapes wherever it writes; a CSV report keeps every byte for a pipe (RFC 4180, the CR inside
// a quoted field) and shows the same escapes on a terminal. Either way a title a spreadsheet
// would run gets its apostrophe.
TEST_F(CliTerminalTest, HostileBoardTitlesComeOutHarmlessOnAPipeAndOnATerminal)
{
    write_faults(standin::Json::array({standin::Json{{"fault", "formula_boards"}}, standin::Json{{"fault", "escape_board"}}}));
    const std::string colour = "\x1B[31m红色\x1B]0;窗口标题\x07\r盖住";
    const std::string colour_shown = "\\x1b[31m红色\\x1b]0;窗口标题\\x07\\x0d盖住";
    const std::string formula_cell = "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"点这里\"\")\"";
    ASSERT_EQ(cli({"upload", "--board", "9000000011", "--pause", "0", image("red.jpg")}).exit_status, 0);
    ASSERT_EQ(cli({"upload", "--board", "9000000001", "--pause", "0", image("sum.jpg")}).exit_status, 0);

    struct Output {
        const char* label;
        bool terminal;
        std::string line_end;   // the terminal makes each line feed a return and a line feed
        std::string colour_cell; // the escape board's title as a CSV field
    };
    const Output outputs[] = {
        {"pipe", false, "\n", "\"" + colour + "\""},
        {"terminal", true, "\r\n", colour_shown},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.label);
        const auto run = [&](const std::vector<std::string>& arguments) {
            CliProcess::Options options = this->options(arguments);
            options.terminal = output.terminal;
            CliProcess process(options);
            return process.wait();
        };
        const CliResult boards = run({"boards"});
        EXPECT_EQ(boards.exit_status, 0) << boards.err;
        EXPECT_NE(boards.out.find("9000000011\t" + colour_shown + output.line_end), std::string::npos) << boards.out;
        EXPECT_NE(boards.out.find("9000000004\t@SUM(1,1)" + output.line_end), std::string::npos) << boards.out;
        EXPECT_EQ(boards.out.find('\x1B'), std::string::npos) << boards.out;
        EXPECT_EQ(boards.out.find('\x07'), std::string::npos) << boards.out;
        EXPECT_FALSE(has_lone_return(boards.out)) << boards.out;

        const CliResult formula = run({"report", "--format", "csv"});
        EXPECT_EQ(formula.exit_status, 0) << formula.err;
        EXPECT_NE(formula.out.find(",9000000001," + formula_cell + ",done,"), std::string::npos) << formula.out;

        const CliResult colours = run({"report", "--format", "csv", "--batch", "1"});
        EXPECT_EQ(colours.exit_status, 0) << colours.err;
        EXPECT_NE(colours.out.find(",9000000011," + output.colour_cell + ",done,"), std::string::npos) << colours.out;
        if (output.terminal) {
            EXPECT_EQ(colours.out.find('\x1B'), std::string::npos) << colours.out;
            EXPECT_EQ(colours.out.find('\x07'), std::string::npos) << colours.out;
            EXPECT_FALSE(has_lone_return(colours.out)) << colours.out;
        }
    }
}

// A file name that holds an escape sequence (here one that would clear the screen and set the
// window's title) is shown with its control characters escaped, on the status line and on the
// file's own line; the terminal never receives them.
TEST_F(CliTerminalTest, ControlCharactersOfAPathAreShownEscaped)
{
    const std::string odd = image("a\x1B]0;owned\x07\x1B[2Jb.jpg");
    CliProcess process(on_terminal({"upload", "--board", "风景", "--pause", "0", odd}));
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.out;
    const std::string shown_name = "a\\x1b]0;owned\\x07\\x1b[2Jb.jpg";
    EXPECT_NE(result.out.find("sending " + shown_name), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("√ " + files_.string() + "/" + shown_name + "  http://"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("\x1B]"), std::string::npos);
    EXPECT_EQ(result.out.find("\x07"), std::string::npos);
    EXPECT_EQ(result.out.find("\x1B[2J"), std::string::npos);
}

} // namespace
} // namespace yejian::cli::testing
