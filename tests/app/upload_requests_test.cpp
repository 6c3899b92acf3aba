/*
 * Checks the exact texts the uploader sends: the multipart body that frames a file between fixed
 * delimiters, the two header blocks, the percent-encoded pin and edit forms, the pin-id token
 * check, and the number conversions for a file id and the pause box. expected_body rebuilds the
 * frame on its own, so any change to the body's layout shows up as a mismatch.
 */
#include "app/upload_requests.h"

#include <gtest/gtest.h>

#include <limits>

using namespace yejian::app;

namespace {

// The boundary that upload_header_block announces, with the two extra leading dashes that every
// multipart delimiter line starts with.
const std::string delimiter = "-----------------------------7e02275259081e";

std::string expected_body(const std::string& name, const std::string& file)
{
    // The frame runs: delimiter, part headers with the name inside quotes, a blank line, the
    // file's raw bytes, CRLF, then the closing delimiter ending in "--".
    return delimiter + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: image/jpeg\r\n\r\n" + file + "\r\n" + delimiter + "--\r\n";
}

} // namespace

TEST(MultipartBody, FrameIs180BytesAroundNameAndFile)
{
    // With an empty name and file the body is 180 bytes, so every byte beyond 180 comes from the
    // name and the file.
    EXPECT_EQ(multipart_body("", "").size(), 180u);
    // The explicit length keeps the NUL byte. The CRLF and "--x" bytes look like pieces of a
    // delimiter, yet they must pass through untouched.
    const std::string file("\x00\xff\r\n--x", 7);
    EXPECT_EQ(multipart_body("风景", file), expected_body("风景", file));
    // The name counts as its 6 UTF-8 bytes and the file as 7, giving 193.
    EXPECT_EQ(multipart_body("风景", file).size(), 180u + 6 + 7);
}

TEST(MultipartBody, QuotesAndLineBreaksInTheNameCannotBreakThePart)
{
    // The quote, CR and LF become %22, %0D and %0A, so filename stays a single quoted header
    // value.
    EXPECT_EQ(multipart_body("a\"b\r\nc", "x"), expected_body("a%22b%0D%0Ac", "x"));
}

TEST(RequestTexts, HeaderBlocksAndFormsAreExact)
{
    EXPECT_EQ(upload_header_block(3000000001),
              "Accept: application/json\r\nX-Requested-With: XMLHttpRequest\r\n"
              "Content-Type: multipart/form-data; boundary=---------------------------7e02275259081e\r\n"
              "Referer: http://yejian.example/boards/3000000001/");
    EXPECT_EQ(edit_header_block("98765"),
              "X-Request: JSON\r\nX-Requested-With: XMLHttpRequest\r\nAccept: application/json\r\n"
              "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
              "Referer: http://yejian.example/pins/98765/edit/");
    // A negative board id passes through unchanged. The text is UTF-8, percent-encoded with
    // uppercase hex.
    EXPECT_EQ(pin_form(-1, "风景", 123456),
              "board_id=-1&text=%E9%A3%8E%E6%99%AF&check=true&file_id=123456&via=1&share_button=0");
    // A file id above 32 bits survives. A space becomes %20 rather than "+", and even "_" is
    // encoded.
    EXPECT_EQ(pin_form(7, "a b_c", 4294967296), "board_id=7&text=a%20b%5Fc&check=true&file_id=4294967296&via=1&share_button=0");
    EXPECT_EQ(edit_form(7, "风景", "https://yejian.example/uploader/"),
              "board_id=7&text=%E9%A3%8E%E6%99%AF&link=https%3A%2F%2Fyejian.example%2Fuploader%2F&");
}

TEST(RequestTexts, PinIdMustBeAPlainToken)
{
    for (const char* good : {"98765", "a-B_9"})
        EXPECT_TRUE(is_plain_token(good)) << good;
    // Only letters, digits, "-" and "_" pass. Empty text, "/", CRLF, a space, "%" and non-ASCII
    // text are all refused.
    for (const char* bad : {"", "1/2", "9\r\nX-Evil: 1", "1 2", "%41", "é"})
        EXPECT_FALSE(is_plain_token(bad)) << bad;
}

TEST(RequestTexts, FileIdIsTruncatedTowardZeroIn64Bits)
{
    EXPECT_EQ(whole_number_toward_zero(12.9), 12);
    EXPECT_EQ(whole_number_toward_zero(-7.5), -7);
    EXPECT_EQ(whole_number_toward_zero(3000000001.0), 3000000001);
    // NaN gives 0, and values out of range stop at the int64 limits instead of wrapping.
    EXPECT_EQ(whole_number_toward_zero(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(whole_number_toward_zero(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(whole_number_toward_zero(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(RequestTexts, PauseBoxTextAsInteger)
{
    // Leading spaces (ideographic ones too), a sign (full-width too) and full-width digits are
    // accepted. Parsing stops at the first non-digit, text with no digits gives 0, and the result
    // is clamped to the int32 range.
    const std::pair<const char*, int> cases[] = {
        {"20", 20}, {"", 0}, {"abc", 0}, {"  7s", 7}, {"+5", 5}, {"-3", -3},
        {"２０", 20},            // full-width digits
        {"\xE3\x80\x80\xEF\xBC\x8B\xEF\xBC\x93", 3}, // ideographic space, full-width plus and 3
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(integer_value_of_text(text), value) << text;
}
