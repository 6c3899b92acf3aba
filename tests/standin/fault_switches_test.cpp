// Each fault switch does what it says, for the requests it names and no others.

#include "standin_fixture.h"

#include <chrono>
#include <thread>

namespace yejian::standin::testing {
namespace {

namespace fs = std::filesystem;

class FaultSwitchesTest : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        start();
        cookies_ = sign_in_demo();
    }

    // Parses without throwing: a failed request gives null JSON and a body that is not JSON gives
    // a discarded value, and neither contains "id", so callers simply test for it.
    Json upload_answer(std::string_view name, std::string_view bytes = "image")
    {
        auto result = upload(cookies_, name, bytes);
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }

    // Posts a pin for an upload answer in the same way; a missing or non-JSON answer has no "pin".
    Json make_pin(const Json& upload)
    {
        auto result = post_form("/pins/", cookies_, pin_request(upload));
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }

    // Only the file id varies; the board and the other fields are the same for every pin the tests
    // make.
    static std::string pin_request(const Json& upload)
    {
        return "board_id=2001&text=t&check=true&file_id=" + json_text(upload["id"]) + "&via=1&share_button=0";
    }

    // A file name with no pins is absent from the listing and counts as zero.
    int pins_of(const std::string& file_name) const
    {
        Json counts = pins_listing()["pins_per_file_name"];
        return counts.contains(file_name) ? counts[file_name].get<int>() : 0;
    }

    // Each stored upload leaves one entry in data_dir_/files, so zero here means no upload did its
    // work.
    std::size_t stored_files() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(data_dir_ / "files"), fs::directory_iterator()));
    }

    // Session cookies from sign_in_demo, sent with each upload and pin.
    std::string cookies_;
};

TEST_F(FaultSwitchesTest, MissingIdAndPinIdHitOnlyTheChosenFileNames)
{
    write_faults(Json::array({{{"fault", "no_id"}, {"file_name", "坏图"}},
                              {{"fault", "no_pin_id"}, {"file_name", "半张"}}}));
    // The no_id rule answers 坏图's upload without an id and stores nothing, while 好图 and 半张 upload
    // normally below.
    EXPECT_FALSE(upload_answer("坏图").contains("id"));
    EXPECT_EQ(stored_files(), 0u);
    EXPECT_EQ(log_lines().back()["fault"], "no_id");

    Json good = upload_answer("好图");
    Json half = upload_answer("半张");
    ASSERT_TRUE(good.contains("id"));
    ASSERT_TRUE(half.contains("id"));
    EXPECT_TRUE(make_pin(good)["pin"].contains("pin_id"));
    // 半张's upload succeeded, but its pin answer lacks "pin" because the no_pin_id rule names that
    // file.
    EXPECT_FALSE(make_pin(half).contains("pin"));
}

TEST_F(FaultSwitchesTest, ErrorAnswersReplaceTheWorkUntilSpent)
{
    struct Case {
        Json rule;
        int status;
        const char* retry_after; // the answer's Retry-After
    } cases[] = {
        {{{"fault", "error_500"}}, 500, ""},
        {{{"fault", "not_json"}}, 200, ""},
        {{{"fault", "error_503"}}, 503, ""},
        {{{"fault", "error_503"}, {"retry_after", 7}}, 503, "7"},
    };
    // Each rule is limited to /upload/ and to one use, so after the faulty answer the next upload
    // must succeed again.
    for (const Case& c : cases) {
        const std::string fault = c.rule.dump();
        Json rule = c.rule;
        rule["path"] = "/upload/";
        rule["times"] = 1;
        write_faults(Json::array({rule}));
        auto result = upload(cookies_, "x", "y");
        ASSERT_TRUE(result) << fault;
        EXPECT_EQ(result->status, c.status) << fault;
        EXPECT_EQ(result->get_header_value("Retry-After"), c.retry_after) << fault;
        // Even not_json's 200 carries an HTML page, which the lenient parse marks as discarded.
        EXPECT_NE(result->body.find("<html"), std::string::npos) << fault;
        EXPECT_TRUE(Json::parse(result->body, nullptr, false).is_discarded()) << fault;
        EXPECT_EQ(stored_files(), 0u) << fault;
        EXPECT_TRUE(upload_answer("x").contains("id")) << fault << ": spent after one time";
        // Clears the file stored by the successful upload, so the next case's check for zero
        // stored files holds.
        fs::remove_all(data_dir_ / "files");
        fs::create_directories(data_dir_ / "files");
    }
}

TEST_F(FaultSwitchesTest, DropClosesTheConnectionWithoutAnAnswer)
{
    Json upload = upload_answer("a");
    write_faults(Json::array({{{"fault", "drop"}, {"path", "/pins/*"}}}));
    auto result = post_form("/pins/", cookies_, "board_id=2001&text=t&check=true&file_id=" + json_text(upload["id"]));
    EXPECT_FALSE(result);
    Json logged = log_lines().back();
    EXPECT_EQ(logged["target"], "/pins/");
    EXPECT_TRUE(logged["dropped"].get<bool>());
    // A dropped request is logged with status 0, since no answer was sent.
    EXPECT_EQ(logged["status"], 0);
    EXPECT_TRUE(upload_answer("b").contains("id")) << "other paths are untouched";
}

TEST_F(FaultSwitchesTest, DropMidRequestCutsAnUploadShortAndStoresNothing)
{
    write_faults(Json::array({{{"fault", "drop_mid_request"}, {"path", "/upload/"}}}));
    // 8 << 20 is 8388608 bytes of 'z', so the connection can be cut while the body is still
    // arriving; nothing half-received may be kept.
    auto result = upload(cookies_, "big", std::string(8 << 20, 'z'));
    EXPECT_FALSE(result);
    EXPECT_EQ(stored_files(), 0u);
    EXPECT_TRUE(log_lines().back()["dropped"].get<bool>());
}

TEST_F(FaultSwitchesTest, DelayHoldsTheAnswerBackLongerThanAPatientClientWaits)
{
    write_faults(Json::array({{{"fault", "delay"}, {"path", "/auth/"}, {"ms", 60000}, {"times", 1}}}));
    auto client = https_client();
    // The 60000 ms hold is far beyond this one-second read timeout, so the request fails; times 1
    // then lets the next sign-in through.
    client->set_read_timeout(1, 0);
    auto result = client->Post("/auth/", "email=demo%40yejian.example&password=demo-pass", "application/x-www-form-urlencoded");
    EXPECT_FALSE(result);
    EXPECT_NE(sign_in_demo().find("sid="), std::string::npos) << "the delay is spent";
    // Stopping the stand-in ends the held request at once (TearDown would hang otherwise).
}

TEST_F(FaultSwitchesTest, DropAfterDoesTheWorkButSendsNoAnswer)
{
    write_faults(Json::array({{{"fault", "drop_after"}, {"path", "/upload/"}, {"file_name", "丢"}, {"times", 1}}}));
    // drop_after does the upload's work and then closes without answering, so the client sees a
    // failure while one file is stored.
    EXPECT_FALSE(upload(cookies_, "丢", "bytes")) << "no answer to the upload";
    EXPECT_EQ(stored_files(), 1u) << "yet the file is stored";
    EXPECT_TRUE(log_lines().back()["dropped"].get<bool>());

    Json kept = upload_answer("留");
    ASSERT_TRUE(kept.contains("id")) << "other file names are answered";
    // This rule targets the pin of 留, whose upload was just answered; the pin is made, but its
    // answer is dropped.
    write_faults(Json::array({{{"fault", "drop_after"}, {"path", "/pins/*"}, {"file_name", "留"}}}));
    EXPECT_FALSE(post_form("/pins/", cookies_, pin_request(kept)));
    Json logged = log_lines().back();
    EXPECT_EQ(logged["target"], "/pins/");
    EXPECT_TRUE(logged["dropped"].get<bool>());
    EXPECT_NE(logged["fault"].get<std::string>().find("drop_after"), std::string::npos);
    EXPECT_EQ(pins_of("留"), 1) << "the pin exists although the client never heard of it";
}

TEST_F(FaultSwitchesTest, DelayAfterHoldsBackTheAnswerOfWorkAlreadyDone)
{
    Json first = upload_answer("一");
    Json second = upload_answer("二");
    ASSERT_TRUE(first.contains("id") && second.contains("id"));

    // A client that gives up while the answer is held back leaves a pin behind.
    write_faults(Json::array({{{"fault", "delay_after"}, {"path", "/pins/"}, {"ms", 60000}, {"times", 1}}}));
    // Against a 60000 ms hold, this one-second timeout gives up, yet the pin for 一 already exists.
    auto impatient = http_client();
    impatient->set_read_timeout(1, 0);
    EXPECT_FALSE(impatient->Post("/pins/", {{"Cookie", cookies_}}, pin_request(first),
                                 "application/x-www-form-urlencoded"));
    EXPECT_EQ(pins_of("一"), 1);

    // A client that waits gets the answer in the end.
    write_faults(Json::array({{{"fault", "delay_after"}, {"path", "/pins/"}, {"ms", 300}, {"times", 1}}}));
    auto result = post_form("/pins/", cookies_, pin_request(second));
    ASSERT_TRUE(result);
    EXPECT_TRUE(Json::parse(result->body)["pin"].contains("pin_id"));
    EXPECT_NE(log_lines().back()["fault"].get<std::string>().find("delay_after"), std::string::npos);
    EXPECT_EQ(pins_of("二"), 1);
}

TEST_F(FaultSwitchesTest, RefuseAfterTurnsNewConnectionsAwayForAWhile)
{
    Json made = upload_answer("拒");
    ASSERT_TRUE(made.contains("id"));
    write_faults(Json::array({{{"fault", "refuse_after"}, {"path", "/pins/"}, {"ms", 1500}, {"times", 1}}}));
    // The pin is made, the client gets no answer, and new connections are then refused on both the
    // HTTP and HTTPS ports.
    EXPECT_FALSE(post_form("/pins/", cookies_, pin_request(made)));
    // At once, a resend finds both ports closed to it.
    EXPECT_FALSE(http_client()->Get("/"));
    EXPECT_FALSE(https_client()->Get("/"));

    // Some time later both take connections again; how much later is the stand-in's business.
    Json listing;
    // Polls every 100 ms for up to 300 tries, 30 seconds in all; pins_listing stays null while
    // connections are refused.
    for (int tries = 0; tries < 300 && listing.is_null(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listing = pins_listing();
    }
    ASSERT_FALSE(listing.is_null()) << "still refused after 30 seconds";
    EXPECT_EQ(listing["pins_per_file_name"]["拒"], 1) << "the pin was made before the refusals";
    EXPECT_TRUE(https_client()->Get("/"));
}

TEST_F(FaultSwitchesTest, HugeAnswerIsTheNormalAnswerPaddedToTheSize)
{
    // The 5000000-byte answer still parses and keeps its id, so the padding leaves the normal JSON
    // intact.
    write_faults(Json::array({{{"fault", "huge"}, {"path", "/upload/"}, {"bytes", 5000000}}}));
    auto result = upload(cookies_, "x", "y");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body.size(), 5000000u);
    EXPECT_TRUE(Json::parse(result->body).contains("id"));
}

// Answers anyone on a plain HTTP path could write: markup in the message, JSON nested as deep
// as its bytes go, a cookie with a CR, and the normal answer one byte at a time.
TEST_F(FaultSwitchesTest, HostileAnswersAreServedAsAsked)
{
    // Two one-use rules on the same path: the first upload gets html_msg's answer and the second
    // gets deep_array's, in the order listed.
    write_faults(Json::array({{{"fault", "html_msg"}, {"path", "/upload/"}, {"times", 1}},
                              {{"fault", "deep_array"}, {"path", "/upload/"}, {"bytes", 1001}, {"times", 1}}}));
    auto markup = upload(cookies_, "x", "y");
    ASSERT_TRUE(markup);
    EXPECT_EQ(markup->status, 200);
    EXPECT_EQ(Json::parse(markup->body)["msg"], "<img src=/dev/zero><b>x</b>");
    auto deep = upload(cookies_, "x", "y");
    ASSERT_TRUE(deep);
    // With bytes 1001 the body is 500 '[' then 500 ']', which is 1000 bytes, the deepest balanced
    // nesting that fits.
    EXPECT_EQ(deep->body, std::string(500, '[') + std::string(500, ']'));
    EXPECT_EQ(stored_files(), 0u) << "neither did the work";

    // These two rules act on one upload together: the answer is trickled yet holds an id, the file
    // is stored, and the log names both faults.
    write_faults(Json::array({{{"fault", "cr_cookie"}, {"path", "/upload/"}, {"times", 1}},
                              {{"fault", "trickle"}, {"path", "/upload/"}, {"ms", 1}, {"times", 1}}}));
    auto trickled = upload(cookies_, "x", "y");
    ASSERT_TRUE(trickled);
    EXPECT_TRUE(Json::parse(trickled->body, nullptr, false).contains("id")) << trickled->body;
    EXPECT_EQ(stored_files(), 1u);
    const std::string fault = json_text(log_lines().back()["fault"]);
    EXPECT_NE(fault.find("cr_cookie"), std::string::npos) << fault;
    EXPECT_NE(fault.find("trickle"), std::string::npos) << fault;
}

TEST_F(FaultSwitchesTest, RulesComeFromFlagsAndFromAFileReadAgainWhenItChanges)
{
    StandinOptions options;
    // A rule given as a flag comes in through StandinOptions when start is called with them; it
    // hits /nobody/ and leaves / alone.
    options.fault_rules.push_back(parse_fault_rule(Json{{"fault", "error_500"}, {"path", "/nobody/"}}));
    start(options);
    EXPECT_EQ(http_client()->Get("/nobody/")->status, 500) << "flag rule";
    EXPECT_EQ(http_client()->Get("/")->status, 200);

    write_faults(Json::array({{{"fault", "error_500"}, {"path", "/"}}}));
    EXPECT_EQ(http_client()->Get("/")->status, 500) << "file rule picked up";
    // A truncated faults file is not applied, and the rule read before it stays in force.
    write_file(faults_file_, "{\"faults\": [ {\"fault\": ");
    EXPECT_EQ(http_client()->Get("/")->status, 500) << "a broken file keeps the rules before it";
    fs::remove(faults_file_);
    EXPECT_EQ(http_client()->Get("/")->status, 200) << "a removed file turns its rules off";
}

// Rules are refused for an unknown kind, a missing or mistyped field, a field the kind does not
// take, or a value out of range; refuse_after's 86400001 ms is one past the 86400000 that the next
// test accepts.
TEST(FaultRule, BadRulesAreRefusedWithTheReason)
{
    struct Case {
        const char* rule;
        const char* says;
    } cases[] = {
        {R"({"fault":"explode"})", "unknown fault"},
        {R"({"path":"/"})", "needs \"fault\""},
        {R"({"fault":"delay"})", "needs \"ms\""},
        {R"({"fault":"huge"})", "needs \"bytes\""},
        {R"({"fault":"drop_mid_request","file_name":"a"})", "file_name"},
        {R"({"fault":"drop","times":0})", "\"times\""},
        {R"({"fault":"delay","ms":-5})", "\"ms\""},
        {R"({"fault":"drop","colour":"red"})", "\"colour\""},
        {R"([1,2])", "needs \"fault\""},
        {R"({"fault":"delay_after"})", "needs \"ms\""},
        {R"({"fault":"refuse_after","file_name":"a"})", "needs \"ms\""},
        {R"({"fault":"refuse_after","ms":86400001})", "\"ms\""},
        {R"({"fault":"delay_after","ms":"300"})", "\"ms\""},
        {R"({"fault":"drop_after","file_name":7})", "\"file_name\""},
        {R"({"fault":"deep_array"})", "needs \"bytes\""},
        {R"({"fault":"trickle"})", "needs \"ms\""},
        {R"({"fault":"error_500","retry_after":5})", "only error_503"},
        {R"({"fault":"error_503","retry_after":86401})", "\"retry_after\""},
    };
    // Each bad rule must throw std::runtime_error with the phrase from says in its message; a rule
    // that parses counts as a failure.
    for (const Case& c : cases) {
        try {
            parse_fault_rule(Json::parse(c.rule));
            ADD_FAILURE() << "accepted " << c.rule;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(FaultRule, AfterKindsTakeTheUsualFields)
{
    FaultRule rule = parse_fault_rule(Json::parse(
        R"({"fault":"refuse_after","path":"/pins/*","file_name":"图","times":2,"ms":86400000})"));
    EXPECT_EQ(rule.kind, FaultKind::refuse_after);
    EXPECT_EQ(rule.path, "/pins/");
    EXPECT_TRUE(rule.path_is_prefix);
    EXPECT_EQ(rule.file_name, "图");
    EXPECT_EQ(rule.times_left, 2);
    EXPECT_EQ(rule.delay_ms, 86400000);
    // drop_after needs no ms, unlike delay_after and refuse_after among the refused cases.
    EXPECT_EQ(parse_fault_rule(Json::parse(R"({"fault":"drop_after"})")).kind, FaultKind::drop_after);
}

} // namespace
} // namespace yejian::standin::testing
