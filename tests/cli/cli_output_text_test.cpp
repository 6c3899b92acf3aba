// The terminal program's text for output, on its own: JSON strings from any bytes, text made
// harmless for a terminal, and widths in columns for the status line and the report's table.

#include "cli/json_writer.h"
#include "cli/output_text.h"
#include "cli/row_facts.h"
#include "standin/json_text.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace yejian::cli {
namespace {

struct TextCase {
    const char* label;
    std::string input;
    std::string json;     // json_string(input)
    std::string terminal; // terminal_text(input)
};

TEST(CliOutputText, JsonAndTerminalTextSurviveAnyBytes)
{
    const std::vector<TextCase> cases = {
        {"plain", "a.jpg", "\"a.jpg\"", "a.jpg"},
        {"Chinese and emoji kept", "星空🌌.png", "\"星空🌌.png\"", "星空🌌.png"},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"controls", std::string("t\tn\nr\rz\0e\x1B[31m", 14), "\"t\\tn\\nr\\rz\\u0000e\\u001b[31m\"",
         "t\\x09n\\x0ar\\x0dz\\x00e\\x1b[31m"},
        {"DEL and a C1 control", "x\x7Fy\xC2\x9B" "z", "\"x\\u007fy\xC2\x9Bz\"", "x\\x7fy\\xc2\\x9bz"},
        {"stray continuation byte", "a\x80" "b", "\"a\xEF\xBF\xBD" "b\"", "a\xEF\xBF\xBD" "b"},
        {"lead byte at the end", "a\xE5", "\"a\xEF\xBF\xBD\"", "a\xEF\xBF\xBD"},
        {"sequence cut short", "\xE5\xAF" "b", "\"\xEF\xBF\xBD\xEF\xBF\xBD" "b\"", "\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"highest code point kept", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
    };
    for (const TextCase& text : cases) {
        SCOPED_TRACE(text.label);
        EXPECT_EQ(json_string(text.input), text.json);
        EXPECT_EQ(terminal_text(text.input), text.terminal);
        // A strict reader takes it, and gets back what was valid of the input.
        const standin::Json parsed = standin::Json::parse(json_string(text.input));
        EXPECT_EQ(parsed.get<std::string>(), standin::Json::parse(text.json).get<std::string>());
    }
}

TEST(CliOutputText, JsonLineWritesItsFieldsInOrderWithNulls)
{
    JsonLine line;
    line.text("path", "a\"b").number("id", -3).boolean("settled", false).text_or_null("pin", std::nullopt)
        .number_or_null("file", 7).null("none");
    EXPECT_EQ(line.line(), "{\"path\":\"a\\\"b\",\"id\":-3,\"settled\":false,\"pin\":null,\"file\":7,\"none\":null}\n");
}

TEST(CliOutputText, WidthsCountColumnsNotBytes)
{
    EXPECT_EQ(display_width("abc"), 3u);
    EXPECT_EQ(display_width("风景"), 4u);
    EXPECT_EQ(display_width("美食 🍜"), 7u);
    EXPECT_EQ(display_width("e\xCC\x81"), 1u); // e and a combining acute
    EXPECT_EQ(display_width("\xFF"), 1u);      // drawn as U+FFFD

    EXPECT_EQ(fit_to_width("short", 10), "short");
    EXPECT_EQ(fit_to_width("abcdefghij", 5), "abcd…");
    // A wide character that would pass the width is left out whole, never cut in two.
    EXPECT_EQ(fit_to_width("风景照片", 6), "风景…");
    EXPECT_EQ(fit_to_width("风景照片", 5), "风景…");
    EXPECT_EQ(display_width(fit_to_width("a风景照片b", 4)), 4u);
    EXPECT_EQ(fit_to_width("abc", 0), "");

    EXPECT_EQ(pad_to_width("风", 4), "风  ");
    EXPECT_EQ(pad_to_width("toolong", 3), "toolong");
}

} // namespace
} // namespace yejian::cli

namespace yejian::cli {
namespace {

// The lines output's fields: one line whatever the bytes, and a script decoding the escapes as
// documented gets the exact bytes back.
TEST(CliOutputText, EscapedFieldsKeepALineAndGiveTheBytesBack)
{
    const struct {
        std::string input;
        std::string escaped;
    } cases[] = {
        {"/p/西湖 日落.jpg", "/p/西湖 日落.jpg"},
        {"a\tb\nc", "a\\tb\\nc"},
        {"back\\slash", "back\\\\slash"},
        {"\\x41 is no escape once written", "\\\\x41 is no escape once written"},
        {"cr\r esc\x1B[2J del\x7F c1\xC2\x9B", "cr\\x0d esc\\x1b[2J del\\x7f c1\\xc2\\x9b"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"stray \xFF\x80 cut \xE5\xAF", "stray \\xff\\x80 cut \\xe5\\xaf"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escaped_field(c.input), c.escaped);
        EXPECT_EQ(unescaped_field(c.escaped), c.input);
    }
    // Every byte value, alone and next to each other, and in each position of a UTF-8 sequence.
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    for (const std::string& text : {all, all + "星空" + all, std::string("\\\\x") + all}) {
        const std::string escaped = escaped_field(text);
        EXPECT_EQ(unescaped_field(escaped), text);
        EXPECT_TRUE(text::utf8::is_well_formed(escaped));
        for (char ch : escaped)
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << int(ch);
    }
    // Backslashes a script may meet that no writer made are kept as they are.
    EXPECT_EQ(unescaped_field("a\\qb\\x4\\"), "a\\qb\\x4\\");
}

TEST(CliOutputText, PathBytesInHexOnlyWhenTheTextIsNoUtf8)
{
    EXPECT_TRUE(text::utf8::is_well_formed("星空🌌.png"));
    EXPECT_FALSE(text::utf8::is_well_formed("a\xFF"));
    EXPECT_EQ(hex_bytes(std::string("/\xFF\0a", 4)), "2fff0061");
    JsonLine plain;
    add_path_bytes(plain, "/p/星.jpg");
    EXPECT_EQ(plain.line(), "{}\n");
    JsonLine odd;
    add_path_bytes(odd, "/\xFF");
    EXPECT_EQ(odd.line(), "{\"path_bytes\":\"2fff\"}\n");
}

} // namespace
} // namespace yejian::cli
