#include "cli/sign_in.h"

#include "app/sign_in_exchanges.h"
#include "cli/exit_status.h"
#include "cli/output_text.h"

namespace yejian::cli {

std::optional<int> sign_in(const std::string& email, SecretText& password, PasswordSource from_environment,
                           Console& console, InterruptWatch& interrupts)
{
    PasswordSource source = from_environment;
    if (source == PasswordSource::none)
        source = read_password_from_terminal(password, "Password for " + terminal_text(email) + ": ");
    switch (source) {
    case PasswordSource::given:
        break;
    case PasswordSource::none:
        console.message("needs the account's password: set YEJIAN_PASSWORD, or run it on a terminal to type it "
                        "when asked");
        return exit_usage;
    case PasswordSource::too_long:
        console.message("the password is longer than " + std::to_string(SecretText::capacity) + " bytes");
        return exit_usage;
    case PasswordSource::cancelled:
        console.message("no password was typed");
        return exit_usage;
    }

    app::SignInResult result;
    {
        const InterruptWatch::OrderlyStop orderly(interrupts);
        result = app::sign_in_exchanges(email, password.text());
    }
    password.wipe();
    if (interrupts.interrupted())
        return exit_interrupted;
    switch (result.status) {
    case app::SignInStatus::signed_in:
        return std::nullopt;
    case app::SignInStatus::refused:
        console.message("the service refused the sign-in of " + email + " (a wrong address or password?): " +
                        result.detail);
        return exit_usage;
    case app::SignInStatus::unreachable:
        console.message("could not reach the service to sign in: " + result.detail);
        return exit_usage;
    }
    return exit_usage;
}

} // namespace yejian::cli
