// The batch as the journal keeps it, against the real stand-in: every row with its outcome, the
// row in flight when the program ends left "sending", and a journal that cannot be written, or
// one found damaged, changing nothing for the batch.

#include "app/journal_observer.h"
#include "app/upload_batch.h"

#include "batch_fixture.h"
#include "platform/shutdown.h"
#include "recording_observer.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace yejian;
using app::testing::RecordingObserver;
using standin::Json;
using namespace std::chrono_literals;

namespace {

constexpr const char* account = "yejian-demo";

class JournalObserverTest : public app::testing::BatchFixture {
protected:
    // Runs the plan with the journal (if any) and an in-memory observer; the marks.
    std::vector<std::string> run(const app::BatchPlan& plan, std::shared_ptr<journal::Journal> journal)
    {
        auto observers = std::make_shared<app::ObserverList>();
        auto recording = std::make_shared<RecordingObserver>(plan.rows.size());
        observers->add(recording);
        if (journal)
            observers->add(std::make_shared<app::JournalObserver>(journal, account));
        app::run_batch(plan, session_cookies_, *observers);
        return recording->marks();
    }

    std::shared_ptr<journal::Journal> open_journal(const std::filesystem::path& path)
    {
        return std::make_shared<journal::Journal>(journal::Journal::open(path.string()));
    }
};

TEST_F(JournalObserverTest, EveryRowIsKeptWithItsOutcome)
{
    auto journal = open_journal(dir_ / "state" / "journal.sqlite3");
    app::BatchPlan plan = plan_of({{2001, image("a.jpg", "a")}, {3000000001, files_.string() + "/gone.jpg"}});
    plan.rows[1].position = 7;
    EXPECT_EQ(run(plan, journal), (std::vector<std::string>{"√", "×"}));

    const auto batch = journal->latest_batch(account);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->status, journal::BatchStatus::finished);
    const std::vector<journal::RowRecord> rows = journal->rows_of(batch->id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, journal::RowState::done);
    EXPECT_EQ(rows[0].reason_code, "pinned");
    EXPECT_EQ(rows[0].file_id, 1000001);
    EXPECT_EQ(rows[0].pin_id, "5000001");
    EXPECT_EQ(rows[0].file_size, 1);
    EXPECT_EQ(rows[0].board_title, "画板");
    EXPECT_EQ(rows[1].state, journal::RowState::failed);
    EXPECT_EQ(rows[1].position, 7);
    EXPECT_EQ(rows[1].board_id, 3000000001);
    EXPECT_EQ(rows[1].reason_code, "file-unreadable");
    EXPECT_EQ(rows[1].reason, "上传前无法读取文件：文件不存在");
    EXPECT_FALSE(rows[1].file_size);
    EXPECT_TRUE(rows[1].started && rows[1].finished && *rows[1].started <= *rows[1].finished);
}

// The program ends while the stand-in holds the upload: the batch gets no end, the row in
// flight stays "sending" and the next one "waiting", so both are offered again once this
// process is gone.
TEST_F(JournalObserverTest, TheProgramsEndLeavesTheRowInFlightSending)
{
    auto journal = open_journal(dir_ / "state" / "journal.sqlite3");
    write_faults(Json::array({Json{{"fault", "delay"}, {"path", "/upload/"}, {"ms", 600000}}}));
    std::this_thread::sleep_for(100ms); // the stand-in rereads the file
    const app::BatchPlan plan = plan_of({{2001, image("held.jpg", "h")}, {2001, image("next.jpg", "n")}});
    auto batch = std::async(std::launch::async, [&] { return run(plan, journal); });
    for (int i = 0; i < 200; ++i) {
        const auto latest = journal->latest_batch(account);
        if (latest && journal->rows_of(latest->id).at(0).state == journal::RowState::sending)
            break;
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    platform::begin_shutdown();
    ASSERT_EQ(batch.wait_for(10s), std::future_status::ready);
    platform::reset_shutdown();

    const auto latest = journal->latest_batch(account);
    ASSERT_TRUE(latest);
    EXPECT_FALSE(latest->ending);
    EXPECT_EQ(latest->status, journal::BatchStatus::running); // this process still lives
    const auto rows = journal->rows_of(latest->id);
    EXPECT_EQ(rows.at(0).state, journal::RowState::sending);
    EXPECT_EQ(rows.at(1).state, journal::RowState::waiting);
}

// Without a journal, with one that cannot be opened at all, and with one found damaged: the
// same marks and the same requests.
TEST_F(JournalObserverTest, AJournalThatCannotBeWrittenChangesNothingForTheBatch)
{
    std::ofstream(dir_ / "not-a-folder") << "x";
    const std::filesystem::path damaged = dir_ / "damaged" / "journal.sqlite3";
    std::filesystem::create_directories(damaged.parent_path());
    std::ofstream(damaged) << std::string(4096, '\x5a');

    struct Case {
        const char* what;
        std::shared_ptr<journal::Journal> journal;
        bool usable;
    };
    const Case cases[] = {
        {"no journal", nullptr, false},
        {"cannot be opened", open_journal(dir_ / "not-a-folder" / "journal.sqlite3"), false},
        {"damaged, set aside", open_journal(damaged), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t uploads_before = requests_to("/upload/").size();
        const std::size_t pins_before = requests_to("/pins/").size();
        const auto plan = plan_of({{2001, image("a.jpg", "a")}, {2001, files_.string() + "/gone.jpg"}});
        EXPECT_EQ(run(plan, c.journal), (std::vector<std::string>{"√", "×"}));
        EXPECT_EQ(requests_to("/upload/").size() - uploads_before, 1u);
        EXPECT_EQ(requests_to("/pins/").size() - pins_before, 2u);
        if (c.journal) {
            EXPECT_EQ(c.journal->usable(), c.usable);
            EXPECT_TRUE(c.journal->take_problem()) << "the user is told";
            EXPECT_EQ(c.journal->latest_batch(account).has_value(), c.usable);
        }
    }
}

} // namespace
