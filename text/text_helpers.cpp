/*
 * ASCII-only case folding, a case-blind search that starts matches only on bytes that are not
 * continuation bytes, and trimming and splitting helpers. text_between calls find_ignoring_case
 * twice. cut_at applies the same boundary rule to a case-sensitive find. trim_spaces_and_tabs and
 * text_before_zero return views into their argument, so the caller's text must outlive the result.
 * The other helpers return copies.
 */
#include "text/text_helpers.h"

#include "text/utf8.h"

#include <algorithm>

namespace yejian::text {
namespace {

constexpr std::string_view ideographic_space = "\xE3\x80\x80";

// Only a to z change, so bytes 0x80 and up, and with them every UTF-8 sequence, pass untouched.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    // The four-iterator std::equal is false when the lengths differ, so "ab" never equals "abc".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return same_ignoring_case(a, b); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && same_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from)
{
    // from may equal text.size(), so an empty needle is found at the end of the text.
    if (from > text.size() || needle.size() > text.size())
        return std::string_view::npos;
    // last is the final index where the needle still fits: a 10-byte text and a 3-byte needle give
    // 7. A from past last finds nothing.
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        // The i < text.size() guard matters only for an empty needle, where i can reach the end.
        if (i < text.size() && utf8::is_continuation_byte(text[i]))
            continue;
        if (same_ignoring_case(text.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         long start_position)
{
    // Positions count from 1: position 5 is index 4, and 0 or a negative number is index 0.
    const std::size_t from = start_position < 1 ? 0 : static_cast<std::size_t>(start_position - 1);
    if (from >= text.size())
        return {};
    const std::size_t left_at = find_ignoring_case(text, left, from);
    if (left_at == std::string_view::npos)
        return {};
    // right is searched for only after the end of left, so the two never overlap. For "<b>x</b>"
    // with "<b>" and "</b>": left_at is 0, inner_begin is 3, right_at is 4, and the result is "x".
    const std::size_t inner_begin = left_at + left.size();
    const std::size_t right_at = find_ignoring_case(text, right, inner_begin);
    if (right_at == std::string_view::npos)
        return {};
    return std::string(text.substr(inner_begin, right_at - inner_begin));
}

std::string_view trim_spaces_and_tabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string trim_blanks(std::string_view text)
{
    // Each pass removes one unit, either one ASCII space or the three bytes of an ideographic
    // space, so any mix of the two is stripped.
    for (;;) {
        if (text.starts_with(' '))
            text.remove_prefix(1);
        else if (text.starts_with(ideographic_space))
            text.remove_prefix(ideographic_space.size());
        else
            break;
    }
    for (;;) {
        if (text.ends_with(' '))
            text.remove_suffix(1);
        else if (text.ends_with(ideographic_space))
            text.remove_suffix(ideographic_space.size());
        else
            break;
    }
    return std::string(text);
}

std::vector<std::string> cut_at(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    // An empty text gives no pieces. A non-empty text with no separator in it gives one piece.
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t begin = 0;
    for (;;) {
        std::size_t at = text.find(separator, begin);
        // A separator never matches from inside a character.
        while (at != std::string_view::npos && utf8::is_continuation_byte(text[at]))
            at = text.find(separator, at + 1);
        if (at == std::string_view::npos)
            break;
        pieces.emplace_back(text.substr(begin, at - begin));
        // Tracing "a,,b" cut at ",": "a", then "" (begin moves to 3), then "b" after the loop.
        // "a," gives only "a".
        begin = at + separator.size();
    }
    if (begin < text.size())
        pieces.emplace_back(text.substr(begin));
    return pieces;
}

std::string_view text_before_zero(std::string_view bytes)
{
    // find gives npos when there is no zero byte, and min clamps that to the size, so the whole
    // view comes back.
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

} // namespace yejian::text
