/*
 * Makes text from outside fit for output, walking it one UTF-8 unit at a time with utf8::unit_at
 * and deciding for each unit whether to keep it, escape its bytes or replace it. terminal_text and
 * escaped_field share append_hex_escapes, and unescaped_field reverses escaped_field byte for
 * byte. display_width, fit_to_width and pad_to_width all count columns through unit_width, which
 * gives a control character the width of the escapes terminal_text writes for it. A width is
 * therefore right for text that has already been through terminal_text.
 */
#include "cli/output_text.h"

#include "text/utf8.h"

#include <algorithm>

namespace yejian::cli {
namespace {

namespace utf8 = text::utf8;

// Both bounds are inclusive, as in_ranges tests with >= and <=.
struct Range {
    char32_t first;
    char32_t last;
};

// Characters a terminal draws in two columns: the East Asian wide and full-width blocks and the
// emoji blocks.
constexpr Range wide_ranges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},
    {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2757, 0x2757},
    {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters that take no column of their own.
constexpr Range zero_width_ranges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

// A linear scan in which the order of the ranges does not matter. N is deduced from the array
// reference, so only a whole array can be passed, not a pointer.
template <std::size_t N>
bool in_ranges(char32_t c, const Range (&ranges)[N])
{
    for (const Range& range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

// Covers C0 (below 0x20), DEL (0x7F) and C1 (0x80 to 0x9F), the set terminal_text and
// escaped_field refuse to pass as it is.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

void append_hex_escapes(std::string& out, std::string_view bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        // The cast matters: where char is signed, a byte such as 0x9B would shift to a negative
        // index. With it, 0x9B gives "\x9b".
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

// Accepts both cases, although escaped_field writes only lower case, so a hand-written "\x1B" also
// decodes. -1 marks a byte that is not a hex digit.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The tests run in order, and the order matters: the zero-width range 0x1F3FB to 0x1F3FF lies
// inside the wide range 0x1F300 to 0x1F64F, so testing zero width first gives those code points 0
// columns, not 2.
std::size_t unit_width(const utf8::Unit& unit)
{
    // An invalid byte is drawn as U+FFFD and a control as its escapes (see terminal_text).
    if (!unit.valid)
        return 1;
    // Each byte becomes four characters "\xNN", so a two-byte C1 control counts 8 columns.
    if (is_control(unit.code_point))
        return 4 * unit.length;
    if (in_ranges(unit.code_point, zero_width_ranges))
        return 0;
    return in_ranges(unit.code_point, wide_ranges) ? 2 : 1;
}

} // namespace

// An invalid unit becomes one utf8::replacement, and a control's bytes become escapes. For
// example, "a", ESC, "b" comes out as the six characters a\x1bb.
std::string terminal_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        if (!unit.valid)
            out += utf8::replacement;
        else if (is_control(unit.code_point))
            append_hex_escapes(out, text.substr(at, unit.length));
        else
            out.append(text.substr(at, unit.length));
        at += unit.length;
    }
    return out;
}

// The fast-path test fails for any byte of 0x80 or more whether char is signed or not, so all
// non-ASCII text takes the walk below. A backslash is excluded because it has to be doubled.
std::string escaped_field(std::string_view text)
{
    // Most paths are printable ASCII, which goes as it is: a sync of a large folder names
    // every file it holds back, and the unit-by-unit walk below cost more than judging it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        const std::string_view bytes = text.substr(at, unit.length);
        // A malformed unit is escaped before the code-point tests, so its raw bytes never pass
        // through. Tab and line feed take their short escapes ahead of the generic control branch.
        // For example, a, tab, b, backslash becomes a\tb\\.
        if (!unit.valid)
            append_hex_escapes(out, bytes);
        else if (unit.code_point == '\t')
            out += "\\t";
        else if (unit.code_point == '\n')
            out += "\\n";
        else if (unit.code_point == '\\')
            out += "\\\\";
        else if (is_control(unit.code_point))
            append_hex_escapes(out, bytes);
        else
            out.append(bytes);
        at += unit.length;
    }
    return out;
}

// Works byte by byte, with no UTF-8 decoding. Anything that is not a complete escape is copied: a
// trailing lone backslash, or "\x" without two hex digits after it, whose backslash is copied here
// and whose 'x' is copied on the next pass.
std::string unescaped_field(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (c != '\\' || at + 1 >= text.size()) {
            out += c;
        } else if (next == 't' || next == 'n' || next == '\\') {
            out += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
            ++at;
        } else if (next == 'x' && at + 3 < text.size() && hex_value(text[at + 2]) >= 0 && hex_value(text[at + 3]) >= 0) {
            // For example, "\x9b" gives 9*16+11 = 155. Together with the loop's ++at, the jump of
            // 3 moves past all four characters.
            out += static_cast<char>(hex_value(text[at + 2]) * 16 + hex_value(text[at + 3]));
            at += 3;
        } else {
            out += c;
        }
    }
    return out;
}

// No escaping is done here: a field holding a tab or line feed would break the line into other
// fields, so text from outside goes through escaped_field first. An empty list gives just "\n".
std::string tab_line(std::initializer_list<std::string_view> fields)
{
    std::string line;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            line += '\t';
        first = false;
        line.append(field);
    }
    return line + "\n";
}

// The output is twice the input length, with no separators; empty input gives an empty string.
std::string hex_bytes(std::string_view text)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        width += unit_width(unit);
        at += unit.length;
    }
    return width;
}

// Zero columns leave no room even for the ellipsis, so the result is empty. Otherwise units are
// kept while they fit in columns - 1. For example, "a中b" at 2 columns is 4 wide: "a" takes 1, "中"
// would reach 3, so the result is "a…". A zero-width unit right at the limit is still kept.
std::string fit_to_width(std::string_view text, std::size_t columns)
{
    if (display_width(text) <= columns)
        return std::string(text);
    if (columns == 0)
        return {};
    // Room for the ellipsis, which takes one column.
    std::size_t width = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        const std::size_t next = width + unit_width(unit);
        // columns - 1 cannot wrap below zero, because columns == 0 has already returned.
        if (next > columns - 1)
            break;
        width = next;
        at += unit.length;
    }
    return std::string(text.substr(0, at)) + "…";
}

// Text already at or over `columns` comes back unchanged; the blanks added make up the shortfall
// in columns, not bytes.
std::string pad_to_width(std::string_view text, std::size_t columns)
{
    const std::size_t width = display_width(text);
    std::string padded(text);
    if (width < columns)
        padded.append(columns - width, ' ');
    return padded;
}

} // namespace yejian::cli
