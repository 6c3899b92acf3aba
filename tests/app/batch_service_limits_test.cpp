// A lapsed session and a busy service in the middle of a batch, against the real stand-in: the
// step they turn away made nothing, so it goes out again, on a fresh session or after the
// wait the service asks for, and every file still becomes exactly one pin. Without a fresh
// session the batch stops in order, leaving the rest for resume.

#include "app/journal_observer.h"
#include "app/upload_batch.h"

#include "batch_fixture.h"
#include "recording_observer.h"

#include <atomic>
#include <functional>
#include <map>

using namespace yejian;
using app::testing::RecordingObserver;
using standin::Json;
using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

class BatchServiceLimitsTest : public app::testing::BatchFixture {
protected:
    // The stand-in anew with these limits, on new ports, and a session on it.
    void restart_with(const std::function<void(standin::StandinOptions&)>& limits)
    {
        standin::StandinOptions options = any_file_options();
        limits(options);
        start(options);
        route_service_to(server_->https_port(), server_->http_port());
        session_cookies_ = sign_in();
    }

    // Each file name's number of pins at the stand-in.
    std::map<std::string, int> pins_per_file() const
    {
        std::map<std::string, int> counts;
        const Json listing = pins_listing();
        for (const auto& [name, count] : listing["pins_per_file_name"].items())
            counts[name] = count.get<int>();
        return counts;
    }

    // A row that takes up an earlier upload of `name`, so its first request is the pin creation.
    app::BatchRow row_pinning(const std::string& name)
    {
        const std::string path = image(name, "bytes of " + name);
        const auto uploaded = upload(sign_in_demo(), name.substr(0, name.find('.')), "bytes of " + name);
        app::BatchRow row{0, path, 2001, "画板"};
        row.start = app::RowStart::create_pin;
        row.file_id = uploaded ? Json::parse(uploaded->body)["id"].get<std::int64_t>() : 0;
        return row;
    }
};

TEST_F(BatchServiceLimitsTest, SessionsThatLapseAreRenewedAndEveryFileBecomesOnePin)
{
    restart_with([](standin::StandinOptions& options) { options.session_lifetime_seconds = 2; });
    app::BatchPlan plan;
    std::map<std::string, int> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".jpg";
        plan.rows.push_back({i, image(name, name), 2001, "画板"});
        expected[name.substr(0, 2)] = 1; // uploaded under its description: the name without ".jpg"
    }
    plan.pause_seconds = 1;
    std::atomic<int> sign_ins = 0;
    plan.sign_in_again = [&sign_ins]() -> std::optional<std::string> {
        ++sign_ins;
        return sign_in();
    };
    RecordingObserver observer(plan.rows.size());
    EXPECT_EQ(app::run_batch(plan, session_cookies_, observer), app::BatchEnd::finished);
    EXPECT_EQ(observer.marks(), Texts(5, "√"));
    EXPECT_GE(sign_ins.load(), 1);
    EXPECT_EQ(pins_per_file(), expected);
}

// The session is over at the pin creation: a fresh one sends the same creation again and the
// row is "√" with one pin; none stops the batch in order, the journal keeping the row at its
// upload (nothing was made) so a resume pins it instead of asking whether a pin exists.
TEST_F(BatchServiceLimitsTest, ALapsedPinCreationIsSentAgainOnAFreshSessionOrStopsTheBatch)
{
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "a fresh session" : "no fresh session");
        const std::string tag = fresh ? "fresh" : "none";
        auto journal = std::make_shared<journal::Journal>(journal::Journal::open((dir_ / (tag + ".sqlite3")).string()));
        app::BatchPlan plan;
        plan.pause_seconds = 0;
        plan.rows = {row_pinning(tag + "-a.jpg"), {1, image(tag + "-b.jpg", "b"), 2001, "画板"}};
        plan.rows[1].position = 1;
        ASSERT_GE(plan.rows[0].file_id, 1);
        std::atomic<int> asked = 0;
        plan.sign_in_again = [&]() -> std::optional<std::string> {
            ++asked;
            return fresh ? std::optional<std::string>(sign_in()) : std::nullopt;
        };
        auto observers = std::make_shared<app::ObserverList>();
        auto recording = std::make_shared<RecordingObserver>(plan.rows.size());
        observers->add(recording);
        observers->add(std::make_shared<app::JournalObserver>(journal, "yejian-demo"));
        std::string lapsed = "sid=lapsed";
        const app::BatchEnd how = app::run_batch(plan, lapsed, *observers);
        EXPECT_EQ(asked.load(), 1);

        const auto batch = journal->latest_batch("yejian-demo");
        ASSERT_TRUE(batch);
        const std::vector<journal::RowRecord> rows = journal->rows_of(batch->id);
        ASSERT_EQ(rows.size(), 2u);
        if (fresh) {
            EXPECT_EQ(how, app::BatchEnd::finished);
            EXPECT_EQ(recording->marks(), (Texts{"√", "√"}));
            EXPECT_EQ(pins_per_file()[tag + "-a"], 1);
            continue;
        }
        EXPECT_EQ(how, app::BatchEnd::stopped);
        EXPECT_EQ(recording->reasons(), Texts{"signed-out"});
        EXPECT_EQ(recording->started(), std::vector<std::size_t>{0});
        EXPECT_EQ(pins_per_file().count(tag + "-a"), 0u);
        EXPECT_EQ(rows[0].state, journal::RowState::uploaded);
        EXPECT_EQ(journal::recovery_of(rows[0]), journal::Recovery::create_pin);
        EXPECT_NE(batch->status, journal::BatchStatus::finished);
    }
}

TEST_F(BatchServiceLimitsTest, UploadsTurnedAwayForTheRateAreWaitedForAndSentAgain)
{
    restart_with([](standin::StandinOptions& options) {
        options.max_uploads_per_minute = 2;
        options.rate_window_seconds = 2;
    });
    app::BatchPlan plan;
    std::map<std::string, int> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "r" + std::to_string(i) + ".jpg";
        plan.rows.push_back({i, image(name, name), 2001, "画板"});
        expected[name.substr(0, 2)] = 1; // uploaded under its description: the name without ".jpg"
    }
    plan.pause_seconds = 0;
    // Shorter than the Retry-After the stand-in gives: the step is refused again, and waited for again.
    plan.network_waits.longest_busy_wait = 400ms;
    RecordingObserver observer(plan.rows.size());
    EXPECT_EQ(app::run_batch(plan, session_cookies_, observer), app::BatchEnd::finished);
    EXPECT_EQ(observer.marks(), Texts(5, "√"));
    EXPECT_EQ(pins_per_file(), expected);
    const std::vector<app::NetworkWait> waits = observer.waits();
    ASSERT_FALSE(waits.empty());
    for (const app::NetworkWait& wait : waits) {
        EXPECT_TRUE(wait.busy);
        EXPECT_EQ(wait.step, app::RowStep::upload);
        EXPECT_TRUE(wait.words.starts_with("HTTP 429")) << wait.words;
    }
}

} // namespace
