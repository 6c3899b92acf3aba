/*
 * Keeps cookies per address in a vector of pairs, searched in order and guarded by one mutex. Each
 * public method calls check_thread first. replace_cookies trims and removes duplicates outside the
 * lock and takes the lock only to store the result.
 */
#include "web/cookie_store.h"

#include "text/text_helpers.h"

#include <algorithm>
#include <memory>

namespace yejian::web {
std::string CookieStore::cookies_for(std::string_view address)
{
    check_thread();
    std::lock_guard lock(mutex_);
    std::string text;
    // Addresses are compared byte for byte. replace_cookies adds an entry only when none matches,
    // so at most one entry matches here.
    for (const auto& [stored_address, cookies] : addresses_) {
        if (stored_address != address)
            continue;
        for (const Cookie& cookie : cookies) {
            if (!text.empty())
                text += "; ";
            text += cookie.name + "=" + cookie.value;
        }
    }
    return text;
}

void CookieStore::replace_cookies(std::string_view address, const std::vector<Cookie>& cookies)
{
    check_thread();
    std::vector<Cookie> kept;
    for (const Cookie& cookie : cookies) {
        std::string name = text::trim_blanks(cookie.name);
        std::string value = text::trim_blanks(cookie.value);
        if (name.empty())
            continue;
        // "A=1" followed by "a=2" keeps one cookie named "a" with value 2 in the first slot.
        auto same = std::find_if(kept.begin(), kept.end(), [&](const Cookie& k) {
            return text::equals_ignoring_case(k.name, name);
        });
        if (same != kept.end())
            *same = Cookie{std::move(name), std::move(value)};
        else
            kept.push_back(Cookie{std::move(name), std::move(value)});
    }
    // Removal comes after duplicates are merged, so a later "deleted" removes the name even when
    // an earlier entry of that name had a value.
    std::erase_if(kept, [](const Cookie& c) { return c.value.empty() || c.value == "deleted"; });

    std::lock_guard lock(mutex_);
    auto entry = std::find_if(addresses_.begin(), addresses_.end(),
                              [&](const auto& a) { return a.first == address; });
    // An address whose kept set is empty still gets or keeps an entry, and cookies_for then gives
    // "".
    if (entry == addresses_.end())
        addresses_.emplace_back(std::string(address), std::move(kept));
    else
        entry->second = std::move(kept);
}

void CookieStore::clear()
{
    check_thread();
    std::lock_guard lock(mutex_);
    addresses_.clear();
}

} // namespace yejian::web
