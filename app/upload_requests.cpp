/*
 * Builds, as pure text, the three requests that turn a file into a pin: a multipart upload of the
 * file, a form that creates the pin from the returned file id, and a form that edits the pin's
 * text and link. Header blocks name the board or pin in their Referer. Helpers check a returned
 * pin id, turn the upload answer's number into a file id, and read the pause box's text as an
 * integer. None of it keeps state, so the same inputs always give the same bytes.
 */
#include "app/upload_requests.h"

#include "app/service_constants.h"
#include "text/url_encoding.h"

#include <cmath>
#include <limits>

namespace yejian::app {
namespace {

// In multipart bodies a part delimiter is "--" followed by the boundary, so this string is the
// header's boundary with two more dashes in front; the two constants must change together.
constexpr std::string_view delimiter = "-----------------------------7e02275259081e";
constexpr std::string_view boundary = "---------------------------7e02275259081e";

// '"', CR and LF would end the quoted file name or the part's header early.
std::string escape_file_name(std::string_view name8)
{
    // Each of the three characters grows to three bytes; every other byte, including UTF-8
    // multibyte sequences, is copied unchanged.
    std::string escaped;
    escaped.reserve(name8.size());
    for (char c : name8) {
        switch (c) {
        case '"': escaped += "%22"; break;
        case '\r': escaped += "%0D"; break;
        case '\n': escaped += "%0A"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Form values go through url_encode, so "&" or "=" in a description or link cannot start a new
// field.
std::string encoded_form_value(std::string_view text) { return text::url_encode(text, /*keep_unreserved=*/true); }

} // namespace

std::string service_origin() { return std::string("http://") + service::host; }

std::vector<web::HeaderLine> upload_headers(std::int64_t board_id)
{
    return {{"Accept", "application/json"},
            {"X-Requested-With", "XMLHttpRequest"},
            {"Content-Type", "multipart/form-data; boundary=" + std::string(boundary)},
            {"Referer", service_origin() + "/boards/" + std::to_string(board_id) + "/"}};
}

std::vector<web::HeaderLine> edit_headers(std::string_view pin_id)
{
    return {{"X-Request", "JSON"},
            {"X-Requested-With", "XMLHttpRequest"},
            {"Accept", "application/json"},
            {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
            {"Referer", service_origin() + "/pins/" + std::string(pin_id) + "/edit/"}};
}

std::string upload_header_block(std::int64_t board_id) { return web::joined_header_lines(upload_headers(board_id)); }

std::string edit_header_block(std::string_view pin_id) { return web::joined_header_lines(edit_headers(pin_id)); }

std::string multipart_head(std::string_view name8)
{
    // The blank line after Content-Type ends the part's headers, so the file's bytes must come
    // directly after this text.
    return std::string(delimiter) + "\r\n"
           "Content-Disposition: form-data; name=\"file\"; filename=\"" + escape_file_name(name8) + "\"\r\n"
           "Content-Type: image/jpeg\r\n"
           "\r\n";
}

std::string_view multipart_tail()
{
    // Built once on first use; the returned view stays valid for the rest of the program.
    static const std::string tail = "\r\n" + std::string(delimiter) + "--\r\n";
    return tail;
}

std::string multipart_body(std::string_view name8, std::string_view file_bytes)
{
    std::string body = multipart_head(name8);
    // One reservation covers the file, so appending a large image does not reallocate along the
    // way.
    body.reserve(body.size() + file_bytes.size() + multipart_tail().size());
    body += file_bytes;
    body += multipart_tail();
    return body;
}

std::string pin_form(std::int64_t board_id, std::string_view name8, std::int64_t file_id)
{
    return "board_id=" + std::to_string(board_id) + "&text=" + encoded_form_value(name8) + "&check=true&file_id=" +
           std::to_string(file_id) + "&via=1&share_button=0";
}

std::string edit_form(std::int64_t board_id, std::string_view name8, std::string_view source_link)
{
    return "board_id=" + std::to_string(board_id) + "&text=" + encoded_form_value(name8) +
           "&link=" + encoded_form_value(source_link) + "&";
}

// A pin id from an answer goes into a URL path and a Referer line, so anything besides these
// characters, or an empty id, is refused.
bool is_plain_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

std::int64_t whole_number_toward_zero(double number)
{
    // NaN and ±infinity give 0, which a batch does not accept as a file id.
    if (!std::isfinite(number))
        return 0;
    const double whole = std::trunc(number);
    // 2^63 is exact as a double, so 9.3e18 gives INT64_MAX and -1e19 gives INT64_MIN, while -2^63
    // itself casts exactly; 12.9 gives 12 and -3.7 gives -3.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (whole >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (whole < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

std::int32_t integer_value_of_text(std::string_view text)
{
    // Fold full-width forms (U+FF01..U+FF5E, UTF-8 EF BC 81 .. EF BD 9E) and U+3000 to ASCII.
    std::string folded;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        // The i + 2 bound keeps all three bytes of a sequence inside the text; a sequence cut
        // short at the end is copied byte by byte.
        if (i + 2 < text.size() && b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) {
            folded += ' ';
            i += 3;
        } else if (i + 2 < text.size() && b(0) == 0xEF && (b(1) == 0xBC || b(1) == 0xBD) && b(2) >= 0x80 && b(2) <= 0xBF) {
            // Example: "５" is EF BC 95, so code is 0xFF00 + 0 + 0x15 = 0xFF15, which folds to 0x15
            // - 0x01 + 0x21 = 0x35, "5"; EF BD 9E gives 0xFF5E and folds to "~".
            const unsigned code = 0xFF00 + ((b(1) - 0xBC) << 6) + (b(2) - 0x80);
            if (code >= 0xFF01 && code <= 0xFF5E) {
                folded += char(code - 0xFF01 + 0x21);
                i += 3;
                continue;
            }
            folded += text[i++];
        } else {
            folded += text[i++];
        }
    }
    std::size_t i = 0;
    // '\t' through '\r' covers tab, LF, VT, FF and CR.
    while (i < folded.size() && (folded[i] == ' ' || (folded[i] >= '\t' && folded[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-'))
        negative = folded[i++] == '-';
    std::int64_t value = 0;
    for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i) {
        value = value * 10 + (folded[i] - '0');
        // The cap sits one above INT32_MAX so that a negative run can still reach INT32_MIN
        // exactly: "-99999999999" gives -2147483648, and "99999999999" is cut to 2147483647 below.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            value = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1; // held, digits read on
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

} // namespace yejian::app
