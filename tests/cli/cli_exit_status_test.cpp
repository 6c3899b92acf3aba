// yejian-cli's exit statuses, one meaning each, so a script can tell "fix the command" (2) and
// "wrong password" (3) from "try later" (4) and from a failed file (1) or an unusable journal
// (5). A status from a signal (128 + n) is shown with the interrupt tests in cli_upload_test.

#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;
using standin::Json;
using CliExitStatusTest = CliFixture;

TEST_F(CliExitStatusTest, EachStatusMeansOneThing)
{
    const std::string good = image("good.jpg");
    const std::string notes = file("notes.txt", "words, no image");
    const std::string nowhere = "yejian.example:443:127.0.0.1:1,yejian.example:80:127.0.0.1:1"; // nothing listens
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        Environment changes;
        Json faults; // of the stand-in, for this case alone
        int status;
        const char* told; // a part of stderr
        std::function<void()> before = [] {};
    };
    const std::vector<Case> cases = {
        {"every file done", {"upload", "--board", "风景", "--pause", "0", good}, {}, Json::array(), 0, ""},
        {"nothing to do", {"resume"}, {}, Json::array(), 0, "nothing to resume"},
        {"a file failed", {"upload", "--board", "风景", "--pause", "0", good, notes}, {}, Json::array(), 1, ""},
        {"usage error", {"upload", "--bogus"}, {}, Json::array(), 2, "unknown option --bogus"},
        {"unknown board", {"upload", "--board", "没有", good}, {}, Json::array(), 2, "no board"},
        {"wrong password", {"boards"}, {{"YEJIAN_PASSWORD", "wrong"}}, Json::array(), 3,
         "the service refused the sign-in"},
        {"service out of reach", {"boards"}, {{"YEJIAN_CONNECT_TO", nowhere}}, Json::array(), 4,
         "could not reach the service"},
        {"server error at sign-in", {"boards"}, {}, Json::array({{{"fault", "error_500"}, {"path", "/auth/"}}}), 4,
         "answered the sign-in wrongly"},
        {"no sign-in answer", {"boards"}, {}, Json::array({{{"fault", "not_json"}, {"path", "/auth/"}}}), 4,
         "answered the sign-in wrongly"},
        // Last: a file stands where the journal's folder was.
        {"journal unusable for a report", {"report"}, {}, Json::array(), 5, "upload journal",
         [this] {
             const fs::path folder = home_ / ".local" / "state" / "yejian-uploader";
             fs::remove_all(folder);
             standin::testing::write_file(folder, "in the way");
         }},
    };
    for (const Case& exit : cases) {
        SCOPED_TRACE(exit.label);
        exit.before();
        write_faults(exit.faults);
        const CliResult result = cli(exit.arguments, exit.changes);
        EXPECT_EQ(result.exit_status, exit.status) << result.err;
        EXPECT_NE(result.err.find(exit.told), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace yejian::cli::testing
