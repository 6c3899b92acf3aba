// The one UTF-8 reader every part of the program walks texts with: the edges of well-formedness
// (overlong forms, surrogates, past U+10FFFF, sequences cut short) and the cutting and writing
// that rely on them.

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace yejian::text;

namespace {

// The expected result of utf8::unit_at at offset 0 for one byte string.
struct UnitCase {
    const char* label;
    std::string bytes;
    char32_t code_point;   // of the first unit; 0 when it is invalid
    // Every invalid case expects 1: the reader steps one byte past a bad lead, so the next byte is
    // read afresh.
    std::size_t length;    // of the first unit
    bool valid;
};

TEST(Utf8, FirstUnitAtTheEdgesOfWellFormedness)
{
    // Edges follow UTF-8's rules: C0 and C1 could only encode values below 0x80, E0 needs a second
    // byte of at least A0 and F0 at least 90 to avoid overlong forms, ED with A0 to BF would give
    // surrogates, and F4 with 90 or more passes U+10FFFF.
    const UnitCase cases[] = {
        {"ASCII", "A", U'A', 1, true},
        {"NUL", std::string(1, '\0'), 0, 1, true},
        {"last one-byte", "\x7F", 0x7F, 1, true},
        {"first two-byte", "\xC2\x80", 0x80, 2, true},
        {"last two-byte", "\xDF\xBF", 0x7FF, 2, true},
        {"first three-byte", "\xE0\xA0\x80", 0x800, 3, true},
        {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
        {"first after surrogates", "\xEE\x80\x80", 0xE000, 3, true},
        {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"overlong two-byte slash", "\xC0\xAF", 0, 1, false},
        {"overlong two-byte, C1 lead", "\xC1\xBF", 0, 1, false},
        {"overlong three-byte", "\xE0\x9F\xBF", 0, 1, false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 1, false},
        {"high surrogate", "\xED\xA0\x80", 0, 1, false},
        {"low surrogate", "\xED\xBF\xBF", 0, 1, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false},
        {"F5 lead", "\xF5\x80\x80\x80", 0, 1, false},
        {"FF byte", "\xFF", 0, 1, false},
        {"lone continuation", "\x80", 0, 1, false},
        {"two-byte cut short", "\xC3", 0, 1, false},
        {"three-byte cut short", "\xE6\x98", 0, 1, false},
        {"four-byte cut short", "\xF0\x9F\x8C", 0, 1, false},
        {"continuation missing before ASCII", "\xE6" "A\x98", 0, 1, false},
        {"third byte no continuation", "\xE6\x98\x41", 0, 1, false},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.label);
        const utf8::Unit unit = utf8::unit_at(c.bytes, 0);
        EXPECT_EQ(unit.valid, c.valid);
        EXPECT_EQ(unit.length, c.length);
        if (c.valid) {
            EXPECT_EQ(unit.code_point, c.code_point);
        }
        // Each string here is at most one unit, so it is well-formed only when that unit is valid
        // and spans all its bytes.
        EXPECT_EQ(utf8::is_well_formed(c.bytes), c.valid && c.length == c.bytes.size());
    }
}

TEST(Utf8, SurrogatesCountOnlyWhenAccepted)
{
    // CESU-8 writes U+1F30C as two three-byte surrogates.
    const std::string cesu = "\xED\xA0\xBC\xED\xBC\x8C";
    const utf8::Unit high = utf8::unit_at(cesu, 0, utf8::Surrogates::accepted);
    EXPECT_TRUE(high.valid);
    EXPECT_EQ(high.code_point, 0xD83C);
    EXPECT_EQ(utf8::unit_at(cesu, 3, utf8::Surrogates::accepted).code_point, 0xDF0Cu);
    EXPECT_FALSE(utf8::unit_at(cesu, 0).valid);
    // Accepting surrogates lets no overlong form or out-of-range code point in.
    EXPECT_FALSE(utf8::unit_at("\xE0\x9F\xBF", 0, utf8::Surrogates::accepted).valid);
    EXPECT_FALSE(utf8::unit_at("\xF4\x90\x80\x80", 0, utf8::Surrogates::accepted).valid);
}

TEST(Utf8, AWalkOverAnyBytesEndsAtTheEnd)
{
    // All 256 byte values in order: ASCII, lone continuations, overlong leads and bytes that never
    // occur in UTF-8.
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // The second text ends in the cut-short F0 9F, checking that a bad final unit does not step
    // past the end; the empty text must not loop at all.
    for (const std::string& text : {all, "星空🌌" + all + "\xF0\x9F", std::string()}) {
        std::size_t at = 0;
        while (at < text.size()) {
            const utf8::Unit unit = utf8::unit_at(text, at);
            // ASSERT rather than EXPECT: a zero length would leave the walk stuck forever.
            ASSERT_GE(unit.length, 1u);
            at += unit.length;
        }
        EXPECT_EQ(at, text.size());
    }
    // An offset at the end reads as an invalid unit, not as an error.
    EXPECT_FALSE(utf8::unit_at("abc", 3).valid);
    EXPECT_FALSE(utf8::unit_at("", 0).valid);
    EXPECT_TRUE(utf8::is_well_formed(""));
    EXPECT_TRUE(utf8::is_well_formed("星空🌌.png"));
    EXPECT_FALSE(utf8::is_well_formed("星空🌌.png\xE6\x98"));
}

TEST(Utf8, CutsFallOnCharacterBoundaries)
{
    const std::string text = "a星🌌";   // 1 + 3 + 4 bytes
    // Index is the offset asked for. 星 covers bytes 1 to 3 and 🌌 bytes 4 to 7, so offsets 2 and 3
    // fall back to 1 and 5 to 7 fall back to 4; offset 9, past the end, gives the size 8.
    const std::size_t expected[] = {0, 1, 1, 1, 4, 4, 4, 4, 8, 8};
    for (std::size_t at = 0; at < std::size(expected); ++at)
        EXPECT_EQ(utf8::boundary_at_or_before(text, at), expected[at]) << at;
    // Nothing before a text of continuation bytes only but its start.
    EXPECT_EQ(utf8::boundary_at_or_before("\x80\x80\x80", 2), 0u);
    EXPECT_EQ(utf8::boundary_at_or_before("", 5), 0u);
}

TEST(Utf8, EveryCodePointIsWrittenAndReadBack)
{
    // These values sit on each side of every length change and of the surrogate gap, up to the
    // last code point.
    for (char32_t code_point : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                                char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFD}, char32_t{0xFFFF},
                                char32_t{0x10000}, char32_t{0x1F30C}, char32_t{0x10FFFF}}) {
        std::string out;
        utf8::append(out, code_point);
        const utf8::Unit unit = utf8::unit_at(out, 0);
        EXPECT_TRUE(unit.valid) << std::hex << static_cast<std::uint32_t>(code_point);
        EXPECT_EQ(unit.code_point, code_point);
        EXPECT_EQ(unit.length, out.size());
    }
    // A surrogate goes out as its three bytes, for CESU-8; past U+10FFFF there is no sequence.
    std::string surrogate;
    // 0xD800 is written as ED A0 80, which the default reader rejects but Surrogates::accepted
    // reads.
    utf8::append(surrogate, 0xD800);
    EXPECT_EQ(surrogate, "\xED\xA0\x80");
    for (char32_t beyond : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        std::string out;
        utf8::append(out, beyond);
        // out starts empty, so equality shows that only utf8::replacement was written for each
        // out-of-range value.
        EXPECT_EQ(out, utf8::replacement);
    }
}

} // namespace
