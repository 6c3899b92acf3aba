// A days-long batch of the real yejian-cli meets what a real service does to it: its session
// lapses (it signs in again with the password it kept, once per lapse, and every file still
// becomes one pin; a password the service no longer takes ends the batch with status 3, the
// rest left for resume), and the service turns uploads away for their rate or as unavailable
// for a while (waited for as it asks, told on stderr, the pause between files never shorter,
// every file one pin).

#include "cli_fixture.h"

#include "standin/digest.h"
#include "standin/fault_switches.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;
using standin::Json;

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

double seconds_of(const Json& logged)
{
    std::tm parts{};
    const std::string time = logged["time"];
    ::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    return static_cast<double>(::timegm(&parts)) + std::stod(time.substr(19, 4));
}

class CliServiceLimitsTest : public CliFixture {
protected:
    // The stand-in anew on the same data, behind the same gates, with these limits.
    void restart_with(const std::function<void(standin::StandinOptions&)>& limits)
    {
        standin::StandinOptions options;
        limits(options);
        restart_service(options);
    }

    std::vector<std::string> images(const std::string& prefix, int count) const
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(image(prefix + std::to_string(i) + ".jpg"));
        return paths;
    }

    CliResult upload(const std::vector<std::string>& paths, const std::string& pause)
    {
        std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", pause};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        return cli(arguments, {{"YEJIAN_SIGN_IN_INTERVAL", "0"}});
    }

    std::map<std::string, int> pins_per_file() const
    {
        std::map<std::string, int> counts;
        const Json listing = pins_listing();
        for (const auto& [name, count] : listing["pins_per_file_name"].items())
            counts[name] = count.get<int>();
        return counts;
    }

    static std::map<std::string, int> one_pin_each(const std::string& prefix, int count)
    {
        std::map<std::string, int> expected;
        for (int i = 0; i < count; ++i)
            expected[prefix + std::to_string(i)] = 1;
        return expected;
    }
};

TEST_F(CliServiceLimitsTest, LapsedSessionsAreSignedInAgainOncePerLapseAndEachFileIsOnePin)
{
    restart_with([](standin::StandinOptions& options) { options.session_lifetime_seconds = 3; });
    const CliResult result = upload(images("lapse", 10), "1");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_of(result.out, "√\t"), 10u) << result.out;
    EXPECT_EQ(pins_per_file(), one_pin_each("lapse", 10));

    // Every lapse met once, and answered by one new sign-in that the service took.
    std::size_t lapses = 0;
    std::size_t sign_ins_taken = 0;
    for (const Json& line : log_lines()) {
        lapses += line["status"] == 401;
        sign_ins_taken += line["target"] == "/auth/" && line["status"] == 200;
    }
    EXPECT_GE(lapses, 1u) << "ten files a second apart outlive a three-second session";
    EXPECT_EQ(sign_ins_taken, lapses + 1);
    EXPECT_EQ(count_of(result.err, "in again"), lapses) << result.err;

    // The kept password is in nothing the program showed or wrote.
    const std::string encoded = "cli%20pass%26w%2Brd%20%E5%AF%86%E7%A0%81";
    std::vector<std::pair<std::string, std::string>> searched = {{"stdout", result.out}, {"stderr", result.err}};
    for (const auto& entry : fs::recursive_directory_iterator(home_))
        if (entry.is_regular_file() && !entry.is_symlink())
            searched.emplace_back(entry.path().string(), standin::testing::read_file(entry.path()));
    for (const auto& [where, bytes] : searched) {
        EXPECT_EQ(bytes.find(password), std::string::npos) << where;
        EXPECT_EQ(bytes.find(encoded), std::string::npos) << where;
    }
}

TEST_F(CliServiceLimitsTest, APasswordNoLongerTakenEndsTheBatchWithStatusThreeAndResumeTakesUpTheRest)
{
    const std::vector<std::string> paths = images("changed", 3);
    std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", "3"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    CliProcess process(options(arguments, {{"YEJIAN_SIGN_IN_INTERVAL", "0"}}));
    ASSERT_TRUE(process.wait_for_out("√\t" + paths[0])) << process.err_so_far();
    // During the pause the account's password changes on the service, and the session the
    // program holds lapses a second after the service comes back.
    Json accounts = Json::parse(standin::testing::read_file(dir_ / "accounts.json"));
    accounts["accounts"][0]["password_sha256"] = standin::sha256_hex("a new password");
    standin::testing::write_file(dir_ / "accounts.json", standin::json_text(accounts));
    restart_with([](standin::StandinOptions& options) { options.session_lifetime_seconds = 1; });

    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 3) << result.err;
    EXPECT_NE(result.err.find("refused the new sign-in"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("`yejian-cli resume` takes up the 2 files not done"), std::string::npos) << result.err;
    EXPECT_EQ(count_of(result.out, "√\t"), 1u) << result.out;
    EXPECT_EQ(open_journal().unfinished_rows(account).size(), 2u);
    EXPECT_EQ(pins_per_file(), one_pin_each("changed", 1));
}

TEST_F(CliServiceLimitsTest, UploadsTurnedAwayAsBusyAreWaitedForToldAndNeverShortenThePause)
{
    struct Case {
        const char* prefix;
        std::function<void(standin::StandinOptions&)> service;
        const char* told;
    } cases[] = {
        {"rate",
         [](standin::StandinOptions& options) {
             options.max_uploads_per_minute = 2;
             options.rate_window_seconds = 3;
         },
         "HTTP 429"},
        // Unavailable for a while: the first three uploads, whichever files they carry.
        {"unavailable",
         [](standin::StandinOptions& options) {
             options.fault_rules.push_back(standin::parse_fault_rule(
                 Json{{"fault", "error_503"}, {"path", "/upload/"}, {"times", 3}, {"retry_after", 1}}));
         },
         "HTTP 503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        restart_with(c.service);
        const std::size_t logged_before = log_lines().size();
        const CliResult result = upload(images(c.prefix, 6), "1");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(count_of(result.out, "√\t"), 6u) << result.out;
        const std::map<std::string, int> pins = pins_per_file();
        for (const auto& [name, count] : one_pin_each(c.prefix, 6))
            EXPECT_EQ(pins.contains(name) ? pins.at(name) : 0, count) << name;
        EXPECT_GE(count_of(result.err, "the service is busy; waiting since "), 1u) << result.err;
        EXPECT_NE(result.err.find(c.told), std::string::npos) << result.err;

        // Each file's first upload comes at least the pause after the last step of the one before.
        static const std::regex edit(R"(/pins/\d+/)");
        std::optional<Json> last_edit;
        std::size_t gaps = 0;
        const std::vector<Json> logged = log_lines();
        for (std::size_t at = logged_before; at < logged.size(); ++at) {
            const Json& line = logged[at];
            if (line["method"] != "POST" || line["target"] == "/auth/")
                continue;
            const std::string target = line["target"];
            if (std::regex_match(target, edit)) {
                last_edit = line;
            } else if (target == "/upload/" && last_edit) {
                EXPECT_GE(seconds_of(line) - seconds_of(*last_edit), 0.95) << line.dump();
                last_edit.reset();
                ++gaps;
            }
        }
        EXPECT_EQ(gaps, 5u);
    }
}

} // namespace
} // namespace yejian::cli::testing
