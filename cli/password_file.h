#pragma once
// The password from a file, for jobs that run with nobody to type it (cron, a timer): its first
// line, read straight into the holder. The file must be a regular file of the user's own that
// no other user may read or change (mode 0600 or 0400, as ssh asks of a key); otherwise it is
// refused and the refusal says why and how to put it right. The checks are made on the file
// as opened, so it cannot be swapped between check and read.

#include "cli/password.h"

#include <optional>
#include <string>

namespace yejian::cli {

// None when `secret` holds the password; otherwise, for the user, why not (never the password).
std::optional<std::string> read_password_file(const std::string& path, SecretText& secret);

} // namespace yejian::cli
