/*
 * Decodes one UTF-8 sequence at a time with strict range checks, checks whole texts with that
 * decoder, finds safe cut points, and encodes code points. unit_at is the core, and is_well_formed
 * walks with it while stepping over ASCII bytes directly. append is the inverse for scalar values,
 * but it writes surrogates unchecked. boundary_at_or_before looks only at the continuation bits.
 */
#include "text/utf8.h"

namespace yejian::text::utf8 {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

} // namespace

Unit unit_at(std::string_view text, std::size_t at, Surrogates surrogates)
{
    // A default Unit is invalid with length 1, so a caller still moves one byte ahead.
    if (at >= text.size())
        return {};
    // byte(k) for k of 1 or more is reached only after the size check on the length, because ||
    // evaluates left to right.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    // The second byte's range is what rules out overlong forms (after E0 and F0), surrogates
    // (after ED) and code points past U+10FFFF (after F4); C0, C1 and F5..FF never lead.
    unsigned char second_low = 0x80, second_high = 0xBF;
    // C0 and C1 are excluded because they could only encode ASCII in an overlong form.
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED && surrogates == Surrogates::rejected)
            second_high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Here the lead is a lone continuation byte (80 to C1 with C0 and C1 included) or F5 to
        // FF.
        return {};
    }
    // at < size is already known, so the subtraction cannot wrap. A truncated sequence is invalid
    // with length 1.
    if (text.size() - at < length || !in_range(byte(1), second_low, second_high))
        return {};
    for (std::size_t k = 2; k < length; ++k)
        if (!in_range(byte(k), 0x80, 0xBF))
            return {};
    // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. E4 B8 AD
    // gives 0x4, then 0x138, then 0x4E2D.
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        code_point = (code_point << 6) | (byte(k) & 0x3F);
    return {code_point, length, true};
}

bool is_well_formed(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // ASCII runs are the common case; no need to decode them.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Unit unit = unit_at(text, at);
        if (!unit.valid)
            return false;
        at += unit.length;
    }
    return true;
}

std::size_t boundary_at_or_before(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    // Stops at 0 even when byte 0 is itself a continuation byte.
    while (at > 0 && is_continuation_byte(text[at]))
        --at;
    return at;
}

void append(std::string& out, char32_t code_point)
{
    // The replacement character then takes the three-byte branch.
    if (code_point > 0x10FFFF)
        code_point = replacement_character;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace yejian::text::utf8
