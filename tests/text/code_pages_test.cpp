/*
 * Tests convert_code_page, which re-encodes a byte string from one charset to another through a
 * stream component, and the UTF-16 and code-page helpers beside it. A table of cases covers
 * charset names, substitutes for characters the target can't hold, replacement of malformed UTF-8,
 * the cut at a zero byte and the empty result for unknown charsets. Further tests cover the start
 * position, long input, the stream component when it is unavailable, and leaving the thread's
 * component initialisation as it was found. A last test compares the one-argument call with the
 * stream over many texts, well formed and not.
 */
#include "text/code_pages.h"

#include "platform/components.h"
#include "text/charset_stream.h"

#include <gtest/gtest.h>

using namespace yejian::text;
namespace platform = yejian::platform;

namespace {

using namespace std::string_literals;

// One row of the parameterised table; an empty from or to takes the conversion's defaults, which
// the cases show keep valid UTF-8 and replace malformed bytes.
struct ConversionCase {
    const char* name;
    std::string bytes;
    std::string from;
    std::string to;
    std::string expected;
};

// Lets gtest print a case by its name instead of dumping its byte strings.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ConvertCodePage : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertCodePage, ConvertsBetweenCharsets)
{
    const auto& c = GetParam();
    EXPECT_EQ(convert_code_page(c.bytes, c.from, c.to), c.expected);
}

const std::string zhong_utf8 = "\xE4\xB8\xAD";
const std::string zhong_gbk = "\xD6\xD0";
const std::string grinning_utf8 = "\xF0\x9F\x98\x80";
const std::string replacement_utf8 = "\xEF\xBF\xBD";

// The last argument names each instance after its case, so a failure reads as
// Cases/ConvertCodePage.Utf8ToGbk rather than by index. Unknown charsets, and a target name that
// carries a converter switch, give an empty string, not a partial result. The string literals with
// the s suffix are needed so that the zero byte reaches the function at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertCodePage,
    testing::Values(
        ConversionCase{"Utf8ToGbk", zhong_utf8, "UTF-8", "GBK", zhong_gbk},
        ConversionCase{"GbkToUtf8", zhong_gbk, "GBK", "UTF-8", zhong_utf8},
        ConversionCase{"CharsetNamesIgnoreCase", zhong_utf8, "utf-8", "gbk", zhong_gbk},
        ConversionCase{"EmojiBecomesSubstituteInGbk", "a" + grinning_utf8 + "b", "UTF-8", "GBK", "a?b"},
        ConversionCase{"AnswerWithChineseAndBrace", "\xE4\xBD\xA0{", "UTF-8", "GBK", "\xC4\xE3{"},
        ConversionCase{"DefaultsKeepValidUtf8", "x" + zhong_utf8 + grinning_utf8, "", "", "x" + zhong_utf8 + grinning_utf8},
        ConversionCase{"AsciiUnchanged", "{\"a\": [1, 2]}\r\n", "", "", "{\"a\": [1, 2]}\r\n"},
        ConversionCase{"InvalidByteReplaced", "a\xFF" "b", "", "", "a" + replacement_utf8 + "b"},
        ConversionCase{"TruncatedSequenceReplaced", "a\xE4\xB8", "", "", "a" + replacement_utf8},
        ConversionCase{"InvalidUtf8BecomesSubstituteInGbk", "a\xFF", "UTF-8", "GBK", "a?"},
        ConversionCase{"ZeroByteEndsText", "ab\0cd"s, "", "", "ab"},
        ConversionCase{"ZeroByteEndsTextInGbk", zhong_utf8 + "\0"s + zhong_utf8, "UTF-8", "GBK", zhong_gbk},
        ConversionCase{"EmptyGivesEmpty", "", "UTF-8", "GBK", ""},
        ConversionCase{"UnknownSourceCharset", "abc", "NO-SUCH-CHARSET", "GBK", ""},
        ConversionCase{"UnknownTargetCharset", "abc", "UTF-8", "NO-SUCH-CHARSET", ""},
        ConversionCase{"ConverterSwitchesAreNotCharsets", "a" + grinning_utf8, "UTF-8", "GBK//IGNORE", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertCodePageStart, ReadsFromTheGivenBytePosition)
{
    EXPECT_EQ(convert_code_page(zhong_utf8 + "ab", "UTF-8", "GBK", 2), "ab");
    EXPECT_EQ(convert_code_page("abc", {}, {}, 0), "abc");
    // A start at or past the end gives an empty string rather than a failure; 99 on three bytes
    // acts the same as 3.
    EXPECT_EQ(convert_code_page("abc", {}, {}, 3), "");
    EXPECT_EQ(convert_code_page("abc", {}, {}, 99), "");
    // The stream refuses a negative position and reads from the start.
    EXPECT_EQ(convert_code_page("abc", {}, {}, -1), "abc");
}

TEST(ConvertCodePageWhole, LongTextConvertsCompletely)
{
    std::string utf8, gbk;
    // 300000 bytes of input, so a conversion that returned only part of its output would be
    // caught.
    for (int i = 0; i < 100000; ++i) {
        utf8 += zhong_utf8;
        gbk += zhong_gbk;
    }
    EXPECT_EQ(convert_code_page(utf8, "UTF-8", "GBK"), gbk);
}

TEST(ConvertCodePageComponent, UnavailableStreamGivesEmpty)
{
    EXPECT_EQ(convert_code_page("abc"), "abc"); // registers the stream
    // Availability is a setting that outlives this test, so it is restored at the end; otherwise
    // every later conversion would give an empty string.
    platform::set_component_available(stream_prog_id, false);
    EXPECT_EQ(convert_code_page("abc"), "");
    platform::set_component_available(stream_prog_id, true);
}

TEST(ConvertCodePageComponent, LeavesTheThreadInitialisationAsItFoundIt)
{
    // Each initialisation the conversion makes must be undone. With no scope the depth is 0 before
    // and after. With a ComponentScope open, the conversion must leave that scope's one level in
    // place rather than close it.
    EXPECT_EQ(platform::component_init_depth(), 0);
    convert_code_page(zhong_utf8, "UTF-8", "GBK");
    EXPECT_EQ(platform::component_init_depth(), 0);
    platform::ComponentScope scope;
    convert_code_page(zhong_utf8, "UTF-8", "GBK");
    EXPECT_EQ(platform::component_init_depth(), 1);
}

TEST(CodePageConversions, DecodeEncodeAndAnsiToUtf8)
{
    // multibyte_to_utf16 defaults to UTF-8. A character beyond the basic plane becomes a surrogate
    // pair, a zero byte ends the text, and an unknown code page such as 12345 gives an empty
    // result.
    EXPECT_EQ(multibyte_to_utf16(zhong_utf8 + "a"), u"\u4E2Da");
    EXPECT_EQ(multibyte_to_utf16(zhong_gbk, code_page_gbk), u"\u4E2D");
    EXPECT_EQ(multibyte_to_utf16(grinning_utf8), u"\U0001F600");
    EXPECT_EQ(multibyte_to_utf16("a\0b"s), u"a");
    EXPECT_EQ(multibyte_to_utf16("abc", 12345), u"");

    // In the other direction, '?' stands in for what GBK can't hold, and a lone surrogate becomes
    // the UTF-8 replacement character; a code page of -1 gives an empty string.
    EXPECT_EQ(utf16_to_multibyte(u"\u4E2D", code_page_gbk), zhong_gbk);
    EXPECT_EQ(utf16_to_multibyte(u"\u4E2D\U0001F600"), zhong_utf8 + grinning_utf8);
    EXPECT_EQ(utf16_to_multibyte(u"a\U0001F600b", code_page_gbk), "a?b");
    EXPECT_EQ(utf16_to_multibyte(u"a\xD800" "b"), "a" + replacement_utf8 + "b");
    EXPECT_EQ(utf16_to_multibyte(u"a\0b"s), "a");
    EXPECT_EQ(utf16_to_multibyte(u"abc", -1), "");

    // Without a code page, ansi_to_utf8 uses the local one; the cases expect UTF-8 text to pass
    // through unchanged and each GBK byte to become a replacement character.
    EXPECT_EQ(ansi_to_utf8(zhong_gbk, code_page_gbk), zhong_utf8);
    EXPECT_EQ(ansi_to_utf8("\x80", code_page_gbk), "\xE2\x82\xAC"); // the euro sign of code page 936
    EXPECT_EQ(ansi_to_utf8("plain ASCII"), "plain ASCII");
    EXPECT_EQ(ansi_to_utf8("\xE9\xA3\x8E\xE6\x99\xAF"), "\xE9\xA3\x8E\xE6\x99\xAF");
    EXPECT_EQ(ansi_to_utf8(zhong_gbk), replacement_utf8 + replacement_utf8); // not UTF-8 locally
    EXPECT_EQ(ansi_to_utf8(""), "");
}

} // namespace

namespace {

// UTF-8 to UTF-8 text that is well formed skips the stream; it must give exactly what the
// stream gives (a start position of 0 always takes the stream, and reads everything).
TEST(ConvertCodePageQuickWay, GivesWhatTheStreamGives)
{
    // The fixed texts include malformed sequences of several kinds, truncated sequences, an
    // embedded zero and a leading byte-order mark, beside well-formed text.
    std::vector<std::string> texts = {
        "", "abc", "中文 😀", "\xEF\xBB\xBF" "bom first", "zero\0after"s, "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xE4\xB8", "ok\xFFok", "\xF0\x9F\x98", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
    };
    // And random bytes, most of them malformed, some of them well formed.
    std::uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so the same 2000 texts come up on every
    // run; each call yields bits 16 to 23 of the new state as one byte.
    const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0xFF; };
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Lengths run from 0 to 11 bytes.
        const int length = static_cast<int>(next() % 12);
        for (int k = 0; k < length; ++k) {
            const unsigned byte = next();
            // Odd rounds use the raw byte. Even rounds draw only from 0xE4, 0xB8 and the range
            // 0x80 to 0xBF, so many of those texts form, or nearly form, multi-byte sequences.
            text += static_cast<char>(i % 2 ? byte : (byte % 3 == 0 ? 0xE4 : byte % 3 == 1 ? 0xB8 : 0x80 + byte % 64));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts)
        EXPECT_EQ(convert_code_page(text), convert_code_page(text, "UTF-8", "UTF-8", 0)) << testing::PrintToString(text);
}

} // namespace
