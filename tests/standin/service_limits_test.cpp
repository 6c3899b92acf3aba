// The limits the real service puts on a client, as the stand-in plays them: a session that
// lapses some time after its sign-in, and uploads beyond a rate turned away with Retry-After.

#include "standin_fixture.h"

#include <thread>

namespace yejian::standin::testing {
namespace {

namespace fs = std::filesystem;

// Form that creates a pin from an uploaded file; only file_id changes between calls.
std::string pin_form(std::int64_t file_id)
{
    return "board_id=2001&text=a&check=true&file_id=" + std::to_string(file_id) + "&via=1&share_button=0";
}

// Gives 0 for a failed request, a body that is not JSON (the parse does not throw) or one without
// "id"; callers then require an id of at least 1.
std::int64_t id_of(const httplib::Result& result)
{
    if (!result)
        return 0;
    const Json answer = Json::parse(result->body, nullptr, false);
    return answer.is_object() && answer.contains("id") ? answer["id"].get<std::int64_t>() : 0;
}

// Skips names starting with ".incoming-", so a half-received upload does not count as stored.
std::size_t stored_files(const fs::path& data_dir)
{
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(data_dir / "files"))
        count += entry.path().filename().string().rfind(".incoming-", 0) == 0 ? 0 : 1;
    return count;
}

class ServiceLimits : public StandinFixture {};

TEST_F(ServiceLimits, ALapsedSessionIsAskedToSignInAgainAndANewOneWorks)
{
    StandinOptions options = any_file_options();
    // With a one-second lifetime, the 1200 ms sleep below lets the session lapse while the test
    // stays short.
    options.session_lifetime_seconds = 1;
    start(options);
    const std::string old_session = sign_in_demo();
    const std::int64_t file_id = id_of(upload(old_session, "a", "x"));
    ASSERT_GE(file_id, 1);
    auto pin = post_form("/pins/", old_session, pin_form(file_id));
    ASSERT_TRUE(pin);
    const std::string pin_id = json_text(Json::parse(pin->body)["pin"]["pin_id"]);

    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const Json demand = Json{{"err", 401}, {"msg", "请先登录"}};
    auto lapsed_upload = upload(old_session, "b", "y");
    auto lapsed_pin = post_form("/pins/", old_session, pin_form(file_id));
    auto lapsed_edit = post_form("/pins/" + pin_id + "/", old_session, "board_id=2001&text=a&link=x");
    // Upload, new pin and edit with the lapsed session must each give the same 401 body.
    for (const httplib::Result* lapsed : {&lapsed_upload, &lapsed_pin, &lapsed_edit}) {
        ASSERT_TRUE(*lapsed);
        EXPECT_EQ((*lapsed)->status, 401);
        EXPECT_EQ(Json::parse((*lapsed)->body, nullptr, false), demand);
    }
    // Nothing was stored after the lapse: still the one file and one pin from before it.
    EXPECT_EQ(stored_files(data_dir_), 1u);
    EXPECT_EQ(pins_listing()["pins"].size(), 1u);

    const std::string new_session = sign_in_demo();
    EXPECT_GE(id_of(upload(new_session, "b", "y")), 1);
}

TEST_F(ServiceLimits, UploadsBeyondTheRateAreTurnedAwayWithRetryAfter)
{
    StandinOptions options = any_file_options();
    // At two uploads a minute, the first two pass and the third, in the same minute, is refused.
    options.max_uploads_per_minute = 2;
    start(options);
    const std::string session = sign_in_demo();
    const std::int64_t first = id_of(upload(session, "a", "x"));
    ASSERT_GE(first, 1);
    ASSERT_GE(id_of(upload(session, "b", "y")), 1);

    auto refused = upload(session, "c", "z");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    const std::string retry_after = refused->get_header_value("Retry-After");
    ASSERT_FALSE(retry_after.empty());
    // Retry-After must be whole seconds, digits only, from 1 to 60 to fit the one-minute window.
    EXPECT_EQ(retry_after.find_first_not_of("0123456789"), std::string::npos) << retry_after;
    const int seconds = std::stoi(retry_after);
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, 60);
    // The refused upload gets no id and leaves no file.
    EXPECT_FALSE(Json::parse(refused->body, nullptr, false).contains("id"));
    EXPECT_EQ(stored_files(data_dir_), 2u);

    // Only uploads count: pins go on.
    auto pin = post_form("/pins/", session, pin_form(first));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->status, 200);
}

} // namespace
} // namespace yejian::standin::testing
