#pragma once
// JSON as the terminal program writes it: one object per line, built field by field. Every
// text goes through json_string, which survives any bytes: control characters are escaped,
// well-formed UTF-8 is kept as it is, and each byte that is not well-formed UTF-8 becomes
// U+FFFD, so the output is always valid JSON in valid UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yejian::cli {

// The text as a JSON string, quotes included.
std::string json_string(std::string_view text);

class JsonLine {
public:
    JsonLine& text(std::string_view name, std::string_view value);
    JsonLine& number(std::string_view name, std::int64_t value);
    JsonLine& boolean(std::string_view name, bool value);
    JsonLine& null(std::string_view name);
    // The value, or null when there is none.
    JsonLine& text_or_null(std::string_view name, const std::optional<std::string>& value);
    JsonLine& number_or_null(std::string_view name, const std::optional<std::int64_t>& value);

    // "{...}" and a line feed.
    std::string line() const { return "{" + fields_ + "}\n"; }

private:
    void name(std::string_view name);
    std::string fields_;
};

} // namespace yejian::cli
