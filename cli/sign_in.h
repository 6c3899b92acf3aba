#pragma once
// The terminal program's sign-in: the password from the first source the user gave (see
// take_password), then the windows' own exchanges (app::sign_in_exchanges), which wipe it. On
// success the session state holds the cookies, the user URL name and the board table, as after
// the Login window. A command that runs a batch keeps the password after a sign-in that worked,
// for signing in again when the session lapses; every other command's is wiped.

#include "cli/command_context.h"
#include "cli/command_line.h"

#include <optional>

namespace yejian::cli {

// None when signed in; otherwise the exit status, the reason told on stderr: exit_usage when no
// password could be had (none given, a password file refused, a password command that failed),
// exit_sign_in_refused when the service refused the account, exit_service_unavailable when it
// could not be reached or answered wrongly (with its words), exit_interrupted when a signal
// came meanwhile.
std::optional<int> sign_in(const Invocation& invocation, CommandContext& context);

} // namespace yejian::cli
