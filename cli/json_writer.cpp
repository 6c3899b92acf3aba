/*
 * Turns text and values into the fields of a one-line JSON object. json_string quotes and escapes
 * any bytes. Each adder of JsonLine calls name to write a separating comma and the quoted field
 * name, then appends its value to fields_, which line() wraps in braces. The adders return the
 * line itself so calls chain, and fields come out in the order they were added.
 */
#include "cli/json_writer.h"

#include "text/utf8.h"

namespace yejian::cli {

namespace utf8 = text::utf8;

std::string json_string(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Room for the text and its two quotes; escapes can still make the string grow past this.
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        if (!unit.valid) {
            out += utf8::replacement;
        } else if (unit.code_point == '"' || unit.code_point == '\\') {
            out += '\\';
            out += static_cast<char>(unit.code_point);
        } else if (unit.code_point == '\n') {
            out += "\\n";
        } else if (unit.code_point == '\t') {
            out += "\\t";
        } else if (unit.code_point == '\r') {
            out += "\\r";
        } else if (unit.code_point < 0x20 || unit.code_point == 0x7F) {
            out += "\\u00";
            out += hex[unit.code_point >> 4];
            out += hex[unit.code_point & 0xF];
        } else {
            out.append(text.substr(at, unit.length));
        }
        at += unit.length;
    }
    out += '"';
    return out;
}

// A comma goes before every field but the first, which is known by fields_ still being empty. The
// same name given twice is written twice.
void JsonLine::name(std::string_view name)
{
    if (!fields_.empty())
        fields_ += ',';
    fields_ += json_string(name);
    fields_ += ':';
}

JsonLine& JsonLine::text(std::string_view field, std::string_view value)
{
    name(field);
    fields_ += json_string(value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view field, std::int64_t value)
{
    name(field);
    fields_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view field, bool value)
{
    name(field);
    fields_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::null(std::string_view field)
{
    name(field);
    fields_ += "null";
    return *this;
}

JsonLine& JsonLine::text_or_null(std::string_view field, const std::optional<std::string>& value)
{
    return value ? text(field, *value) : null(field);
}

JsonLine& JsonLine::number_or_null(std::string_view field, const std::optional<std::int64_t>& value)
{
    return value ? number(field, *value) : null(field);
}

} // namespace yejian::cli
