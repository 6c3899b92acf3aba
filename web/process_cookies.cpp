/*
 * Reads and rewrites the process cookie store for one domain. Each call registers the web
 * components and creates the store inside its own component scope, so nothing is kept between
 * calls.
 */
#include "web/process_cookies.h"

#include "text/text_helpers.h"
#include "web/cookie_store.h"
#include "web/web_components.h"

#include <memory>
#include <vector>

namespace yejian::web {
namespace {

std::string store_address(std::string_view domain) { return "http://" + std::string(domain); }

std::shared_ptr<CookieStore> open_store()
{
    register_web_components();
    return platform::create_component_as<CookieStore>(cookie_store_prog_id);
}

} // namespace

std::string load_store_cookies(std::string_view domain)
{
    platform::ComponentScope scope;
    const auto store = open_store();
    return store ? store->cookies_for(store_address(domain)) : std::string();
}

void save_store_cookies(std::string_view domain, std::string_view cookie_text)
{
    platform::ComponentScope scope;
    const auto store = open_store();
    if (!store)
        return;
    std::vector<CookieStore::Cookie> cookies;
    for (const std::string& piece : text::cut_at(cookie_text, ";")) {
        // Only the first "=" splits: "k=a=b" gives name "k" and value "a=b". A piece without "="
        // is dropped.
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos)
            cookies.push_back({piece.substr(0, equals), piece.substr(equals + 1)});
    }
    store->replace_cookies(store_address(domain), cookies);
}

} // namespace yejian::web
