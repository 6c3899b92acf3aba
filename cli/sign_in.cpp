#include "cli/sign_in.h"
#include "cli/language.h"

#include "app/sign_in_exchanges.h"
#include "cli/exit_status.h"
#include "cli/output_text.h"
#include "cli/password_command.h"
#include "cli/password_file.h"

namespace yejian::cli {
namespace {

// The password into the holder, from the first of: --password-command, --password-file,
// YEJIAN_PASSWORD (taken at start), YEJIAN_PASSWORD_FILE, the terminal. None when it is there;
// otherwise why not.
std::optional<std::string> take_password(const Invocation& invocation, CommandContext& context)
{
    SecretText& password = context.password;
    const auto from_file = [&](const std::string& path) {
        password.wipe(); // a YEJIAN_PASSWORD taken at start gives way to the option
        return read_password_file(path, password);
    };
    if (invocation.password_command) {
        password.wipe();
        return run_password_command(*invocation.password_command, password);
    }
    if (invocation.password_file)
        return from_file(*invocation.password_file);

    PasswordSource source = context.password_from_environment;
    if (source == PasswordSource::none && context.password_file_from_environment)
        return from_file(*context.password_file_from_environment);
    if (source == PasswordSource::none)
        source = read_password_from_terminal(password, say(Say::password_prompt, {terminal_text(invocation.email)}));
    switch (source) {
    case PasswordSource::given: return std::nullopt;
    case PasswordSource::none:
        return say(Say::needs_password);
    case PasswordSource::too_long:
        return say(Say::password_too_long, {std::to_string(SecretText::capacity)});
    case PasswordSource::cancelled: return say(Say::no_password_typed);
    }
    return say(Say::no_password);
}

} // namespace

std::optional<int> sign_in(const Invocation& invocation, CommandContext& context)
{
    if (const std::optional<std::string> problem = take_password(invocation, context)) {
        context.console.message(*problem);
        return exit_usage;
    }

    // A batch keeps the password to sign in again when its session lapses (session_renewal.h);
    // the exchanges wipe what they are given, so they get a copy of their own.
    const bool keep = invocation.command == Command::upload || invocation.command == Command::resume ||
                      invocation.command == Command::retry || invocation.command == Command::sync;
    app::SignInResult result;
    {
        const InterruptWatch::OrderlyStop orderly(context.interrupts);
        SecretText copy;
        for (char c : context.password.text())
            copy.append(c);
        result = app::sign_in_exchanges(invocation.email, copy.text());
    }
    if (!keep || result.status != app::SignInStatus::signed_in)
        context.password.wipe();
    if (context.interrupts.interrupted())
        return exit_interrupted;
    Console& console = context.console;
    switch (result.status) {
    case app::SignInStatus::signed_in:
        return std::nullopt;
    case app::SignInStatus::refused:
        console.message(say(Say::sign_in_refused, {invocation.email, result.detail}));
        return exit_sign_in_refused;
    case app::SignInStatus::unreachable:
        console.message(say(Say::sign_in_unreachable, {result.detail}));
        return exit_service_unavailable;
    case app::SignInStatus::answered_wrongly:
        console.message(say(Say::sign_in_wrong_answer, {result.detail}));
        return exit_service_unavailable;
    }
    return exit_service_unavailable;
}

} // namespace yejian::cli
