// The terminal program's text for output, on its own: JSON strings from any bytes, text made
// harmless for a terminal, and widths in columns for the status line and the report's table.

#include "cli/json_writer.h"
#include "cli/output_text.h"
#include "standin/json_text.h"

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
         "t?n?r?z?e?[31m"},
        {"DEL and a C1 control", "x\x7Fy\xC2\x9B" "z", "\"x\\u007fy\xC2\x9Bz\"", "x?y?z"},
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
