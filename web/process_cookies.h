#pragma once
// The process's cookie store by domain, as every request reads and writes it: the store
// component is registered and opened on each call, so any thread may call these.

#include <string>
#include <string_view>

namespace yejian::web {

// The store's cookie text for a domain (stored under "http://" + domain), or "".
std::string load_store_cookies(std::string_view domain);

// Makes the store's cookies for a domain those of `cookie_text`: each piece with "=" gives a
// name (before its first "=") and a value (after it). The text was built from the store's own
// cookies for the domain, so a name it no longer holds was deleted, and leaves the store too.
void save_store_cookies(std::string_view domain, std::string_view cookie_text);

} // namespace yejian::web
