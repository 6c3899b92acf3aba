// Where yejian-cli takes the password from for jobs with nobody to type it: a file of the
// user's own that no other user may read or change (refused otherwise, saying why and how to
// put it right), or the first line a command prints (a command that fails or prints nothing
// is an error that says so). Nothing reaches the service when no password could be had.

#include "cli/password.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;

// The process's locked memory in kB, as /proc/self/status counts it.
long locked_kilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmLck:"))
            return std::stol(line.substr(6));
    return -1;
}

// The sanitizers' runtimes take mlock for a no-op that succeeds: memory is then locked in name only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool mlock_really_locks = false;
#else
constexpr bool mlock_really_locks = true;
#endif

// The holder a batch keeps the password in for days: out of swap while it lives, and its bytes
// zeroed where they stood when it is wiped.
TEST(SecretText, IsKeptOutOfSwapAndWipedWhereItStands)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    const long before = locked_kilobytes();
    SecretText secret;
    if (::geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 64 * 1024) {
        EXPECT_TRUE(secret.locked());
        if (mlock_really_locks)
            EXPECT_GT(locked_kilobytes(), before);
    }
    for (const char c : std::string("hunter2"))
        ASSERT_TRUE(secret.append(c));
    const char* const stood = secret.text().data();
    secret.wipe();
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.text().data(), stood);
    EXPECT_EQ(std::string(stood, 7), std::string(7, '\0'));
}

constexpr const char* account_boards = "7001\t风景\n7002\t同名\n7003\t同名\n7004\t7001\n7005\t旅行\n";

class CliPasswordTest : public CliFixture {
protected:
    // A file of `bytes` with the permission bits `mode`; its path.
    std::string secret_file(const std::string& name, const std::string& bytes, mode_t mode = 0600) const
    {
        const std::string path = file(name, bytes);
        fs::permissions(path, static_cast<fs::perms>(mode));
        return path;
    }
    // No YEJIAN_PASSWORD, so the password must come from where the case says.
    static Environment without_password(Environment changes = {})
    {
        changes["YEJIAN_PASSWORD"] = "";
        return changes;
    }
};

TEST_F(CliPasswordTest, AFileOfYourOwnGivesItsFirstLine)
{
    const std::string right = secret_file("password", std::string(password) + "\n");
    const std::string windows = secret_file("password-crlf", std::string(password) + "\r\nsecond line\n", 0400);
    const std::string unended = secret_file("password-unended", password);
    const std::string wrong = secret_file("wrong", "not the password\n");
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Environment changes;
    };
    const std::vector<Case> cases = {
        {"--password-file", {"boards", "--password-file", right}, without_password()},
        {"CR LF, a second line", {"boards", "--password-file=" + windows}, without_password()},
        {"no line end", {"boards", "--password-file", unended}, without_password()},
        {"YEJIAN_PASSWORD_FILE", {"boards"}, without_password({{"YEJIAN_PASSWORD_FILE", right}})},
        {"the option before YEJIAN_PASSWORD", {"boards", "--password-file", right}, {{"YEJIAN_PASSWORD", "wrong"}}},
        {"YEJIAN_PASSWORD before YEJIAN_PASSWORD_FILE", {"boards"}, {{"YEJIAN_PASSWORD_FILE", wrong}}},
        {"the option before YEJIAN_PASSWORD_FILE", {"boards", "--password-file", right},
         without_password({{"YEJIAN_PASSWORD_FILE", wrong}})},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.label);
        const CliResult result = cli(given.arguments, given.changes);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, account_boards);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliPasswordTest, AFileOthersMayReachOrThatIsNotAFileIsRefusedAndSaysWhy)
{
    const std::string content = std::string(password) + "\n";
    const std::string folder = (files_ / "a-folder").string();
    fs::create_directories(folder);
    const std::string fifo = (files_ / "a-pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        std::string path;
        std::string told;
    };
    std::vector<Case> cases = {
        {"readable by all", secret_file("p644", content, 0644), "other users may read or change it (mode 0644)"},
        {"readable by the group", secret_file("p640", content, 0640), "(mode 0640); make it yours alone: chmod 600"},
        {"writable by the group", secret_file("p620", content, 0620), "(mode 0620)"},
        {"a folder", folder, "is not a regular file"},
        {"a named pipe", fifo, "is not a regular file"},
        {"no such file", (files_ / "missing").string(), "cannot open the password file"},
        {"an empty first line", secret_file("blank", "\n" + content), "holds no password: its first line is empty"},
        {"an empty file", secret_file("empty", ""), "holds no password"},
    };
    if (::geteuid() == 0) {
        // Only root can give a file away; the check is the same for every user.
        const std::string foreign = secret_file("foreign", content);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({"another user's", foreign, "belongs to another user (user id 65534)"});
    }
    for (const Case& refused : cases) {
        for (const bool from_environment : {false, true}) {
            SCOPED_TRACE(std::string(refused.label) + (from_environment ? ", YEJIAN_PASSWORD_FILE" : ", option"));
            const CliResult result =
                from_environment ? cli({"boards"}, without_password({{"YEJIAN_PASSWORD_FILE", refused.path}}))
                                 : cli({"boards", "--password-file", refused.path}, without_password());
            EXPECT_EQ(result.exit_status, 2) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(refused.path), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(refused.told), std::string::npos) << result.err;
        }
    }
    EXPECT_EQ(sign_ins(), 0u) << "nothing may reach the service without a password";
}

TEST_F(CliPasswordTest, ACommandsFirstLineIsThePasswordAndACommandThatFailsSaysSo)
{
    const std::string store = secret_file("store", std::string(password) + "\nanother line\n");
    const CliResult taken = cli({"boards", "--password-command", "cat '" + store + "'"}, without_password());
    EXPECT_EQ(taken.exit_status, 0) << taken.err;
    EXPECT_EQ(taken.out, account_boards);
    // The option wins over YEJIAN_PASSWORD.
    const CliResult first = cli({"boards", "--password-command", "cat '" + store + "'"}, {{"YEJIAN_PASSWORD", "wrong"}});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    const std::size_t sign_ins_before = sign_ins();

    struct Case {
        const char* label;
        std::string command;
        std::vector<std::string> told; // parts of stderr
    };
    const std::vector<Case> cases = {
        {"a failing command", "cat '" + store + "'; exit 3", {"the password command failed (exit status 3)"}},
        {"no such command", "no-such-password-tool", {"not found", "the password command failed (exit status 127)"}},
        {"printing nothing", "true", {"the password command printed no password"}},
        {"an empty first line", "echo; cat '" + store + "'", {"the password command printed no password"}},
        {"ended by a signal", "kill -TERM $$", {"the password command was ended by signal 15"}},
    };
    for (const Case& failed : cases) {
        SCOPED_TRACE(failed.label);
        const CliResult result = cli({"boards", "--password-command", failed.command}, without_password());
        EXPECT_EQ(result.exit_status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        for (const std::string& part : failed.told)
            EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        // The password the failing command printed is not repeated.
        EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    }
    EXPECT_EQ(sign_ins(), sign_ins_before) << "nothing may reach the service without a password";
}

} // namespace
} // namespace yejian::cli::testing
