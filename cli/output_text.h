#pragma once
// Text from outside (paths with any bytes, the service's messages) made fit for where the
// terminal program writes it. A terminal must never receive a control character from such a
// text (an ESC or a C1 control would start an escape sequence of the path's choosing), and the
// status line must be cut to the terminal's width, counted in columns, not bytes.
//
// Texts are read as UTF-8 by text/utf8.h; a byte that starts no well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short) is one invalid unit of its own.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace yejian::cli {

// For a terminal: every control character (C0, DEL, C1) is shown as the escapes of its bytes
// ("\x1b", "\xc2\x9b"), so the user sees that it was there and the terminal never acts on it;
// every invalid byte becomes U+FFFD.
std::string terminal_text(std::string_view text);

// A field of a line for programs (the lines output: paths, the service's sentences), escaped
// the way C writes strings so that the line stays one line of fields and a script can get the
// exact bytes back: a tab is "\t", a line feed "\n", a backslash "\\", and every other
// control character's bytes and every byte that is not well-formed UTF-8 "\xNN" (two
// lower-case hex digits). Everything else is kept as it is.
std::string escaped_field(std::string_view text);
// The bytes an escaped_field stands for: unescaped_field(escaped_field(t)) == t for any t. A
// backslash that starts none of the four escapes is kept as it is.
std::string unescaped_field(std::string_view text);

// The fields joined by tabs, ending in a line feed; the fields go as they are.
std::string tab_line(std::initializer_list<std::string_view> fields);

// Every byte as two lower-case hex digits.
std::string hex_bytes(std::string_view text);

// The columns a terminal gives the text: 2 for East Asian wide and full-width characters and
// emoji, 0 for combining marks, joiners and variation selectors, 1 for anything else.
std::size_t display_width(std::string_view text);

// The text cut on a character boundary so that it takes at most `columns` columns, its end
// replaced by "…" when it had to be cut.
std::string fit_to_width(std::string_view text, std::size_t columns);

// The text padded with blanks on the right to `columns` columns (never cut).
std::string pad_to_width(std::string_view text, std::size_t columns);

} // namespace yejian::cli
