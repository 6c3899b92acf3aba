#include "cli/session_renewal.h"
#include "cli/language.h"

#include "app/journal_observer.h"
#include "app/session_state.h"
#include "app/sign_in_exchanges.h"
#include "cli/exit_status.h"
#include "cli/output_text.h"
#include "cli/time_text.h"
#include "platform/shutdown.h"

#include <cstdlib>

namespace yejian::cli {

SessionRenewal::SessionRenewal(const Invocation& invocation, CommandContext& context)
    : invocation_(invocation), context_(context), interval_(interval_from_environment()),
      last_sign_in_(std::chrono::steady_clock::now()) // the sign-in before the batch
{
}

std::chrono::seconds SessionRenewal::interval_from_environment()
{
    const char* value = std::getenv("YEJIAN_SIGN_IN_INTERVAL");
    if (value == nullptr || *value == '\0')
        return std::chrono::minutes(10);
    long long seconds = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || seconds > 86'400'000)
            return std::chrono::minutes(10);
        seconds = seconds * 10 + (*c - '0');
    }
    return std::chrono::seconds(seconds);
}

std::optional<std::string> SessionRenewal::sign_in_again()
{
    Console& console = context_.console;
    const std::string who = terminal_text(invocation_.email);
    if (context_.password.empty()) {
        console.message(say(Say::lapsed_no_password, {who}));
        failure_ = exit_sign_in_refused;
        return std::nullopt;
    }
    // The password goes out at most once per interval, whatever the service does with sessions.
    const auto due = last_sign_in_ + interval_;
    if (const auto now = std::chrono::steady_clock::now(); now < due) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        const auto at = app::WallClock::now() + wait;
        console.message(say(Say::lapsed_again, {who, local_clock_text(app::unix_millis(at)),
                                                std::to_string(interval_.count())}));
        if (!platform::sleep_unless_shutdown(wait))
            return std::nullopt;
    } else {
        console.message(say(Say::lapsed, {who}));
    }

    // The exchanges wipe what they are given: a copy goes, in a holder of its own, and the
    // kept password stays for the next lapse.
    SecretText copy;
    for (char c : context_.password.text())
        copy.append(c);
    const app::SignInResult result = app::sign_in_exchanges(invocation_.email, copy.text());
    copy.wipe();
    last_sign_in_ = std::chrono::steady_clock::now();
    switch (result.status) {
    case app::SignInStatus::signed_in:
        return app::session().session_cookie_text;
    case app::SignInStatus::refused:
        // A refused password is of no more use: it is not sent again.
        context_.password.wipe();
        console.message(say(Say::renewal_refused, {who, terminal_text(result.detail)}));
        failure_ = exit_sign_in_refused;
        return std::nullopt;
    case app::SignInStatus::unreachable:
    case app::SignInStatus::answered_wrongly:
        break;
    }
    console.message(say(Say::renewal_failed, {who, terminal_text(result.detail)}));
    failure_ = exit_service_unavailable;
    return std::nullopt;
}

} // namespace yejian::cli
