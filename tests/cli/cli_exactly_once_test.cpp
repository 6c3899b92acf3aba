// Every file becomes one pin, however a batch of the real yejian-cli is cut off and however it
// is taken up again: the program killed at each step of a row and resumed, failed rows retried
// (twice), a file already pinned on the board named again, and a journal that can no longer be
// written mid-batch. The stand-in's own list of pins is the judge.

#include "cli_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

namespace yejian::cli::testing {
namespace {

namespace fs = std::filesystem;
using standin::Json;

class CliExactlyOnceTest : public CliFixture {
protected:
    // Pins the stand-in holds of an upload named `name` (the file name without its extension).
    int pins_of(const std::string& name) const
    {
        const Json listing = pins_listing();
        const Json& counts = listing["pins_per_file_name"];
        return counts.contains(name) ? counts[name].get<int>() : 0;
    }

    // Waits until row `index` of the latest batch is in `state`.
    bool wait_for_state(std::int64_t index, journal::RowState state) const
    {
        for (int tries = 0; tries < 1200; ++tries) {
            const journal::Journal journal = open_journal();
            if (const auto latest = journal.latest_batch(account)) {
                const auto rows = journal.rows_of(latest->id);
                if (static_cast<std::size_t>(index) < rows.size() && rows[static_cast<std::size_t>(index)].state == state)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// The program is killed (as a crash or a power cut would) while a row is at each of its steps,
// and resumed: the row goes on from where it certainly was, a row whose pin creation went out
// unanswered is left for the user, and no file is ever pinned twice.
TEST_F(CliExactlyOnceTest, AKillAtEachStepAndAResumeMakeOnePinPerFile)
{
    struct Cut {
        const char* step;
        Json rule; // holds the row at that step for ten minutes
        journal::RowState state;
        bool unsure;
    };
    const auto hold = [](const char* kind, const char* path, const char* name) {
        Json rule{{"fault", kind}, {"path", path}, {"times", 1}, {"ms", 600000}};
        if (name)
            rule["file_name"] = name;
        return rule;
    };
    const Cut cuts[] = {
        {"its upload on the wire", hold("delay", "/upload/", "cut0"), journal::RowState::sending, false},
        {"its pin made, the answer not yet back", hold("delay_after", "/pins/", "cut1"), journal::RowState::pinning, true},
        {"its pin made, the source link on the wire", hold("delay", "/pins/5*", nullptr), journal::RowState::linking, false},
    };
    int round = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.step);
        const std::string name = "cut" + std::to_string(round);
        const std::string next = "next" + std::to_string(round++);
        const std::string cut_path = image(name + ".jpg");
        write_faults(Json::array({cut.rule}));
        CliProcess process(options({"upload", "--board", "风景", "--pause", "0", cut_path, image(next + ".jpg")}));
        ASSERT_TRUE(wait_for_state(0, cut.state)) << "the row never reached the step";
        process.send_signal(SIGKILL);
        process.wait(std::chrono::seconds(30));
        write_faults(Json::array());

        const CliResult resumed = cli({"resume", "--pause", "0"});
        EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
        if (cut.unsure) {
            EXPECT_NE(resumed.out.find("?\t" + cut_path + "\tpin-unsure\t"), std::string::npos) << resumed.out;
            EXPECT_EQ(pins_of(name), 1) << "the pin the service made while the program died";
        } else {
            EXPECT_NE(resumed.out.find("√\t" + cut_path + "\t"), std::string::npos) << resumed.out;
            EXPECT_EQ(pins_of(name), 1);
        }
        EXPECT_EQ(pins_of(next), 1);

        // Nothing is sent twice by a second resume.
        const CliResult again = cli({"resume", "--pause", "0"});
        EXPECT_EQ(again.exit_status, 0) << again.err;
        EXPECT_EQ(pins_of(name), 1);
        EXPECT_EQ(pins_of(next), 1);
    }
}

// Failed rows are retried from the step they failed at, a row whose pin may exist only on the
// user's word, and a retry of the same batch again takes nothing already taken.
TEST_F(CliExactlyOnceTest, RetryTakesEachFailedRowOnceAndFromItsStep)
{
    write_faults(Json::array({Json{{"fault", "drop_after"}, {"path", "/pins/"}, {"file_name", "unsure"}, {"times", 1}},
                              Json{{"fault", "error_500"}, {"path", "/pins/5*"}, {"times", 1}}}));
    const std::string unsure = image("unsure.jpg");
    const std::string unlinked = image("unlinked.jpg");
    const CliResult first = cli({"upload", "--board", "风景", "--pause", "0", unsure, unlinked, image("plain.jpg")});
    EXPECT_EQ(first.exit_status, 1) << first.err;
    EXPECT_NE(first.out.find("×\t" + unsure + "\tpin-unsure\t"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("×\t" + unlinked + "\tedit-failed\tsetting the source link was refused by the service (HTTP 500)"), std::string::npos)
        << first.out;
    const journal::BatchId batch = open_journal().latest_batch(account)->id;
    write_faults(Json::array());

    // Named again in a new upload, the file whose pin may exist is held back, not sent.
    const CliResult again = cli({"upload", "--board", "风景", "--pause", "0", unsure});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.out.find("?\t" + unsure + "\tpin-unsure\t"), std::string::npos) << again.out;
    EXPECT_EQ(pins_of("unsure"), 1);

    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time == 0 ? "first retry" : "second retry of the same batch");
        const CliResult retried = cli({"retry", "--batch", std::to_string(batch), "--pause", "0"});
        EXPECT_EQ(retried.exit_status, 0) << retried.err;
        EXPECT_NE(retried.out.find("?\t" + unsure + "\tpin-unsure\t"), std::string::npos) << retried.out;
        EXPECT_EQ(retried.out.find("√\t" + unlinked) != std::string::npos, time == 0) << retried.out;
        EXPECT_EQ(pins_of("unsure"), 1);
        EXPECT_EQ(pins_of("unlinked"), 1);
        EXPECT_EQ(pins_of("plain"), 1);
    }
    EXPECT_EQ(uploaded_names().size(), 3u) << "the pin with no source link was not uploaded again";

    // The user's word sends the unsure row again, once.
    const CliResult taken = cli({"retry", "--batch", std::to_string(batch), "--pause", "0", "--include-unsure"});
    EXPECT_EQ(taken.exit_status, 0) << taken.err;
    EXPECT_EQ(pins_of("unsure"), 2);
    EXPECT_NE(cli({"retry", "--batch", std::to_string(batch), "--include-unsure"}).err.find("nothing to retry"),
              std::string::npos);
}

// A file already pinned on the board, renamed or not, is named and left out; --again sends it.
TEST_F(CliExactlyOnceTest, AFileAlreadyPinnedOnTheBoardIsLeftOutUnlessAskedAgain)
{
    const std::string first = image("first.jpg");
    ASSERT_EQ(cli({"upload", "--board", "风景", "--pause", "0", first}).exit_status, 0);
    const std::string renamed = (files_ / "renamed.jpg").string();
    fs::copy_file(first, renamed);
    const std::string changed = file("changed.jpg", standin::testing::read_file(first) + "more");

    const CliResult second = cli({"upload", "--board", "风景", "--pause", "0", renamed, changed});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_NE(second.out.find("=\t" + renamed + "\talready-pinned\thttp://yejian.example/pins/"), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("√\t" + changed + "\t"), std::string::npos) << second.out;
    EXPECT_EQ(pins_of("renamed"), 0);
    EXPECT_EQ(pins_of("changed"), 1);

    // --again sends it all the same.
    const CliResult again = cli({"upload", "--board", "风景", "--pause", "0", "--again", renamed});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(pins_of("renamed"), 1);
}

// Another program holds the journal's write lock past every wait: the batch stops before its
// next request, says why with its own exit status, and resume finishes it later, each file once.
TEST_F(CliExactlyOnceTest, AJournalThatCannotBeWrittenMidBatchStopsItBeforeItsNextRequest)
{
    // The lock is taken as the stand-in has stored the first file and before its answer goes
    // out, so the program's next journal write meets it.
    sqlite3* holder = nullptr;
    int locked = SQLITE_ERROR;
    before_answer([&](const std::string& path, const std::optional<std::string>& file_name) {
        if (path == "/upload/" && file_name == "slow" && holder == nullptr) {
            sqlite3_open(journal_path().c_str(), &holder);
            locked = sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
        return false;
    });
    // The journal's wait for another program's write shortened from 5 s.
    CliProcess process(options({"upload", "--board", "风景", "--pause", "0", image("slow.jpg"), image("after.jpg")},
                               {{"YEJIAN_TEST_TIMINGS", "journal=0.3"}}));
    const CliResult stopped = process.wait(std::chrono::seconds(120));
    before_answer(nullptr);
    EXPECT_EQ(locked, SQLITE_OK);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    EXPECT_EQ(stopped.exit_status, 5) << stopped.err;
    EXPECT_NE(stopped.err.find("the upload journal could no longer be written"), std::string::npos) << stopped.err;
    EXPECT_EQ(pins_of("after"), 0) << "nothing went out unrecorded";

    const CliResult resumed = cli({"resume", "--pause", "0"});
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(pins_of("slow"), 1);
    EXPECT_EQ(pins_of("after"), 1);
}

// The program killed at random moments, again and again, while the service makes each pin and
// answers 0.6 s later (and loses one answer altogether); resumed until nothing is left: no file is ever pinned twice, and a file
// without its pin is one the program named as possibly pinned.
TEST_F(CliExactlyOnceTest, RandomKillsAndResumesNeverPinAFileTwice)
{
    // One file's answer is lost altogether: its row fails as possibly pinned.
    write_faults(Json::array({Json{{"fault", "drop_after"}, {"path", "/pins/"}, {"file_name", "file5"}, {"times", 1}},
                              Json{{"fault", "delay_after"}, {"path", "/pins/"}, {"ms", 600}}}));
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i)
        paths.push_back(image("file" + std::to_string(i) + ".jpg"));
    std::vector<std::string> arguments = {"upload", "--board", "风景", "--pause", "0"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());

    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> moment_ms(100, 1500);
    int kills = 0;
    std::string unsure_lines;
    const auto only_unsure_left = [this] {
        for (const journal::RowRecord& row : open_journal().unfinished_rows(account))
            if (journal::recovery_of(row) != journal::Recovery::unsure)
                return false;
        return true;
    };
    for (int run = 0; run < 40; ++run) {
        CliProcess process(options(run == 0 ? arguments : std::vector<std::string>{"resume", "--pause", "0"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
        process.send_signal(SIGKILL);
        const CliResult result = process.wait(std::chrono::seconds(30));
        kills += result.exit_status != 0 ? 1 : 0;
        unsure_lines += result.out;
        if (run > 0 && only_unsure_left())
            break;
    }
    // What the kills left is resumed to the end.
    const CliResult last = cli({"resume", "--pause", "0"});
    EXPECT_EQ(last.exit_status, 0) << last.err;
    unsure_lines += last.out;
    EXPECT_TRUE(only_unsure_left());

    std::string figures = std::to_string(kills) + " kills, " + std::to_string(paths.size()) + " files, pins per file:";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = "file" + std::to_string(i);
        const int pins = pins_of(name);
        figures += " " + std::to_string(pins);
        EXPECT_LE(pins, 1) << name << " was pinned twice";
        if (pins == 0) {
            EXPECT_NE(unsure_lines.find("\t" + paths[i] + "\tpin-unsure"), std::string::npos) << name << " was lost";
        }
    }
    RecordProperty("figures", figures);
    std::cout << figures << "\n";
}

} // namespace
} // namespace yejian::cli::testing
