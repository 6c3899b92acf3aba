/*
 * Builds the pieces of the sign-in exchange: the sign-in address, its headers and form body, and
 * the user page address. It also reads that page's user JSON into the session's board table.
 * sign_in_form_body wipes its own encoded copy of the password; the body it returns still holds
 * the password, and sign_in_exchanges wipes it with wipe_secret after sending.
 */
#include "app/sign_in_requests.h"

#include "app/service_constants.h"
#include "app/upload_requests.h"
#include "text/json_object.h"
#include "text/text_helpers.h"
#include "text/url_encoding.h"

#include <algorithm>
#include <cstring>

namespace yejian::app {
namespace {

std::string encoded_form_value(std::string_view text)
{
    return text::url_encode(text, /*keep_unreserved=*/true, /*as_utf8=*/true);
}

} // namespace

std::string sign_in_address() { return std::string("https://") + service::host + "/auth/"; }

std::string user_page_address(std::string_view user_url_name)
{
    return service_origin() + "/" + std::string(user_url_name) + "/?j2vonb3l&limit=500&wfl=1";
}

std::vector<web::HeaderLine> sign_in_headers()
{
    return {{"X-Request", "JSON"},
            {"X-Requested-With", "XMLHttpRequest"},
            {"Accept", "application/json"},
            {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
            {"Referer", service_origin() + "/"},
            {"Origin", service_origin()},
            {"Accept-Encoding", "gzip, deflate"}};
}

std::string sign_in_header_block() { return web::joined_header_lines(sign_in_headers()); }

std::string sign_in_form_body(std::string_view email, std::string_view password)
{
    const std::string encoded_email = encoded_form_value(email);
    std::string encoded_password = encoded_form_value(password);
    constexpr std::string_view email_field = "email=";
    constexpr std::string_view password_field = "&password=";
    constexpr std::string_view ref_field = "&_ref=frame";
    // Reserved once, so no reallocation leaves a copy of the password behind.
    std::string body;
    // The exact total of the five parts, so every append below fits the one buffer.
    body.reserve(email_field.size() + encoded_email.size() + password_field.size()
                 + encoded_password.size() + ref_field.size());
    body.append(email_field).append(encoded_email);
    body.append(password_field).append(encoded_password);
    body.append(ref_field);
    // Only the copy made here is wiped; the returned body holds the password until its caller
    // wipes it.
    wipe_secret(encoded_password);
    return body;
}

void wipe_secret(std::string& secret)
{
    // explicit_bzero is not optimised away even though the text is not read again.
    ::explicit_bzero(secret.data(), secret.size());
    // Cleared as well, so the string reads as empty afterwards.
    secret.clear();
}

std::string user_json_of_page(std::string_view page)
{
    // Takes the text between the start marker and "]};", then appends "]}" so the text ends as the
    // object does in the page. A page without the markers gives text that parses as nothing.
    return text::text_between(page, "app.page[\"user\"] = ", "]};") + "]}";
}

void read_board_table(text::JsonObject& user_json, SessionState& state)
{
    // -2 when "boards" is missing or null: an empty table.
    const int count = std::clamp(user_json.member_count("boards"), 0, max_board_count);
    state.replace_board_table(count);
    // Boards past max_board_count are never read. Each record takes the k-th board's id, with any
    // fraction dropped toward zero, and its title.
    for (int k = 0; k < count; ++k) {
        const std::string board = "boards[" + std::to_string(k) + "]";
        BoardRecord& record = state.board_table[static_cast<std::size_t>(k)];
        record.board_id = whole_number_toward_zero(user_json.get_number(board + ".board_id"));
        record.title = user_json.get_text(board + ".title");
    }
}

} // namespace yejian::app
