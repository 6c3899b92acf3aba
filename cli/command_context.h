#pragma once
// What a command of yejian-cli is handed of the process: where it writes, the signal watch,
// the password taken from the environment at start (wiped by the sign-in, or at once by a
// command that does not sign in) and the password file the environment names.

#include "cli/console.h"
#include "cli/interrupts.h"
#include "cli/password.h"

#include <optional>
#include <string>

namespace yejian::cli {

struct CommandContext {
    Console& console;
    InterruptWatch& interrupts;
    SecretText& password;
    PasswordSource password_from_environment = PasswordSource::none;
    std::optional<std::string> password_file_from_environment; // YEJIAN_PASSWORD_FILE
};

} // namespace yejian::cli
