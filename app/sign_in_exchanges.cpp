#include "app/sign_in_exchanges.h"

#include "app/row_outcome.h"
#include "app/session_state.h"
#include "app/sign_in_requests.h"
#include "text/json_object.h"
#include "web/answer_text.h"
#include "web/web_access.h"

namespace yejian::app {
namespace {

// A completed answer with no user: the account refused, or a fault of the service's own. A
// service in trouble (an overloaded one, a proxy's error page) says nothing of the account, so
// only a client error status or the service's own message count as a refusal.
SignInStatus no_user_status(long status, bool has_message)
{
    if (status >= 500 || status == 429)
        return SignInStatus::answered_wrongly;
    if (has_message || (status >= 400 && status <= 499))
        return SignInStatus::refused;
    return SignInStatus::answered_wrongly;
}

} // namespace

SignInResult sign_in_exchanges(const std::string& email, std::string& password)
{
    SessionState& state = session();
    text::JsonObject json;
    json.init();

    std::string body = sign_in_form_body(email, password);
    wipe_secret(password);
    web::WebCall call;
    call.url = sign_in_address();
    call.method = "POST";
    call.headers = sign_in_headers();
    call.body = body;
    // new_cookies: the session cookie text becomes exactly the cookies this answer sets.
    const web::Response answer = web::web_exchange(call, nullptr, &state.session_cookie_text);
    wipe_secret(body);
    json.parse(web::answer_text_of(answer.body));
    // Replaced on every attempt, whatever the answer: a failed one leaves it empty.
    state.user_url_name = json.get_text("user.urlname");
    if (state.user_url_name.empty()) {
        SignInResult result;
        if (answer.completed()) {
            const std::string msg = one_line(json.get_text("msg"));
            result.status = no_user_status(answer.status, !msg.empty());
            result.detail = (msg.empty() ? std::string() : msg + " ") + "(HTTP " + std::to_string(answer.status) + ")";
        } else {
            result.status = SignInStatus::unreachable;
            result.detail = one_line(answer.error);
        }
        json.destroy();
        return result;
    }

    // The default header block and no cookie text of its own: the session's cookies reach the
    // service through the cookie store.
    const std::string page = web::web_access_text(user_page_address(state.user_url_name));
    // A page without the user JSON parses as nothing and gives an empty board table.
    json.parse(user_json_of_page(page));
    read_board_table(json, state);
    json.destroy();
    return {SignInStatus::signed_in, {}};
}

} // namespace yejian::app
