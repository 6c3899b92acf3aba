// Faults of the network and the service in the middle of a batch: the row they hit is "×"
// with the reason and a sentence that names the step, no sooner and no later than the fault
// allows, and the batch goes on with the next row. A network that is down is waited for;
// nothing that may have reached the service is ever sent twice.

#include "app/upload_batch.h"

#include "app/row_outcome.h"
#include "web/web_access.h"

#include "batch_fixture.h"
#include "platform/shutdown.h"
#include "../standin/port_gate.h"
#include "loopback_socket.h"
#include "recording_observer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace yejian;
using app::testing::RecordingObserver;
using standin::Json;
using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

// A server on a loopback port of its own that accepts every connection and never sends a
// byte; the connections stay open until it is destroyed.
class SilentServer {
public:
    SilentServer()
    {
        const test_support::LoopbackListener listener = test_support::listen_on_loopback(16);
        listener_ = listener.fd;
        port_ = listener.port;
        acceptor_ = std::thread([this] {
            for (int connection; (connection = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                std::lock_guard lock(mutex_);
                connections_.push_back(connection);
            }
        });
    }

    ~SilentServer()
    {
        ::shutdown(listener_, SHUT_RDWR); // ends the acceptor's accept()
        acceptor_.join();
        ::close(listener_);
        for (int connection : connections_)
            ::close(connection);
    }

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }

    std::size_t accepted() const
    {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> connections_;
};

// A loopback port whose backlog is full: it never accepts, and a connection to it gets no
// answer to its first packet, as a host that is down or filtered gives none.
class FullBacklog {
public:
    FullBacklog()
    {
        const test_support::LoopbackListener listener = test_support::listen_on_loopback(0);
        listener_ = listener.fd;
        port_ = listener.port;
        // A backlog of 0 still holds a connection or two; these fill it.
        for (int k = 0; k < 4; ++k)
            fillers_.push_back(test_support::start_connecting_to_loopback(port_));
    }

    ~FullBacklog()
    {
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }

    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

class BatchFaultsTest : public app::testing::BatchFixture {
protected:
    // Runs the plan to its end on this thread.
    std::unique_ptr<RecordingObserver> run(const app::BatchPlan& plan)
    {
        auto observer = std::make_unique<RecordingObserver>(plan.rows.size());
        app::run_batch(plan, session_cookies_, *observer);
        return observer;
    }

    // Whether the stand-in made a pin of the file with this description.
    bool pin_made_of(const std::string& description) const
    {
        for (const Json& request : requests_to("/pins/"))
            if (request["target"] == "/pins/" && request["status"] == 200 && request["fault"] == "")
                for (const auto& pair : request["form"])
                    if (pair[0] == "text" && pair[1] == description)
                        return true;
        return false;
    }

    // Uploads whose file had this description.
    std::size_t uploads_of(const std::string& description) const
    {
        std::size_t count = 0;
        for (const Json& request : requests_to("/upload/"))
            if (!request["files"].empty() && request["files"][0]["file_name"] == description)
                ++count;
        return count;
    }

    // The service's plain HTTP port behind a gate the test opens and closes.
    void gate_the_service()
    {
        gate_ = std::make_unique<standin::testing::PortGate>(server_->http_port());
        route_service_to(server_->https_port(), gate_->port());
    }

    static app::NetworkWaits short_waits(std::chrono::milliseconds give_up_after)
    {
        app::NetworkWaits waits;
        waits.first = {100ms, 200ms};
        waits.then_every = 300ms;
        waits.give_up_after = give_up_after;
        return waits;
    }

    std::unique_ptr<standin::testing::PortGate> gate_;
};

// The service is gone for good: the row waits for the network, telling so, and is "×" once
// the waiting time has passed; the batch goes on, and the next row, with the service back, is
// "√".
TEST_F(BatchFaultsTest, ADeadPortIsWaitedForThenGivesUpAsUnreachable)
{
    gate_the_service();
    app::BatchPlan plan =
        plan_of({{2001, image("before.jpg", "1")}, {2001, image("during.jpg", "2")}, {2001, image("after.jpg", "3")}});
    plan.network_waits = short_waits(1500ms);
    RecordingObserver observer(plan.rows.size());
    // Gone as the first row ends, back as the second one ends.
    observer.after_row = [this](std::size_t index) {
        if (index == 0)
            gate_->close();
        if (index == 1)
            gate_->open();
    };
    app::run_batch(plan, session_cookies_, observer);

    EXPECT_EQ(observer.marks(), (Texts{"√", "×", "√"}));
    EXPECT_EQ(observer.reasons(), (Texts{"pinned", "unreachable", "pinned"}));
    const app::RowOutcome gave_up = observer.outcomes()[1];
    EXPECT_TRUE(gave_up.sentence.chinese.starts_with("上传时连不上服务器，等待网络 ")) << gave_up.sentence.chinese;
    EXPECT_NE(gave_up.sentence.chinese.find(" 秒后放弃："), std::string::npos) << gave_up.sentence.chinese;
    EXPECT_NE(gave_up.sentence.chinese.find("Couldn't connect"), std::string::npos) << gave_up.sentence.chinese;
    // Waits of 100, 200, 300, 300... ms until 1.5 s had passed, each one reported.
    const std::vector<app::NetworkWait> waits = observer.waits();
    ASSERT_GE(waits.size(), 4u);
    for (const app::NetworkWait& wait : waits) {
        EXPECT_EQ(wait.step, app::RowStep::upload);
        EXPECT_EQ(wait.since, waits.front().since);
        EXPECT_GT(wait.next_try, wait.since);
    }
    EXPECT_EQ(uploads_of("during"), 0u);
}

// The service comes back while the row waits: the step is tried again, the row is "√", and
// the stand-in saw exactly one upload and one pin of the file.
TEST_F(BatchFaultsTest, ADeadPortThatComesBackWithinTheWaitGivesAPinAndNoDuplicate)
{
    gate_the_service();
    app::BatchPlan plan = plan_of({{2001, image("before.jpg", "1")}, {2001, image("during.jpg", "2")}});
    plan.network_waits = short_waits(60s);
    RecordingObserver observer(plan.rows.size());
    observer.after_row = [this](std::size_t index) {
        if (index == 0)
            gate_->close();
    };
    // Back during the second wait: the third try finds it.
    observer.on_wait = [this](std::size_t waits) {
        if (waits == 2)
            gate_->open();
    };
    app::run_batch(plan, session_cookies_, observer);

    EXPECT_EQ(observer.marks(), (Texts{"√", "√"}));
    EXPECT_EQ(observer.waits().size(), 2u);
    EXPECT_EQ(uploads_of("during"), 1u);
    EXPECT_TRUE(pin_made_of("during"));
    std::size_t creations = 0;
    for (const Json& request : requests_to("/pins/"))
        creations += request["target"] == "/pins/" ? 1 : 0;
    EXPECT_EQ(creations, 2u);
}

// A server that takes the connection and never answers holds the row until the upload's
// receive time-out runs out; it may have the request, so it is not sent again.
TEST_F(BatchFaultsTest, AServerThatNeverAnswersTimesTheRowOut)
{
    SilentServer silent;
    app::BatchPlan plan = plan_of({{2001, image("before.jpg", "1")}, {2001, image("silent.jpg", "2")}, {2001, image("after.jpg", "3")}});
    plan.step_timeouts.upload.receive_ms = 500;
    RecordingObserver observer(plan.rows.size());
    // The second row's requests go to the silent server, the third row's to the service again.
    const int https_port = server_->https_port();
    const int http_port = server_->http_port();
    observer.after_row = [&](std::size_t index) {
        route_service_to(https_port, index == 0 ? silent.port() : http_port);
    };
    app::run_batch(plan, session_cookies_, observer);

    EXPECT_EQ(silent.accepted(), 1u) << "the request went out once, and only once";
    EXPECT_EQ(observer.marks(), (Texts{"√", "×", "√"}));
    EXPECT_EQ(observer.reasons(), (Texts{"pinned", "timed-out", "pinned"}));
    EXPECT_TRUE(observer.outcomes()[1].sentence.chinese.starts_with("上传时等待服务器响应超时")) << observer.outcomes()[1].sentence.chinese;
    EXPECT_TRUE(observer.waits().empty()) << "a request that may have arrived is not waited for and sent again";
}

// No connection can be made within the connect time-out (the host's first packet is never
// answered): nothing reached the service, so the row waits for the network and tries again,
// each try ending at the short time-out, until the waiting time has passed.
TEST_F(BatchFaultsTest, AConnectTimeOutIsWaitedForAndTriedAgain)
{
    FullBacklog full;
    route_service_to(server_->https_port(), full.port());
    app::BatchPlan plan = plan_of({{2001, image("nowhere.jpg", "1")}});
    plan.step_timeouts.upload.resolve_ms = 100;
    plan.step_timeouts.upload.connect_ms = 200;
    plan.network_waits = short_waits(1000ms);
    RecordingObserver observer(plan.rows.size());
    app::run_batch(plan, session_cookies_, observer);

    EXPECT_EQ(observer.reasons(), Texts{"unreachable"});
    const std::string sentence = observer.outcomes()[0].sentence.chinese;
    EXPECT_TRUE(sentence.starts_with("上传时连不上服务器，等待网络 ")) << sentence;
    // libcurl's own words name the time-out ("Connection timeout after 300 ms", "... Timeout
    // was reached"), never a refusal.
    std::string words = sentence;
    std::transform(words.begin(), words.end(), words.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(words.find("timeout"), std::string::npos) << sentence;
    EXPECT_GE(observer.waits().size(), 2u);
    EXPECT_EQ(uploads_of("nowhere"), 0u);
}

// The service misbehaves for one file: that row is "×" with the reason and the step, the next
// row, a plain file, "√". A request that may have reached the service is never sent twice, so
// a rule that hits only once fails its row all the same.
TEST_F(BatchFaultsTest, EachFaultyAnswerGivesItsReasonAndFailsItsRowOnly)
{
    struct Case {
        Json rule;
        const char* reason;
        const char* sentence_start;
    };
    const Case cases[] = {
        {{{"fault", "drop_mid_request"}, {"path", "/upload/"}, {"times", 1}}, "dropped", "上传时连接中断："},
        {{{"fault", "drop"}, {"path", "/upload/"}, {"times", 1}}, "dropped", "上传时连接中断："},
        {{{"fault", "drop"}, {"path", "/pins/"}, {"times", 1}}, "pin-unsure", "建 pin 时连接中断："},
        {{{"fault", "error_500"}, {"path", "/upload/"}}, "upload-refused", "上传被服务器拒绝（HTTP 500）"},
        {{{"fault", "error_500"}, {"path", "/pins/"}}, "pin-unsure", "建 pin 时服务器出错（HTTP 500）"},
        {{{"fault", "not_json"}, {"path", "/upload/"}}, "no-file-id", "上传后服务器没有给出文件编号（HTTP 200）"},
        {{{"fault", "no_id"}, {"path", "/upload/"}}, "upload-refused", "上传被服务器拒绝：图片处理失败（HTTP 200）"},
        {{{"fault", "no_pin_id"}, {"path", "/pins/"}}, "pin-refused", "建 pin 被服务器拒绝：采集失败（HTTP 200）"},
        {{{"fault", "not_json"}, {"path", "/pins/"}}, "pin-unsure", "建 pin 后服务器没有给出可用的 pin 编号（HTTP 200）"},
        {{{"fault", "huge"}, {"path", "/upload/"}, {"bytes", 40'000'000}}, "answer-too-large",
         "上传时服务器的响应超过 1 MiB，已放弃"},
        // Answers anyone on the plain HTTP path could write instead of the service.
        {{{"fault", "deep_array"}, {"path", "/upload/"}, {"bytes", 2'000'000}}, "answer-too-large",
         "上传时服务器的响应超过 1 MiB，已放弃"},
        {{{"fault", "deep_array"}, {"path", "/upload/"}, {"bytes", 1'000'000}}, "no-file-id",
         "上传后服务器没有给出文件编号（HTTP 200）"},
        {{{"fault", "deep_array"}, {"path", "/pins/"}, {"bytes", 1 << 20}}, "pin-unsure",
         "建 pin 后服务器没有给出可用的 pin 编号（HTTP 200）"},
        {{{"fault", "html_msg"}, {"path", "/upload/"}}, "upload-refused",
         "上传被服务器拒绝：<img src=/dev/zero><b>x</b>（HTTP 200）"},
        {{{"fault", "html_msg"}, {"path", "/pins/"}}, "pin-refused", "建 pin 被服务器拒绝：<img src=/dev/zero><b>x</b>（HTTP 200）"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.dump());
        const std::string tag = std::to_string(round++);
        const std::string bad = "bad" + tag;
        const std::string good = "good" + tag;
        Json rule = c.rule;
        if (!rule.contains("times") && rule["fault"] != "drop_mid_request")
            rule["file_name"] = bad;
        write_faults(Json::array({rule}));
        const auto observer = run(plan_of({{2001, image(bad + ".jpg", std::string(64 * 1024, 'b'))},
                                           {2001, image(good + ".jpg", "good")}}));
        EXPECT_EQ(observer->marks(), (Texts{"×", "√"}));
        ASSERT_EQ(observer->reasons().size(), 2u);
        EXPECT_EQ(observer->reasons()[0], c.reason);
        EXPECT_TRUE(observer->outcomes()[0].sentence.chinese.starts_with(c.sentence_start)) << observer->outcomes()[0].sentence.chinese;
        EXPECT_FALSE(pin_made_of(bad));
        EXPECT_LE(uploads_of(bad), 1u) << "the upload went out twice";
        EXPECT_TRUE(pin_made_of(good));
    }
}

// The pin creation's answer comes after its time-out: the row is "×" at that step. The service
// may well have made the pin; the row says the answer never came, for the user to look, and
// the creation is not sent again.
TEST_F(BatchFaultsTest, APinAnswerAfterTheTimeOutFailsTheRowAtThatStep)
{
    write_faults(Json::array({Json{{"fault", "delay"}, {"path", "/pins/"}, {"file_name", "late"}, {"times", 1}, {"ms", 600000}}}));
    app::BatchPlan plan = plan_of({{2001, image("late.jpg", "l")}});
    plan.step_timeouts.form = web::Timeouts{500, 500, 500, 500};
    const auto observer = run(plan);
    EXPECT_EQ(observer->marks(), Texts{"×"});
    EXPECT_EQ(observer->reasons(), Texts{"pin-unsure"});
    EXPECT_TRUE(observer->outcomes()[0].sentence.chinese.starts_with("建 pin 时等待服务器响应超时")) << observer->outcomes()[0].sentence.chinese;
    EXPECT_EQ(observer->outcomes()[0].step, app::RowStep::create_pin);
    EXPECT_GE(observer->outcomes()[0].file_id, 1);
    // The stand-in logs the held request once it is done holding it: stopping it ends the hold.
    stop();
    std::size_t creations = 0;
    for (const Json& request : requests_to("/pins/"))
        creations += request["target"] == "/pins/" ? 1 : 0;
    EXPECT_EQ(creations, 1u);
}

// A Set-Cookie whose value holds a CR comes with every upload: that cookie alone is left out,
// and the session cookie still goes with every later request, so every row is made.
TEST_F(BatchFaultsTest, ACookieWithACarriageReturnCostsTheSessionNothing)
{
    write_faults(Json::array({Json{{"fault", "cr_cookie"}, {"path", "/upload/"}}}));
    const auto observer =
        run(plan_of({{2001, image("one.jpg", "1")}, {2001, image("two.jpg", "2")}, {2001, image("three.jpg", "3")}}));
    EXPECT_EQ(observer->marks(), (Texts{"√", "√", "√"}));
    const std::vector<Json> pins = requests_to("/pins/");
    ASSERT_FALSE(pins.empty());
    for (const Json& request : pins) {
        const std::string headers = request["headers"].dump();
        EXPECT_NE(headers.find("sid="), std::string::npos) << headers;
        EXPECT_EQ(headers.find("yj_trace"), std::string::npos) << headers;
    }
}

// A service that answers one byte at a time never stalls; the request's overall deadline ends
// it, and the user reads that the deadline passed.
TEST_F(BatchFaultsTest, ATrickledAnswerEndsAtTheDeadline)
{
    write_faults(Json::array({Json{{"fault", "trickle"}, {"path", "/"}, {"ms", 200}}}));
    web::WebCall call;
    call.url = "http://yejian.example/";
    call.deadline_ms = 1500;
    std::string cookies = session_cookies_;
    const web::Response response = web::web_exchange(call, &cookies);
    EXPECT_EQ(web::transport_name(response.transport), "deadline-passed") << response.error;
    const app::Verdict verdict = app::transport_verdict(app::RowStep::set_source, response);
    EXPECT_EQ(reason_code(verdict.reason), "timed-out");
    EXPECT_EQ(verdict.sentence.chinese, "设置来源时超时放弃（超过时限仍未完成）：not finished within the deadline of 1.5 s");
}

// What a real image service does with a file that is no image: its own words reach the row.
TEST_F(BatchFaultsTest, AFileThatIsNoImageIsRefusedInTheServicesOwnWords)
{
    start(standin::StandinOptions{}); // only images, as the demo runs
    route_service_to(server_->https_port(), server_->http_port());
    session_cookies_ = sign_in();
    const auto observer = run(plan_of({{2001, image("notes.jpg", "plain text")}, {2001, image("photo.jpg", "\xff\xd8\xff\xe0 jpeg")}}));
    EXPECT_EQ(observer->marks(), (Texts{"×", "√"}));
    EXPECT_EQ(observer->outcomes()[0].code(), "upload-refused");
    EXPECT_EQ(observer->outcomes()[0].sentence.chinese, "上传被服务器拒绝：文件不是支持的图片格式（JPEG、PNG、GIF、WebP、BMP）（HTTP 400）");
}

} // namespace
