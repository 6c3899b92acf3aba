#pragma once
// The one reading and writing of UTF-8 that every part of the program uses. Well-formed means
// what RFC 3629 and Unicode's table of well-formed sequences say: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing past U+10FFFF, no sequence cut short. Any bytes may be
// given: a byte that starts no well-formed sequence is one invalid unit of its own, so a walk
// over any text moves on by at least one byte a step and never reads past the end.

#include <cstddef>
#include <string>
#include <string_view>

namespace yejian::text::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;
inline constexpr std::string_view replacement = "\xEF\xBF\xBD";   // U+FFFD written in UTF-8

// One step through a text: the code point at a byte offset and how many bytes it takes.
struct Unit {
    char32_t code_point = 0;   // meaningless when !valid
    std::size_t length = 1;    // 1 for an invalid byte
    bool valid = false;
};

// Whether a surrogate written as three bytes (ED A0..BF xx) counts as a character: only for
// CESU-8, the script engine's own form, which writes a character past U+FFFF as two of them.
enum class Surrogates { rejected, accepted };

// The unit that starts at `at`; an invalid unit of length 1 when `at` is at or past the end.
Unit unit_at(std::string_view text, std::size_t at, Surrogates surrogates = Surrogates::rejected);

// Whether the text is well-formed UTF-8 throughout (an empty text is).
bool is_well_formed(std::string_view text);

// 10xxxxxx: a byte inside a sequence, never the first of a character.
constexpr bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The nearest offset at or before `at` (clamped to the text's size) that is not a continuation
// byte, or 0: where a text can be cut without splitting a character of well-formed text.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at);

// Appends the code point in one to four bytes. Surrogates are written as they are (CESU-8
// needs them); a value past U+10FFFF, which no sequence can hold, becomes U+FFFD.
void append(std::string& out, char32_t code_point);

} // namespace yejian::text::utf8
