#pragma once
// The terminal program's sign-in: the password from where it waits (YEJIAN_PASSWORD, taken
// at start, or typed on the terminal when asked), then the windows' own exchanges
// (app::sign_in_exchanges), which wipe it. On success the session state holds the cookies,
// the user URL name and the board table, as after the Login window.

#include "cli/console.h"
#include "cli/interrupts.h"
#include "cli/password.h"

#include <optional>
#include <string>

namespace yejian::cli {

// None when signed in; otherwise the exit status, the reason told on stderr: exit_usage for no
// password or a sign-in the service refused or could not be reached for (with its words),
// exit_interrupted when a signal came meanwhile.
std::optional<int> sign_in(const std::string& email, SecretText& password, PasswordSource from_environment,
                           Console& console, InterruptWatch& interrupts);

} // namespace yejian::cli
