/*
 * Converts UTF-8 into an engine form in which code points above U+FFFF are written as two
 * UTF-8-encoded UTF-16 surrogates, and back again. Both directions walk the input with
 * utf8::unit_at; each byte that starts no valid unit becomes the replacement character, and the
 * walk moves on by one byte.
 */
#include "text/engine_strings.h"

#include "text/utf8.h"

namespace yejian::text {
namespace {

using utf8::Surrogates;
using utf8::append;
using utf8::replacement_character;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string utf8_to_engine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit d = utf8::unit_at(text, at);
        if (!d.valid) {
            append(out, replacement_character);
            ++at;
            continue;
        }
        if (d.code_point >= 0x10000) {
            const char32_t offset = d.code_point - 0x10000;
            // Example: U+1F600 gives offset 0xF600, written as 0xD83D and 0xDE00.
            append(out, 0xD800 + (offset >> 10));
            append(out, 0xDC00 + (offset & 0x3FF));
        } else {
            append(out, d.code_point);
        }
        at += d.length;
    }
    return out;
}

std::string engine_to_utf8(std::string_view engine_text)
{
    std::string out;
    out.reserve(engine_text.size());
    for (std::size_t at = 0; at < engine_text.size();) {
        // Surrogates are accepted here so that encoded surrogates read as code points rather than
        // as invalid bytes.
        const utf8::Unit d = utf8::unit_at(engine_text, at, Surrogates::accepted);
        if (!d.valid) {
            append(out, replacement_character);
            ++at;
            continue;
        }
        at += d.length;
        if (is_high_surrogate(d.code_point) && at < engine_text.size()) {
            const utf8::Unit low = utf8::unit_at(engine_text, at, Surrogates::accepted);
            if (low.valid && is_low_surrogate(low.code_point)) {
                // Rejoins a pair. A high surrogate without a following low one, or a lone low one,
                // becomes the replacement character, and the unit after it is read again on its
                // own.
                append(out, 0x10000 + ((d.code_point - 0xD800) << 10) + (low.code_point - 0xDC00));
                at += low.length;
                continue;
            }
        }
        append(out, is_high_surrogate(d.code_point) || is_low_surrogate(d.code_point)
                             ? replacement_character
                             : d.code_point);
    }
    return out;
}

} // namespace yejian::text
