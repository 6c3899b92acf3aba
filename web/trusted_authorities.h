#pragma once
// The PEM text of every certificate authority an exchange trusts: the system's bundle followed
// by the extra one of the settings. Both files are read once and kept while they stay the
// same, so an exchange does not parse a hundred-odd authorities from disk each time.

#include "web/request_settings.h"

#include <memory>
#include <string>

namespace yejian::web {

// None when the settings name no file of their own: libcurl's built-in default then serves.
// A file that cannot be read adds nothing.
std::shared_ptr<const std::string> trusted_authorities(const RequestSettings& settings);

} // namespace yejian::web
