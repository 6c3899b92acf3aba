#pragma once
// Text from outside (paths with any bytes, the service's messages) made fit for where the
// terminal program writes it. A terminal must never receive a control character from such a
// text (an ESC or a C1 control would start an escape sequence of the path's choosing), and the
// status line must be cut to the terminal's width, counted in columns, not bytes.
//
// Texts are read as UTF-8; a byte that starts no well-formed sequence (a stray continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a sequence cut short) is
// one invalid unit of its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace yejian::cli {

// One step through a UTF-8 text: the code point at a byte offset and how many bytes it takes.
struct Utf8Unit {
    char32_t code_point = 0; // meaningless when !valid
    std::size_t length = 1;  // 1 for an invalid byte
    bool valid = false;
};

// The unit that starts at `at` (which must be < text.size()).
Utf8Unit utf8_unit_at(std::string_view text, std::size_t at);

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

// For a terminal: every control character (C0, DEL, C1) becomes '?', every invalid byte U+FFFD.
std::string terminal_text(std::string_view text);

// The columns a terminal gives the text: 2 for East Asian wide and full-width characters and
// emoji, 0 for combining marks, joiners and variation selectors, 1 for anything else.
std::size_t display_width(std::string_view text);

// The text cut on a character boundary so that it takes at most `columns` columns, its end
// replaced by "…" when it had to be cut.
std::string fit_to_width(std::string_view text, std::size_t columns);

// The text padded with blanks on the right to `columns` columns (never cut).
std::string pad_to_width(std::string_view text, std::size_t columns);

} // namespace yejian::cli
