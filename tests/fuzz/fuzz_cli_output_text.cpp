// The terminal program's output text on fuzzed bytes (a path or a message of any bytes) and a
// width. json_string gives one valid JSON string in valid UTF-8 with no raw control character,
// and a reader of JSON strings gets the input back whenever the input was valid UTF-8.
// terminal_text gives valid UTF-8 with no control character (C0, DEL, C1) and leaves text
// that had none as it was. escaped_field gives one line of valid UTF-8 with no control character
// from which unescaped_field gets the exact bytes back. fit_to_width stays within the width, on
// character boundaries.

#include "cli/json_writer.h"
#include "cli/output_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/utf8.h"

#include <charconv>

using namespace yejian;

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The JSON string's text, for the escapes the writer uses; false for anything else.
bool read_json_string(std::string_view quoted, std::string& text)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '"')
            return false;
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash is never the last character before the closing quote.
        if (++i >= quoted.size() - 1)
            return false;
        switch (quoted[i]) {
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'u': {
            if (i + 4 >= quoted.size() || quoted.substr(i + 1, 2) != "00")
                return false;
            const int high = hex_digit(quoted[i + 3]), low = hex_digit(quoted[i + 4]);
            if (high < 0 || low < 0)
                return false;
            text += static_cast<char>(high * 16 + low);
            i += 4;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool has_control(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parts = fuzz::split_input(fuzz::as_text(data, size), 2);
    const std::string_view text = parts[0];
    std::size_t width = 0;
    std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), width);
    width %= 1000;

    const std::string json = cli::json_string(text);
    FUZZ_CHECK(fuzz::is_valid_utf8(json));
    std::string read_back;
    FUZZ_CHECK(read_json_string(json, read_back));
    for (char c : json)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    if (fuzz::is_valid_utf8(text))
        FUZZ_CHECK(read_back == text);

    const std::string shown = cli::terminal_text(text);
    FUZZ_CHECK(fuzz::is_valid_utf8(shown));
    FUZZ_CHECK(!has_control(shown));
    if (fuzz::is_valid_utf8(text) && !has_control(text))
        FUZZ_CHECK(shown == text);

    const std::string escaped = cli::escaped_field(text);
    FUZZ_CHECK(fuzz::is_valid_utf8(escaped));
    FUZZ_CHECK(!has_control(escaped));
    FUZZ_CHECK(cli::unescaped_field(escaped) == text);
    FUZZ_CHECK(text::utf8::is_well_formed(text) == fuzz::is_valid_utf8(text));

    const std::string fitted = cli::fit_to_width(shown, width);
    FUZZ_CHECK(fuzz::is_valid_utf8(fitted));
    FUZZ_CHECK(cli::display_width(fitted) <= width);
    if (cli::display_width(shown) <= width)
        FUZZ_CHECK(fitted == shown);
    else if (width > 0)
        FUZZ_CHECK(fitted.ends_with("…") && shown.starts_with(fitted.substr(0, fitted.size() - 3)));
    return 0;
}
