// Batches of the real yejian-cli against the real stand-in: what a script reads on stdout (one
// line per file, or JSON) and the exit status with a failing row, paths of any bytes, each file
// once in the order given, the pacing, the password kept out of everything the program shows
// and writes, an interrupt that leaves the row in flight for resume, and retry.

#include "cli_fixture.h"
#include "deep_folder.h"

#include "cli/output_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;
using standin::Json;

constexpr const char* refused_sentence =
    "the service refused the upload: 文件不是支持的图片格式（JPEG、PNG、GIF、WebP、BMP） (HTTP 400)";

std::vector<Json> json_lines(const std::string& out)
{
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line)); // throws on anything that is not valid JSON in UTF-8
    return lines;
}

bool is_utc_time(const Json& value)
{
    static const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    return value.is_string() && std::regex_match(value.get<std::string>(), iso);
}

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
    double fraction = 0;
    const std::string time = logged["time"];
    ::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    fraction = std::stod(time.substr(19, 4));
    return static_cast<double>(::timegm(&parts)) + fraction;
}

class CliUploadTest : public CliFixture {
protected:
    // Starts an upload of first, held and third whose "held" the stand-in holds for ten
    // minutes, and waits until the journal has it being sent; the batch's number.
    std::optional<journal::BatchId> hold_an_upload(std::unique_ptr<CliProcess>& process)
    {
        write_faults(Json::array(
            {{{"fault", "delay"}, {"path", "/upload/"}, {"file_name", "held"}, {"times", 1}, {"ms", 600000}}}));
        process = std::make_unique<CliProcess>(
            options({"upload", "--again", "--board", "风景", "--pause", "0", image("first.jpg"), image("held.jpg"), image("third.jpg")}));
        for (int tries = 0; tries < 600; ++tries) {
            const journal::Journal journal = open_journal();
            if (const auto latest = journal.latest_batch(account)) {
                const auto rows = journal.rows_of(latest->id);
                if (latest->status == journal::BatchStatus::running && rows.size() == 3 &&
                    rows[1].state == journal::RowState::sending)
                    return latest->id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
};

TEST_F(CliUploadTest, NotOnATerminalEachFinishedFileIsOneLineAndAFailedOneExitsOne)
{
    const std::string good = image("西湖 日落.jpg");
    const std::string notes = file("notes.txt", "just words");
    const CliResult result = cli({"upload", "--board", "风景", "--pause", "0", good, notes});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(result.out, "√\t" + good + "\thttp://yejian.example/pins/5000001/\n" + "×\t" + notes +
                              "\tupload-refused\t" + refused_sentence + "\n");
    // The short pause is warned of; nothing else is said.
    EXPECT_EQ(result.err, "yejian-cli: a pause of 0 s is shorter than 20 s: the service may refuse uploads that "
                          "come faster\n");
}

TEST_F(CliUploadTest, JsonGivesAnObjectPerFileAndOneForTheBatch)
{
    const std::string good = image("西湖 日落.jpg");
    const std::string notes = file("notes.txt", "just words");
    const CliResult result = cli({"upload", "--json", "--board", "风景", "--pause", "0", good, notes});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    const std::vector<Json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;

    const Json& done = lines[0];
    EXPECT_EQ(done["type"], "row");
    EXPECT_EQ(done["version"], 1);
    EXPECT_EQ(done["index"], 0);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["position"], 0);
    EXPECT_EQ(done["path"], good);
    EXPECT_EQ(done["board_id"], scenery_board);
    EXPECT_EQ(done["board_title"], "风景");
    EXPECT_EQ(done["mark"], "√");
    EXPECT_EQ(done["reason"], "pinned");
    EXPECT_EQ(done["sentence"], "pinned: http://yejian.example/pins/5000001/");
    EXPECT_EQ(done["file_id"], 1000001);
    EXPECT_EQ(done["pin_id"], "5000001");
    EXPECT_EQ(done["pin_address"], "http://yejian.example/pins/5000001/");
    EXPECT_TRUE(is_utc_time(done["started"])) << done;
    EXPECT_TRUE(is_utc_time(done["finished"])) << done;

    const Json& failed = lines[1];
    EXPECT_EQ(failed["position"], 1);
    EXPECT_EQ(failed["path"], notes);
    EXPECT_EQ(failed["mark"], "×");
    EXPECT_EQ(failed["state"], "failed");
    EXPECT_EQ(failed["reason"], "upload-refused");
    EXPECT_EQ(failed["sentence"], refused_sentence);
    EXPECT_TRUE(failed["file_id"].is_null());
    EXPECT_TRUE(failed["pin_id"].is_null());
    EXPECT_TRUE(failed["pin_address"].is_null());

    const std::optional<journal::BatchRecord> kept = open_journal().latest_batch(account);
    ASSERT_TRUE(kept);
    EXPECT_EQ(done["batch"], kept->id);
    Json batch = lines[2];
    EXPECT_TRUE(is_utc_time(batch["started"])) << batch;
    EXPECT_TRUE(is_utc_time(batch["ended"])) << batch;
    batch.erase("started");
    batch.erase("ended");
    EXPECT_EQ(batch, Json({{"type", "batch"}, {"version", 1}, {"batch", kept->id}, {"account", account},
                           {"status", "finished"}, {"total", 2}, {"done", 1}, {"failed", 1}, {"not_done", 0}}));
}

TEST_F(CliUploadTest, PathsOfAnyBytesComeOutWhole)
{
    // A tab, a line feed, a quote, a backslash and a byte that is no UTF-8 in one file name.
    const std::string odd = image("tab\there\nline \"q\" back\\slash \xff.jpg");
    const CliResult lines = cli({"upload", "--board", "风景", "--pause", "0", odd});
    EXPECT_EQ(lines.exit_status, 0) << lines.err;
    // One line still, with C's escapes for the tab, the line feed, the backslash and the stray
    // byte, which give the exact path back.
    const std::string escaped = files_.string() + "/tab\\there\\nline \"q\" back\\\\slash \\xff.jpg";
    EXPECT_EQ(lines.out, "√\t" + escaped + "\thttp://yejian.example/pins/5000001/\n");
    EXPECT_EQ(unescaped_field(escaped), odd);

    const CliResult json = cli({"upload", "--json", "--again", "--board", "风景", "--pause", "0", odd});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    const std::vector<Json> objects = json_lines(json.out);
    ASSERT_EQ(objects.size(), 2u);
    // Valid JSON: the control characters escaped, the stray byte U+FFFD.
    EXPECT_EQ(objects[0]["path"], files_.string() + "/tab\there\nline \"q\" back\\slash \xEF\xBF\xBD.jpg");
    // And its exact bytes beside it.
    EXPECT_EQ(objects[0]["path_bytes"], hex_bytes(odd));
    const CliResult report = cli({"report", "--format", "json"});
    EXPECT_EQ(json_lines(report.out).at(0)["path_bytes"], hex_bytes(odd)) << report.out;
}

TEST_F(CliUploadTest, AFolderThatCannotBeReadIsNamedAndTheBatchExitsOne)
{
    const std::string first = image("set/a.jpg");
    // Two ways a folder cannot be read: no permission (which does not bind root, so that case
    // is left out there) and a path too long to open (which binds everyone).
    for (const bool by_permission : {true, false}) {
        SCOPED_TRACE(by_permission ? "no permission" : "path too long");
        const std::size_t uploads_before = uploaded_names().size();
        std::string locked = (files_ / "set" / "locked").string();
        if (by_permission) {
            image("set/locked/hidden.jpg");
            ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
            if (::access(locked.c_str(), R_OK) == 0) { // root, or permissions that do not hold here
                ::chmod(locked.c_str(), 0700);
                fs::remove_all(locked);
                continue;
            }
        } else {
            locked = yejian::testing::make_folder_past_path_max((files_ / "set").string());
        }
        const CliResult result = cli({"upload", "--board", "风景", "--pause", "0", "--again", (files_ / "set").string()});
        if (by_permission) {
            ::chmod(locked.c_str(), 0700);
            fs::remove_all(locked);
        } else {
            yejian::testing::remove_deep_folders((files_ / "set").string());
        }
        // What could be gathered went; the folder is named with the error; the status is not 0.
        EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_TRUE(result.out.starts_with("√\t" + first + "\thttp://yejian.example/pins/")) << result.out;
        const std::string error = by_permission ? "Permission denied" : "File name too long";
        EXPECT_NE(result.err.find("cannot read the folder " + locked + " (" + error + ")"), std::string::npos)
            << result.err;
        const std::vector<std::string> names = uploaded_names();
        EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(uploads_before), names.end()),
                  std::vector<std::string>{"a"});
    }
}

TEST_F(CliUploadTest, EachFileGoesOnceInTheOrderGivenWithFoldersSorted)
{
    const std::string first = image("first.jpg");
    image("set/b.jpg");
    image("set/a.jpg");
    image("set/sub/c.jpg");
    const std::string set = (files_ / "set").string();
    // Named again: itself, through a folder, by a path with "." and "..", and as a hard link.
    fs::create_hard_link(files_ / "first.jpg", files_ / "first-link.jpg");
    const CliResult result =
        cli({"upload", "--board", "风景", "--pause", "0", first, set, set + "/a.jpg", set + "/./sub/../b.jpg",
             (files_ / "first-link.jpg").string(), first});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"first", "a", "b", "c"}));

    const journal::Journal journal = open_journal();
    const std::vector<journal::RowRecord> rows = journal.rows_of(journal.latest_batch(account)->id);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> paths = {first, set + "/a.jpg", set + "/b.jpg", set + "/sub/c.jpg"};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].position, static_cast<std::int64_t>(k));
        EXPECT_EQ(rows[k].path, paths[k]);
        EXPECT_EQ(rows[k].board_id, scenery_board);
        EXPECT_EQ(rows[k].state, journal::RowState::done);
    }
}

TEST_F(CliUploadTest, RelativePathsAreKeptAbsoluteSoABatchCanBeTakenUpFromAnywhere)
{
    image("here/picture.jpg");
    CliProcess::Options options = this->options({"upload", "--board", "风景", "--pause", "0", "picture.jpg"});
    // The child starts in the folder the test is in when it is made.
    const fs::path before = fs::current_path();
    fs::current_path(files_ / "here");
    CliProcess process(options);
    fs::current_path(before);
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "√\t" + (files_ / "here" / "picture.jpg").string() + "\thttp://yejian.example/pins/5000001/\n");
}

TEST_F(CliUploadTest, ThePauseComesBetweenFilesAndNotAfterTheLast)
{
    const CliResult paced = cli({"upload", "--board", "风景", "--pause", "2", image("one.jpg"), image("two.jpg")});
    EXPECT_EQ(paced.exit_status, 0) << paced.err;
    std::vector<Json> steps;
    for (const Json& line : log_lines())
        if (line["target"] != "/auth/" && line["method"] == "POST")
            steps.push_back(line);
    ASSERT_EQ(steps.size(), 6u);
    // The second file's upload comes the pause after the first file's last step.
    EXPECT_GE(seconds_of(steps[3]) - seconds_of(steps[2]), 1.95);

    // A pause of an hour after the only file would hold the program for an hour.
    CliProcess single(options({"upload", "--board", "风景", "--pause", "3600", image("three.jpg")}));
    const CliResult result = single.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(CliUploadTest, AServiceOutOfReachIsWaitedForAndToldOnStderr)
{
    const std::string one = image("one.jpg");
    const std::string two = image("two.jpg");
    // Gone once the first file is done; back once the batch has said it waits.
    unreachable_after_row_of("one");
    CliProcess process(options({"upload", "--board", "风景", "--pause", "0", one, two},
                               {{"YEJIAN_TEST_TIMINGS", "waits=0.2"}}));
    ASSERT_TRUE(process.wait_for_err(two + ": waiting for the network since ")) << process.err_so_far();
    EXPECT_NE(process.err_so_far().find("next try of the upload at "), std::string::npos) << process.err_so_far();
    reachable_again();
    const CliResult result = process.wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Still exactly one line per file on stdout.
    EXPECT_EQ(result.out, "√\t" + one + "\thttp://yejian.example/pins/5000001/\n√\t" + two +
                              "\thttp://yejian.example/pins/5000002/\n");
}

// Ctrl-C while a file waits for the network: the program ends at once and in order (exit
// 130, the file named as the one being sent), nothing of it went out, and resume sends it.
TEST_F(CliUploadTest, CtrlCWhileAFileWaitsForTheNetworkEndsInOrder)
{
    const std::string one = image("one.jpg");
    const std::string two = image("two.jpg");
    unreachable_after_row_of("one");
    CliProcess process(options({"upload", "--board", "风景", "--pause", "0", one, two}));
    // The real waits: the first is 5 s, so the signal comes while the program waits.
    ASSERT_TRUE(process.wait_for_err(two + ": waiting for the network since ")) << process.err_so_far();
    process.send_signal(SIGINT);
    const CliResult stopped = process.wait(std::chrono::seconds(30));
    EXPECT_EQ(stopped.exit_status, 130) << stopped.err;
    EXPECT_EQ(stopped.out, "√\t" + one + "\thttp://yejian.example/pins/5000001/\n×\t" + two +
                               "\tstopped\tupload: the program ended; stopped\n");
    EXPECT_NE(stopped.err.find("the batch was stopped; " + two + " was being sent"), std::string::npos) << stopped.err;
    EXPECT_EQ(uploaded_names(), std::vector<std::string>{"one"});

    // Its row is left to be sent whole, not as one that may have reached the service.
    const journal::Journal journal = open_journal();
    const std::vector<journal::RowRecord> left = journal.unfinished_rows(account);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, two);
    EXPECT_EQ(journal::recovery_of(left[0]), journal::Recovery::whole);

    reachable_again();
    const CliResult resumed = cli({"resume", "--pause", "0"});
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(CliUploadTest, ThePasswordIsInNoCommandLineEnvironmentOutputOrFile)
{
    // Wherever it comes from: YEJIAN_PASSWORD, a password file, a password command. The file
    // the password is kept in (the user's own) is the one place it may be.
    const std::string store = file("secret/password", std::string(password) + "\n");
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write);
    struct Source {
        const char* label;
        std::vector<std::string> arguments;
        Environment changes;
    };
    const std::vector<Source> sources = {
        {"YEJIAN_PASSWORD", {}, {}},
        {"--password-file", {"--password-file", store}, {{"YEJIAN_PASSWORD", ""}}},
        {"YEJIAN_PASSWORD_FILE", {}, {{"YEJIAN_PASSWORD", ""}, {"YEJIAN_PASSWORD_FILE", store}}},
        {"--password-command", {"--password-command", "cat '" + store + "'"}, {{"YEJIAN_PASSWORD", ""}}},
    };
    std::size_t signed_in = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.label);
        // The pause after the first file keeps the program running while its /proc is read.
        std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", "1"};
        arguments.insert(arguments.end(), source.arguments.begin(), source.arguments.end());
        arguments.push_back(image(std::string("a-") + source.label + ".jpg"));
        arguments.push_back(image(std::string("b-") + source.label + ".jpg"));
        CliProcess process(options(arguments, source.changes));
        ASSERT_TRUE(process.wait_for_out("pins/")) << process.err_so_far();
        const std::string proc = "/proc/" + std::to_string(process.pid());
        const std::string command_line = standin::testing::read_file(proc + "/cmdline");
        const std::string environment = standin::testing::read_file(proc + "/environ");
        const CliResult result = process.wait();
        EXPECT_EQ(result.exit_status, 0) << result.err;
        ASSERT_NE(command_line.find("upload"), std::string::npos) << "read while it ran";
        ASSERT_NE(environment.find("YEJIAN_EMAIL="), std::string::npos) << "read while it ran";

        // The password did go out, and the service took it.
        std::size_t sign_ins_taken = 0;
        for (const Json& line : log_lines())
            sign_ins_taken += line["target"] == "/auth/" && line["status"] == 200 && line["form"][0][1] == email;
        EXPECT_EQ(sign_ins_taken, ++signed_in);

        // As given, and URL-encoded in either case of hex digits and either way of writing a blank.
        const std::vector<std::string> forms = {password, "cli%20pass%26w%2Brd%20%E5%AF%86%E7%A0%81",
                                                "cli+pass%26w%2Brd+%E5%AF%86%E7%A0%81",
                                                "cli%20pass%26w%2brd%20%e5%af%86%e7%a0%81"};
        std::vector<std::pair<std::string, std::string>> searched = {{"cmdline", command_line},
                                                                     {"environ", environment},
                                                                     {"stdout", result.out},
                                                                     {"stderr", result.err}};
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != fs::path(store)) {
                searched.emplace_back(entry.path().string(), standin::testing::read_file(entry.path()));
                files += entry.path().string().find("journal.sqlite3") != std::string::npos;
            }
        }
        ASSERT_GE(files, 1u) << "the journal is among the files searched";
        for (const auto& [where, bytes] : searched)
            for (const std::string& form : forms)
                EXPECT_EQ(bytes.find(form), std::string::npos) << where << " holds " << form;
    }
}

TEST_F(CliUploadTest, AnInterruptStopsTheHeldUploadAndResumeTakesUpTheRest)
{
    // SIGHUP: the terminal it ran on was closed.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        std::unique_ptr<CliProcess> process;
        const std::optional<journal::BatchId> batch = hold_an_upload(process);
        ASSERT_TRUE(batch) << "the held row never went out";
        const std::string first = (files_ / "first.jpg").string();
        const std::string held = (files_ / "held.jpg").string();
        const std::string third = (files_ / "third.jpg").string();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        process->send_signal(signal_number);
        // Promptly: the request in flight ends within about a second, not when the stand-in
        // answers in ten minutes (a program still running after 30 s is killed and fails here).
        const CliResult stopped = process->wait(std::chrono::seconds(30));
        EXPECT_EQ(stopped.exit_status, 128 + signal_number) << stopped.err;
        EXPECT_NE(stopped.out.find("√\t" + first), std::string::npos) << stopped.out;
        EXPECT_NE(stopped.err.find(held + " was being sent"), std::string::npos) << stopped.err;

        {
            const journal::Journal journal = open_journal();
            const auto rows = journal.rows_of(*batch);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].state, journal::RowState::done);
            EXPECT_EQ(rows[1].state, journal::RowState::sending);
            EXPECT_EQ(rows[2].state, journal::RowState::waiting);
            EXPECT_FALSE(journal.batch(*batch)->ended);
            EXPECT_EQ(journal.batch(*batch)->status, journal::BatchStatus::cut_off);
        }

        const CliResult resumed = cli({"resume", "--pause", "0"});
        EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
        const std::vector<std::string> names = uploaded_names();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"held", "third"}));
        EXPECT_NE(resumed.out.find("√\t" + held + "\t"), std::string::npos) << resumed.out;
        EXPECT_NE(resumed.out.find("√\t" + third + "\t"), std::string::npos) << resumed.out;
        // Settled: nothing is offered again.
        EXPECT_TRUE(open_journal().unfinished_rows(account).empty());
        const CliResult again = cli({"resume"});
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(again.out, "");
        EXPECT_NE(again.err.find("nothing to resume"), std::string::npos) << again.err;
    }
}

// yejian-cli with a stdout whose reader is already gone (`yejian-cli report | head` once head
// has had its lines): its exit status and stderr.
CliResult run_with_closed_stdout(const std::vector<std::string>& arguments, const Environment& environment,
                                 const fs::path& err_file)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    ::close(ends[0]);
    std::vector<std::string> texts{cli_program()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (const auto& [name, value] : environment)
        settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // As a shell starts it: SIGPIPE at its default, so only the program's own care keeps it alive.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    CliResult result;
    if (spawned != 0)
        return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.err = standin::testing::read_file(err_file);
    return result;
}

TEST_F(CliUploadTest, AClosedStdoutStopsTheBatchInOrderAndResumeSendsTheRest)
{
    const std::vector<std::string> images = {image("one.jpg"), image("two.jpg"), image("three.jpg")};
    std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", "0"};
    arguments.insert(arguments.end(), images.begin(), images.end());
    const CliResult cut = run_with_closed_stdout(arguments, environment(), dir_ / "upload.err");
    // Not killed by SIGPIPE: it noticed, stopped in order and says so.
    EXPECT_EQ(cut.signal, 0);
    EXPECT_EQ(cut.exit_status, 141) << cut.err;
    EXPECT_NE(cut.err.find("stdout was closed"), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("yejian-cli resume"), std::string::npos) << cut.err;

    // The first file's line could not be written, but its pin is in the journal; the rest are
    // left for resume and sent once.
    const std::optional<journal::BatchRecord> batch = open_journal().latest_batch(account);
    ASSERT_TRUE(batch);
    const auto rows = open_journal().rows_of(batch->id);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].state, journal::RowState::done);
    EXPECT_NE(rows[2].state, journal::RowState::done);
    const CliResult resumed = cli({"resume", "--pause", "0"});
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    std::vector<std::string> names = uploaded_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "three", "two"}));

    // A report read by a program that stopped reading: the same orderly end.
    const CliResult report = run_with_closed_stdout({"report"}, environment(), dir_ / "report.err");
    EXPECT_EQ(report.signal, 0);
    EXPECT_EQ(report.exit_status, 141) << report.err;
}

TEST_F(CliUploadTest, TwoSignalsEndItAndLeaveTheRowsForResume)
{
    std::unique_ptr<CliProcess> process;
    ASSERT_TRUE(hold_an_upload(process)) << "the held row never went out";
    // Two signals of different kinds, so the second is not merged into the first.
    process->send_signal(SIGINT);
    process->send_signal(SIGTERM);
    const CliResult result = process->wait(std::chrono::seconds(30));
    EXPECT_EQ(result.exit_status, 130);
    // Whether the orderly stop had time to say how the batch ended depends on which thread
    // runs first (under ThreadSanitizer it often does); either way the program is gone, and
    // the rows not done are left for resume.
    EXPECT_EQ(open_journal().unfinished_rows(account).size(), 2u);
}

TEST_F(CliUploadTest, AJournalThatCannotBeOpenedIsToldOnceAndTheBatchGoesOn)
{
    // A file stands where the journal's folder should be.
    file("../home/.local/state/yejian-uploader", "in the way");
    const CliResult result =
        cli({"upload", "--json", "--board", "风景", "--pause", "0", image("one.jpg"), image("two.jpg")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<Json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["mark"], "√");
    EXPECT_EQ(lines[1]["mark"], "√");
    EXPECT_TRUE(lines[2]["batch"].is_null()) << lines[2];
    EXPECT_EQ(count_of(result.err, "yejian-cli: upload journal: "), 1u) << result.err;
}

TEST_F(CliUploadTest, RetryUploadsTheFailedFilesOfTheLatestBatchOrOfBatchN)
{
    const std::string good = image("good.jpg");
    const std::string notes = file("notes.txt", "just words");
    ASSERT_EQ(cli({"upload", "--board", "风景", "--pause", "0", good, notes}).exit_status, 1);
    const journal::BatchId first_batch = open_journal().latest_batch(account)->id;

    // Another account may not retry this account's batch.
    const CliResult foreign = cli({"retry", "--batch", std::to_string(first_batch)},
                                  {{"YEJIAN_EMAIL", "demo@yejian.example"}, {"YEJIAN_PASSWORD", "demo-pass"}});
    EXPECT_EQ(foreign.exit_status, 2);
    EXPECT_NE(foreign.err.find("is not this account's"), std::string::npos) << foreign.err;

    // The service now takes any file: the failed one goes again, alone.
    start_service(/*any_file=*/true);
    const CliResult retried = cli({"retry", "--pause", "0"});
    EXPECT_EQ(retried.exit_status, 0) << retried.err;
    EXPECT_EQ(retried.out, "√\t" + notes + "\thttp://yejian.example/pins/5000002/\n");
    EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"good", "notes", "notes"}));

    // The retry batch is now the latest, with nothing failed; the first, named, has nothing
    // left that the retry did not take.
    const CliResult nothing = cli({"retry"});
    EXPECT_EQ(nothing.exit_status, 0);
    EXPECT_NE(nothing.err.find("has no failed files"), std::string::npos) << nothing.err;
    const CliResult named = cli({"retry", "--batch", std::to_string(first_batch), "--pause", "0", "--json"});
    EXPECT_EQ(named.exit_status, 0) << named.err;
    EXPECT_TRUE(named.out.empty()) << named.out;
    EXPECT_NE(named.err.find("has no failed files left to retry"), std::string::npos) << named.err;
    EXPECT_EQ(uploaded_names().size(), 3u);
}

} // namespace
} // namespace yejian::cli::testing
