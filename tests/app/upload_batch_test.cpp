// The batch against the real stand-in, observed in memory: every byte the three requests put
// on the wire, the outcomes, the pauses, and a shutdown in the middle of a batch.

#include "app/upload_batch.h"

#include "app/upload_requests.h"
#include "batch_fixture.h"
#include "platform/shutdown.h"
#include "recording_observer.h"
#include "standin/digest.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>

using namespace yejian;
using app::testing::RecordingObserver;
using standin::Json;
using Marks = std::vector<std::string>;

namespace {

class UploadBatchTest : public app::testing::BatchFixture {
protected:
    static std::string header(const Json& request, const std::string& name)
    {
        for (const auto& line : request["headers"]) {
            const std::string text = line.get<std::string>();
            if (text.rfind(name + ":", 0) == 0)
                return text.substr(name.size() + 1);
        }
        return "<missing>";
    }

    // The log's time, "2026-12-11T06:04:30.123Z", as seconds.
    static double seconds_of(const Json& request)
    {
        std::tm parts{};
        int millis = 0;
        std::sscanf(request["time"].get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis);
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        return double(timegm(&parts)) + millis / 1000.0;
    }

    static std::vector<std::string> form_of(const Json& request)
    {
        std::vector<std::string> pairs;
        for (const auto& pair : request["form"])
            pairs.push_back(pair[0].get<std::string>() + "=" + pair[1].get<std::string>());
        return pairs;
    }

    // Runs the plan on this thread; what the observer saw.
    std::unique_ptr<RecordingObserver> run(const app::BatchPlan& plan)
    {
        auto observer = std::make_unique<RecordingObserver>(plan.rows.size());
        app::run_batch(plan, session_cookies_, *observer);
        return observer;
    }
};

TEST_F(UploadBatchTest, EachRowBecomesAPinOnItsOwnBoard)
{
    const std::string bytes("\xff\xd8\xff\xe0 jpeg \x00 bytes", 16);
    const auto observer = run(plan_of({{2001, image("原创风景.jpg", bytes)}, {3000000001, image("a b_c.png", "png")}}));

    EXPECT_EQ(observer->marks(), (Marks{"√", "√"}));
    EXPECT_EQ(observer->ended(), app::BatchEnd::finished);
    // Each outcome carries what the service gave, and when.
    const std::vector<app::RowOutcome> outcomes = observer->outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].code(), "pinned");
    EXPECT_EQ(outcomes[0].file_id, 1000001);
    EXPECT_EQ(outcomes[0].pin_id, "5000001");
    EXPECT_EQ(outcomes[0].sentence.chinese, "已建成 pin：http://yejian.example/pins/5000001/");
    EXPECT_LE(outcomes[0].started, outcomes[0].finished);
    EXPECT_LE(outcomes[0].finished, outcomes[1].started);
    const auto uploads = requests_to("/upload/");
    const auto pins = requests_to("/pins/");
    ASSERT_EQ(uploads.size(), 2u);
    ASSERT_EQ(pins.size(), 4u);

    // Upload: the body byte for byte, the row's board in the Referer, the session's cookies.
    const std::string body = app::multipart_body("风景", bytes);
    EXPECT_EQ(uploads[0]["body_size"], body.size());
    EXPECT_EQ(uploads[0]["files"][0]["file_name"], "风景");
    EXPECT_EQ(uploads[0]["files"][0]["size"], bytes.size());
    EXPECT_EQ(header(uploads[0], "Referer"), " http://yejian.example/boards/2001/");
    EXPECT_EQ(header(uploads[1], "Referer"), " http://yejian.example/boards/3000000001/");
    EXPECT_EQ(header(uploads[0], "Content-Type"), " multipart/form-data; boundary=---------------------------7e02275259081e");
    EXPECT_NE(header(uploads[0], "Cookie").find("sid="), std::string::npos);

    // Pin creation, then the edit of that pin with the source link.
    const std::string file_id = std::to_string(int64_t(1000001));
    EXPECT_EQ(pins[0]["target"], "/pins/");
    EXPECT_EQ(form_of(pins[0]), (std::vector<std::string>{"board_id=2001", "text=风景", "check=true",
                                                          "file_id=" + file_id, "via=1", "share_button=0"}));
    const std::string pin_target = pins[1]["target"];
    EXPECT_EQ(pin_target, "/pins/5000001/");
    EXPECT_EQ(form_of(pins[1]),
              (std::vector<std::string>{"board_id=2001", "text=风景", "link=https://yejian.example/uploader/"}));
    EXPECT_EQ(header(pins[1], "Referer"), " http://yejian.example/pins/5000001/edit/");
    EXPECT_EQ(form_of(pins[2])[0], "board_id=3000000001");
    EXPECT_EQ(form_of(pins[2])[1], "text=a b_c");

}

TEST_F(UploadBatchTest, CookiesOfEachAnswerGoWithTheNextRequest)
{
    run(plan_of({{2001, image("a.jpg", "x")}}));
    const auto uploads = requests_to("/upload/");
    const auto pins = requests_to("/pins/");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(pins.size(), 2u);
    // The upload answer renews _csrf; the pin creation carries the new value.
    const std::string before = header(uploads[0], "Cookie");
    const std::string after = header(pins[0], "Cookie");
    EXPECT_NE(before, after);
    EXPECT_NE(after.find("_csrf="), std::string::npos);
    EXPECT_NE(session_cookies_.find(after.substr(after.find("_csrf="), 20)), std::string::npos);
}

TEST_F(UploadBatchTest, AnEmptyFileIsSentButOneThatCannotBeReadIsAFailedRowWithNoRequest)
{
    const auto observer = run(plan_of({{2001, image(".jpg", "")},
                                       {2001, files_.string() + "/vanished.jpg"},
                                       {2001, files_.string()},
                                       {2001, ""},
                                       {2001, image("after.jpg", "a")}}));
    EXPECT_EQ(observer->marks(), (Marks{"√", "×", "×", "×", "√"}));
    EXPECT_EQ(observer->reasons(), (Marks{"pinned", "file-unreadable", "file-unreadable", "file-unreadable", "pinned"}));
    EXPECT_EQ(observer->outcomes()[1].sentence.chinese, "上传前无法读取文件：文件不存在");
    EXPECT_EQ(observer->outcomes()[2].sentence.chinese, "上传前无法读取文件：这不是一个普通文件");
    EXPECT_EQ(observer->outcomes()[3].sentence.chinese, "上传前无法读取文件：文件路径是空的");
    const auto uploads = requests_to("/upload/");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]["body_size"], 180); // no name, no bytes: the bare frame
    EXPECT_EQ(uploads[1]["files"][0]["file_name"], "after");
}

// Names as a file system may hold them: each file arrives intact and its pin says what the
// name said, whatever bytes the name has.
TEST_F(UploadBatchTest, AwkwardFileNamesStillGiveIntactFilesAndTheirPins)
{
    struct Case {
        std::string file_name;
        std::string pin_text;     // as the stand-in decodes the pin form
        std::string part_name;    // the file name of the multipart part, as the stand-in parses it
    };
    const std::string long_stem(251, 'n');
    const Case cases[] = {
        {"say \"hi\".jpg", "say \"hi\"", "say %22hi%22"},
        {"two\nlines\r.jpg", "two\nlines\r", "two%0Alines%0D"},
        {"bad\xff\xfe utf8.jpg", "bad\xef\xbf\xbd\xef\xbf\xbd utf8", "bad\xef\xbf\xbd\xef\xbf\xbd utf8"},
        {long_stem + ".jpg", long_stem, long_stem}, // 255 bytes, the longest name a file system takes
    };
    std::vector<std::pair<std::int64_t, std::string>> rows;
    std::vector<std::string> contents;
    for (const Case& c : cases) {
        contents.push_back("\xff\xd8 bytes of " + c.file_name);
        rows.push_back({2001, image(c.file_name, contents.back())});
    }
    const auto observer = run(plan_of(rows));

    EXPECT_EQ(observer->marks(), Marks(std::size(cases), "√"));
    const auto uploads = requests_to("/upload/");
    const auto creations = requests_to("/pins/");
    ASSERT_EQ(uploads.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploads[i]["files"][0]["sha256"], standin::sha256_hex(contents[i]));
        EXPECT_EQ(uploads[i]["files"][0]["file_name"], cases[i].part_name);
        EXPECT_EQ(form_of(creations[2 * i])[1], "text=" + cases[i].pin_text);
    }
}

TEST_F(UploadBatchTest, NoPinWithoutAFileIdAndNoEditWithoutAPinId)
{
    write_faults(Json::array({Json{{"fault", "no_id"}, {"path", "/upload/"}, {"file_name", "noid"}},
                              Json{{"fault", "no_pin_id"}, {"path", "/pins/"}, {"file_name", "nopin"}}}));
    const auto observer =
        run(plan_of({{2001, image("noid.jpg", "1")}, {2001, image("nopin.jpg", "2")}, {2001, image("ok.jpg", "3")}}));

    EXPECT_EQ(observer->marks(), (Marks{"×", "×", "√"}));
    EXPECT_EQ(observer->reasons(), (Marks{"upload-refused", "pin-refused", "pinned"}));
    EXPECT_EQ(observer->outcomes()[0].sentence.chinese, "上传被服务器拒绝：图片处理失败（HTTP 200）");
    EXPECT_EQ(observer->outcomes()[1].sentence.chinese, "建 pin 被服务器拒绝：采集失败（HTTP 200）");
    EXPECT_EQ(observer->outcomes()[1].file_id, 1000001); // the first upload stored nothing
    EXPECT_EQ(requests_to("/upload/").size(), 3u);
    const auto pins = requests_to("/pins/");
    ASSERT_EQ(pins.size(), 3u); // nopin's creation, ok's creation and edit: never '/pins//'
    EXPECT_EQ(pins[0]["target"], "/pins/");
    EXPECT_EQ(pins[1]["target"], "/pins/");
    EXPECT_NE(pins[2]["target"], "/pins//");
}

TEST_F(UploadBatchTest, APauseFollowsEveryRowButTheLast)
{
    const auto observer = run(plan_of({{2001, image("1.jpg", "1")}, {2001, image("2.jpg", "2")}, {2001, image("3.jpg", "3")}}, 2));
    // On the stand-in's clock: the batch returned this long after its last request came in.
    const double returned = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(observer->marks(), (Marks{"√", "√", "√"}));
    const auto uploads = requests_to("/upload/");
    const auto edits = requests_to("/pins/5");
    ASSERT_EQ(uploads.size(), 3u);
    ASSERT_EQ(edits.size(), 3u);
    // The whole pause lies between the end of one row and the start of the next.
    EXPECT_GE(seconds_of(uploads[1]) - seconds_of(edits[0]), 1.99);
    EXPECT_GE(seconds_of(uploads[2]) - seconds_of(edits[1]), 1.99);
    // None after the last: the batch is back as soon as the last answer is in, not a pause later.
    EXPECT_LT(returned - seconds_of(edits[2]), 1.5);
}

// Connections are kept: a row's three requests go over one, the next row's too while the
// service holds it open. One the service closed during a pause is replaced, with no row
// failed and no request sent twice.
TEST_F(UploadBatchTest, ARowsRequestsShareOneConnectionAndAClosedOneIsReplaced)
{
    struct Case {
        const char* what;
        int keep_alive_seconds;
        int pause_seconds;
        bool rows_share_a_connection;
    };
    const Case cases[] = {
        {"kept through the pause", 30, 0, true},
        {"closed by the service during the pause", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::StandinOptions options = any_file_options();
        options.keep_alive_seconds = c.keep_alive_seconds;
        start(options);
        route_service_to(server_->https_port(), server_->http_port());
        const auto observer =
            run(plan_of({{2001, image("k1.jpg", "1")}, {2001, image("k2.jpg", "2")}}, c.pause_seconds));
        EXPECT_EQ(observer->marks(), (Marks{"√", "√"}));

        std::vector<Json> rows_requests;
        for (const Json& line : log_lines())
            if (line["scheme"] == "http")
                rows_requests.push_back(line);
        ASSERT_EQ(rows_requests.size(), 6u) << "each request exactly once";
        for (std::size_t row = 0; row < 2; ++row)
            for (std::size_t step = 1; step < 3; ++step)
                EXPECT_EQ(rows_requests[row * 3 + step]["connection"], rows_requests[row * 3]["connection"])
                    << "row " << row << " step " << step;
        EXPECT_EQ(rows_requests[3]["connection"] == rows_requests[0]["connection"], c.rows_share_a_connection);
        std::filesystem::remove(log_file_);
    }
}

TEST_F(UploadBatchTest, ASecondBatchSendsEveryRowAgain)
{
    write_faults(Json::array({Json{{"fault", "error_500"}, {"path", "/upload/"}}}));
    const app::BatchPlan plan = plan_of({{2001, image("a.jpg", "a")}});
    EXPECT_EQ(run(plan)->marks(), Marks{"×"});
    write_faults(Json::array());
    EXPECT_EQ(run(plan)->marks(), Marks{"√"});
    EXPECT_EQ(requests_to("/upload/").size(), 2u);
}

TEST_F(UploadBatchTest, AnEmptyPlanSendsNothingAndFinishes)
{
    const auto observer = run(app::BatchPlan{});
    EXPECT_EQ(observer->ended(), app::BatchEnd::finished);
    EXPECT_TRUE(requests_to("/upload/").empty());
    EXPECT_TRUE(observer->started().empty());
}

// A shutdown ends the batch promptly wherever it is: the row in flight is "stopped", no
// further row starts, and the batch ends "stopped".
TEST_F(UploadBatchTest, ShutdownDuringAPauseOrASlowUploadEndsTheBatch)
{
    struct Case {
        const char* where;
        Json faults;
        int pause;
        Marks marks;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"pause", Json::array(), 3600, {"√", "－"}, {"pinned"}},
        {"upload", Json::array({Json{{"fault", "delay"}, {"path", "/upload/"}, {"ms", 600000}}}), 0, {"×", "－"}, {"stopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        write_faults(c.faults);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the stand-in rereads the file
        const std::size_t uploads_before = requests_to("/upload/").size();
        const app::BatchPlan plan = plan_of({{2001, image("a.jpg", "a")}, {2001, image("b.jpg", "b")}}, c.pause);
        RecordingObserver observer(plan.rows.size());
        auto batch = std::async(std::launch::async, [&] { return app::run_batch(plan, session_cookies_, observer); });
        // Into the pause after the first row, or into the first upload, which the stand-in holds.
        if (c.pause != 0) {
            ASSERT_TRUE(observer.wait_for_row(0, std::chrono::seconds(30)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        platform::begin_shutdown();
        // Ten seconds is a liveness bound, not a speed check: unstopped, the batch takes an hour.
        ASSERT_EQ(batch.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(batch.get(), app::BatchEnd::stopped);
        EXPECT_EQ(observer.ended(), app::BatchEnd::stopped);
        EXPECT_EQ(observer.marks(), c.marks);
        EXPECT_EQ(observer.reasons(), c.reasons);
        EXPECT_EQ(observer.started(), std::vector<std::size_t>{0});
        EXPECT_LE(requests_to("/upload/").size(), uploads_before + 1) << "no row after the shutdown";
        platform::reset_shutdown();
    }
}

} // namespace
