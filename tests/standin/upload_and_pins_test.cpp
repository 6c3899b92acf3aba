// Upload, pin creation and pin edit as the uploader sends them, the session they need, what
// the overview page shows of them, and that all of it survives a restart of the stand-in.

#include "standin_fixture.h"

#include "standin/digest.h"

namespace yejian::standin::testing {
namespace {

namespace fs = std::filesystem;

// All 256 byte values, NUL, CR and LF among them, followed by text that is close to the multipart
// delimiter.
std::string every_byte_value()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // Close to the delimiter, but not it: a correct parser keeps it as file content.
    bytes += "\r\n----------------------------7e02275259081e\r\n--\r\n";
    return bytes;
}

std::string sample_image()
{
    return read_file(fs::path(YEJIAN_SOURCE_DIR) / "standin/samples/西湖日落.jpg");
}

class UploadAndPins : public StandinFixture {
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        start();
        cookies_ = sign_in_demo();
    }

    // Returns 0 when no answer came or the answer has no id. Real ids start at 1, which is why the
    // tests check for a value of at least 1.
    std::int64_t upload_id(std::string_view name, std::string_view bytes)
    {
        auto result = upload(cookies_, name, bytes);
        if (!result)
            return 0;
        // Parsing without exceptions turns a body that is not JSON into a discarded value, and
        // contains() is false on that.
        Json answer = Json::parse(result->body, nullptr, false);
        return answer.contains("id") ? answer["id"].get<std::int64_t>() : 0;
    }

    // Gives null when no answer came, so a call like contains("pin") on the result reads as
    // refused.
    Json post(const std::string& path, const std::string& form, const std::string& cookies)
    {
        auto result = post_form(path, cookies, form);
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }

    // The default text is percent-encoded. PinNeedsABoardOfTheAccountAndAnUploadedFile shows it
    // stored as raw_text "风景".
    std::string pin_form(std::int64_t board, std::int64_t file_id, const std::string& text = "%E9%A3%8E%E6%99%AF")
    {
        return "board_id=" + std::to_string(board) + "&text=" + text + "&check=true&file_id=" +
               std::to_string(file_id) + "&via=1&share_button=0";
    }

    std::string cookies_;
};

// The stored file must hold exactly the bytes that were sent. The last log line must record the
// UTF-8 name, the size and the SHA-256 of the file, plus the SHA-256 of the whole body, which must
// equal the hash of multipart_body() built from the same name and bytes.
TEST_F(UploadAndPins, UploadStoresTheBytesExactlyUnderTheUtf8Name)
{
    const std::string bytes = every_byte_value();
    auto result = upload(cookies_, "风景 照片", bytes);
    ASSERT_TRUE(result);
    Json answer = Json::parse(result->body);
    ASSERT_TRUE(answer.contains("id"));
    std::int64_t id = answer["id"];
    EXPECT_GE(id, 1);
    EXPECT_EQ(read_file(data_dir_ / "files" / std::to_string(id)), bytes);
    EXPECT_FALSE(set_cookie_headers(*result).empty()) << "an upload renews a cookie";

    Json logged = log_lines().back();
    ASSERT_EQ(logged["files"].size(), 1u);
    EXPECT_EQ(logged["files"][0]["file_name"], "风景 照片");
    EXPECT_EQ(logged["files"][0]["size"], bytes.size());
    EXPECT_EQ(logged["files"][0]["sha256"], sha256_hex(bytes));
    EXPECT_EQ(logged["body_sha256"], sha256_hex(multipart_body("风景 照片", bytes)));
}

TEST_F(UploadAndPins, WithoutTheSwitchOnlyImagesAreTaken)
{
    StandinOptions options; // as the demo runs it
    start(options);
    cookies_ = sign_in_demo();
    auto refused = upload(cookies_, "notes", "just some text");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    const Json answer = Json::parse(refused->body);
    EXPECT_FALSE(answer.contains("id"));
    EXPECT_NE(answer["msg"].get<std::string>().find("图片"), std::string::npos) << refused->body;
    // The RIFF sample holds NUL bytes, so it is built with an explicit length of 16. A plain C
    // string would end at the first NUL.
    for (const std::string& image : {sample_image(), std::string("\x89PNG\r\n\x1a\n rest"), std::string("GIF89a rest"),
                                     std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), std::string("BM rest")})
        EXPECT_GE(upload_id("img", image), 1) << image.substr(0, 8);
}

TEST_F(UploadAndPins, EmptyNameAndEmptyFileMakeTheSmallestBody)
{
    // With an empty name and an empty file, the body is only the fixed multipart framing: 180
    // bytes.
    ASSERT_EQ(multipart_body("", "").size(), 180u);
    std::int64_t id = upload_id("", "");
    ASSERT_GE(id, 1);
    EXPECT_EQ(fs::file_size(data_dir_ / "files" / std::to_string(id)), 0u);
}

// No cookie, a forged sid and a uid on its own must each be refused both an upload and a pin.
// Afterwards the files folder must still hold only the one signed-in upload.
TEST_F(UploadAndPins, EverythingButSignInAndPagesNeedsTheSession)
{
    std::int64_t id = upload_id("a", "x");
    ASSERT_GE(id, 1);
    for (const std::string& cookies : {std::string(), std::string("sid=forged"), std::string("uid=100001")}) {
        auto refused = upload(cookies, "b", "y");
        ASSERT_TRUE(refused);
        EXPECT_FALSE(Json::parse(refused->body).contains("id")) << cookies;
        EXPECT_FALSE(post("/pins/", pin_form(2001, id), cookies).contains("pin")) << cookies;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(data_dir_ / "files"), fs::directory_iterator()), 1);

    std::string pin_id = json_text(post("/pins/", pin_form(2001, id), cookies_)["pin"]["pin_id"]);
    // Editing an existing pin without cookies is refused as well.
    EXPECT_FALSE(post("/pins/" + pin_id + "/", "board_id=2001&text=x&link=y&", "").contains("pin"));
}

// Each form in the list must be refused: a 32-bit-cut board id, a negative board, a board the
// account lacks, a file id never uploaded, a board id that is not a number, a form without
// file_id, and an empty form. The full 64-bit board id is then accepted.
TEST_F(UploadAndPins, PinNeedsABoardOfTheAccountAndAnUploadedFile)
{
    std::int64_t id = upload_id("风景", sample_image());
    ASSERT_GE(id, 1);
    const std::string refused[] = {
        pin_form(-1294967295, id), // 3000000001 cut to 32 bits
        pin_form(-1, id),
        pin_form(9999, id),
        pin_form(2001, id + 1000),
        "board_id=2001x&text=a&check=true&file_id=" + std::to_string(id) + "&via=1&share_button=0",
        "board_id=2001&text=a",
        "",
    };
    for (const std::string& form : refused)
        EXPECT_FALSE(post("/pins/", form, cookies_).contains("pin")) << form;

    Json made = post("/pins/", pin_form(3000000001, id), cookies_);
    ASSERT_TRUE(made["pin"]["pin_id"].is_number_integer());
    EXPECT_EQ(made["pin"]["board_id"], 3000000001);
    EXPECT_EQ(made["pin"]["raw_text"], "风景");
}

// The pin text and the link are given as HTML. The overview, read over plain HTTP without a
// session, must escape the text, make an anchor only from the https link, never from the
// javascript: one, and point each image at /files/<id>. That path must serve the exact bytes as
// image/jpeg.
TEST_F(UploadAndPins, EditRecordsTheLinkAndTheOverviewShowsItEscaped)
{
    const std::string image = sample_image();
    std::int64_t id = upload_id("x", image);
    std::string pin_id = json_text(post("/pins/", pin_form(2002, id, "%3Cb%3E%E7%8C%AB%26%E7%8B%97%3C%2Fb%3E"), cookies_)["pin"]["pin_id"]);
    Json edited = post("/pins/" + pin_id + "/",
                       "board_id=2002&text=%3Cb%3E%E7%8C%AB%26%E7%8B%97%3C%2Fb%3E&link=https%3A%2F%2Fyejian.example%2Fuploader%2F&",
                       cookies_);
    EXPECT_EQ(edited["pin"]["link"], "https://yejian.example/uploader/");
    EXPECT_EQ(json_text(edited["pin"]["pin_id"]), pin_id);
    // Editing a pin id that was never made gives no pin.
    EXPECT_FALSE(post("/pins/987654321/", "board_id=2002&text=a&link=b&", cookies_).contains("pin"));

    std::int64_t other = upload_id("y", image);
    std::string other_pin = json_text(post("/pins/", pin_form(2002, other), cookies_)["pin"]["pin_id"]);
    post("/pins/" + other_pin + "/", "board_id=2002&text=a&link=javascript%3Aalert(1)&", cookies_);

    auto page = http_client()->Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("&lt;b&gt;猫&amp;狗&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page->body.find("<b>猫"), std::string::npos);
    EXPECT_NE(page->body.find("<a href=\"https://yejian.example/uploader/\">"), std::string::npos);
    EXPECT_EQ(page->body.find("href=\"javascript"), std::string::npos);
    EXPECT_NE(page->body.find("<img src=\"/files/" + std::to_string(id) + "\""), std::string::npos);

    auto thumbnail = http_client()->Get("/files/" + std::to_string(id));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->body, image);
    EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/jpeg");
}

// Two uploads share a file name and one has its own. Each gets one pin, and then the first pin is
// edited onto another board. The counts per file name must stay 2 and 1, the edited pin must be
// listed first with its new board, and the account filter must narrow the listing.
TEST_F(UploadAndPins, PinListingCountsPinsPerUploadedFileName)
{
    EXPECT_EQ(pins_listing()["pins"], Json::array());
    std::int64_t twice = upload_id("同名.jpg", "a");
    std::int64_t again = upload_id("同名.jpg", "b");
    std::int64_t once = upload_id("别的.jpg", "c");
    ASSERT_GE(twice, 1);
    Json first = post("/pins/", pin_form(2001, twice), cookies_);
    post("/pins/", pin_form(2001, again), cookies_);
    post("/pins/", pin_form(2001, once), cookies_);
    std::string pin_id = json_text(first["pin"]["pin_id"]);
    ASSERT_TRUE(post("/pins/" + pin_id + "/", "board_id=3000000001&text=x&link=", cookies_).contains("pin"));

    Json listing = pins_listing("demo@yejian.example");
    EXPECT_EQ(listing["pins_per_file_name"], (Json{{"别的.jpg", 1}, {"同名.jpg", 2}})) << "an edit is no new pin";
    ASSERT_EQ(listing["pins"].size(), 3u);
    EXPECT_EQ(json_text(listing["pins"][0]["pin_id"]), pin_id);
    EXPECT_EQ(listing["pins"][0]["board_id"], 3000000001);
    EXPECT_EQ(listing["pins"][0]["file_id"], twice);
    EXPECT_EQ(listing["pins"][0]["file_name"], "同名.jpg");
    EXPECT_EQ(pins_listing("nobody@yejian.example")["pins"], Json::array());
    EXPECT_EQ(pins_listing()["pins"].size(), 3u);
}

// start() stops the server and starts it again on the same data folder. The old session cookie
// must still work, new file ids must go on above the old ones, and the old pin must stay editable
// and shown.
TEST_F(UploadAndPins, SessionFilesAndPinsSurviveARestart)
{
    std::int64_t first = upload_id("一", "1");
    std::string pin_id = json_text(post("/pins/", pin_form(2001, first), cookies_)["pin"]["pin_id"]);
    start(); // the same data folder

    std::int64_t second = upload_id("二", "2");
    EXPECT_GT(second, first) << "ids are never given twice";
    EXPECT_TRUE(post("/pins/" + pin_id + "/", "board_id=2001&text=a&link=b&", cookies_).contains("pin"));
    auto page = http_client()->Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("pin " + pin_id + ","), std::string::npos);
}

// The data folder is removed first, so the new store takes its first ids from the options.
// 4294967296 + 5 = 4294967301.
TEST_F(UploadAndPins, FirstIdsComeFromTheFlagsAndMayExceed32Bits)
{
    StandinOptions options = any_file_options();
    options.first_file_id = 4294967296 + 5;
    options.first_pin_id = 3000000000;
    fs::remove_all(data_dir_);
    start(options);
    cookies_ = sign_in_demo();
    std::int64_t id = upload_id("a", "b");
    EXPECT_EQ(id, 4294967301);
    EXPECT_EQ(post("/pins/", pin_form(2001, id), cookies_)["pin"]["pin_id"], 3000000000);
}

} // namespace
} // namespace yejian::standin::testing
