// The user page as the uploader reads it: the text between 'app.page["user"] = ' and the first
// "]};", with "]}" put back, must be the user object with its boards, and only with a session.

#include "standin_fixture.h"

#include "standin/digest.h"

namespace yejian::standin::testing {
namespace {

// The path and query of the user page that the tests fetch.
constexpr const char* user_page_target = "/yejian-demo/?j2vonb3l&limit=500&wfl=1";

// The uploader's cut: empty when a marker is missing.
std::string cut_user_json(const std::string& page)
{
    // Worked example: in 'app.page["user"] = {"b":[1]};' the cut runs from '{' up to the first
    // "]};", giving '{"b":[1'. Adding "]}" back gives '{"b":[1]}'.
    const std::string left = "app.page[\"user\"] = ";
    std::size_t start = page.find(left);
    if (start == std::string::npos)
        return {};
    start += left.size();
    std::size_t end = page.find("]};", start);
    if (end == std::string::npos)
        return {};
    return page.substr(start, end - start) + "]}";
}

class UserPage : public StandinFixture {
protected:
    // Gives null when no answer came or the status was not 200. A cut that does not parse gives a
    // discarded value, which is not an object.
    Json fetch_user(const std::string& target, const std::string& cookies)
    {
        httplib::Headers headers;
        if (!cookies.empty())
            headers.emplace("Cookie", cookies);
        auto result = http_client()->Get(target, headers);
        if (!result || result->status != 200)
            return nullptr;
        EXPECT_NE(result->body.find("<script>"), std::string::npos);
        return Json::parse(cut_user_json(result->body), nullptr, false);
    }
};

// The demo account's five boards must come in their stored order, with 32-bit ids and one id above
// 32 bits, and each must have a non-empty title.
TEST_F(UserPage, SessionShowsTheBoardsInOrderWith64BitIds)
{
    start();
    Json user = fetch_user(user_page_target, sign_in_demo());
    ASSERT_TRUE(user.is_object());
    EXPECT_EQ(user["urlname"], "yejian-demo");
    const Json& boards = user["boards"];
    ASSERT_EQ(boards.size(), 5u);
    std::vector<std::int64_t> ids;
    for (const Json& board : boards) {
        ids.push_back(board["board_id"].get<std::int64_t>());
        EXPECT_FALSE(board["title"].get<std::string>().empty());
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2001, 2002, 3000000001, 2004, 2005}));
    EXPECT_EQ(boards[1]["title"], "美食 🍜");
}

// No cookie, an unknown sid and an empty sid must still give the user object, with its urlname but
// with no boards.
TEST_F(UserPage, WithoutSessionTheUserHasNoBoards)
{
    start();
    for (const std::string& cookies : {std::string(), std::string("sid=0123456789abcdef0123456789abcdef"),
                                       std::string("sid=")}) {
        Json user = fetch_user(user_page_target, cookies);
        ASSERT_TRUE(user.is_object()) << cookies;
        EXPECT_EQ(user["urlname"], "yejian-demo");
        EXPECT_TRUE(user["boards"].empty()) << cookies;
    }
}

TEST_F(UserPage, TitlesThatLookLikeTheEndMarkerOrMarkupDoNotBreakTheCut)
{
    // This title holds the end marker "]};", a closing script tag, quotes and an ampersand. It is
    // used both as the user name and as a board title.
    const std::string tricky = "a]};b</script><b>\"'&;";
    Json accounts{{"accounts",
                   {{{"email", "t@example.org"}, {"password_sha256", sha256_hex("pw")}, {"urlname", "tricky"},
                     {"username", tricky}, {"boards", {{{"board_id", 11}, {"title", tricky}}, {{"board_id", 12}, {"title", "]}"}}}}}}}};
    // An accounts file with a single account whose password is stored as the SHA-256 of "pw".
    write_file(dir_ / "accounts.json", json_text(accounts));
    StandinOptions options;
    options.accounts_file = (dir_ / "accounts.json").string();
    start(options);
    // Signs in over HTTPS with the form-encoded email and password. The session cookies come back
    // in the answer's Set-Cookie headers.
    auto signed_in = https_client()->Post("/auth/", "email=t%40example.org&password=pw", "application/x-www-form-urlencoded");
    ASSERT_TRUE(signed_in);

    auto page = http_client()->Get("/tricky/?j2vonb3l&limit=500&wfl=1", {{"Cookie", cookies_of(*signed_in)}});
    ASSERT_TRUE(page);
    // Inside the page, the tricky text must be written so that it neither ends the script nor cuts
    // the user JSON short. In the title tag it must appear HTML-escaped.
    EXPECT_EQ(page->body.find("</script><b>"), std::string::npos) << "the title must not end the script";
    Json user = Json::parse(cut_user_json(page->body), nullptr, false);
    ASSERT_TRUE(user.is_object());
    EXPECT_EQ(user["username"], tricky);
    ASSERT_EQ(user["boards"].size(), 2u);
    EXPECT_EQ(user["boards"][0]["title"], tricky);
    EXPECT_EQ(user["boards"][1]["title"], "]}");
    EXPECT_NE(page->body.find("<title>a]};b&lt;/script&gt;&lt;b&gt;&quot;&#39;&amp;;的画板"), std::string::npos);
}

// The hostile-title switches add their boards after the account's own, only to the account's
// own page, for as many pages as the rule allows; pins on those boards are taken then and
// after, and the overview shows their titles as text.
TEST_F(UserPage, HostileTitleSwitchesAddBoardsThatTakePins)
{
    start();
    // Two rules, each allowed for one page.
    write_faults(Json::array({{{"fault", "formula_boards"}, {"times", 1}}, {{"fault", "escape_board"}, {"times", 1}}}));
    // A fetch without a session gets no boards, and the rule counts below show that it spends
    // neither rule.
    EXPECT_TRUE(fetch_user(user_page_target, "")["boards"].empty()) << "no boards without the session";
    const std::string cookies = sign_in_demo();
    const Json user = fetch_user(user_page_target, cookies);
    // Five boards of the account's own, then five added by the rules.
    ASSERT_EQ(user["boards"].size(), 10u);
    EXPECT_EQ(user["board_count"], 10);
    const std::vector<std::pair<std::int64_t, std::string>> added = {
        {9000000001, "=HYPERLINK(\"http://evil.example/\",\"点这里\")"}, {9000000002, "+cmd|' /C calc'!A0"},
        {9000000003, "-2+3"}, {9000000004, "@SUM(1,1)"}, {9000000011, "\x1B[31m红色\x1B]0;窗口标题\x07\r盖住"}};
    for (std::size_t k = 0; k < added.size(); ++k) {
        EXPECT_EQ(user["boards"][5 + k]["board_id"], added[k].first);
        EXPECT_EQ(user["boards"][5 + k]["title"], added[k].second);
    }
    // A second signed-in fetch shows only the five own boards, since each rule had times 1.
    EXPECT_EQ(fetch_user(user_page_target, cookies)["boards"].size(), 5u) << "the rules were spent";

    auto uploaded = upload(cookies, "red.jpg", "\xFF\xD8\xFF\xE0");
    ASSERT_TRUE(uploaded);
    // A pin on an added board is still accepted after the rules are spent.
    auto pinned = post_form("/pins/", cookies,
                            "board_id=9000000011&text=t&check=true&file_id=" + json_text(Json::parse(uploaded->body)["id"]) +
                                "&via=1&share_button=0");
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->status, 200) << pinned->body;
    auto overview = http_client()->Get("/");
    ASSERT_TRUE(overview);
    // The overview must show the added board's title exactly as stored, inside h3, with the board
    // id and the pin count.
    EXPECT_NE(overview->body.find("<h3>\x1B[31m红色\x1B]0;窗口标题\x07\r盖住 <span class=\"meta\">board 9000000011, 1 pins"),
              std::string::npos);
}

// A user name that no account has gives 404, and the page has no user object to cut.
TEST_F(UserPage, UnknownUserIsNotFound)
{
    start();
    auto result = http_client()->Get("/nobody/?j2vonb3l&limit=500&wfl=1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_TRUE(cut_user_json(result->body).empty());
}

} // namespace
} // namespace yejian::standin::testing
