#pragma once
// The password from a command, for password managers (`pass show 叶笺`, `secret-tool lookup
// …`): the first line the command prints on stdout, as restic and rclone take it. The command
// runs under /bin/sh with the program's stdin and stderr (so it can ask for its own passphrase
// and say what went wrong), and with the signals a shell's child gets by default. A command
// that fails (a status other than 0, a signal) or prints no password gives none, and the
// reason says which.

#include "cli/password.h"

#include <optional>
#include <string>

namespace yejian::cli {

// None when `secret` holds the password; otherwise, for the user, why not (never the password).
std::optional<std::string> run_password_command(const std::string& command, SecretText& secret);

} // namespace yejian::cli
