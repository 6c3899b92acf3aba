/*
 * Runs one HTTP exchange through a request component and carries cookies around it. web_access
 * cuts its texts at zero bytes and builds a WebCall. web_exchange turns that into a Request and
 * puts the store's cookies, merged with the caller's, before the other header lines. After Perform
 * it merges the answer's Set-Cookie values back into the caller's text and the store.
 */
#include "web/web_access.h"

#include "platform/components.h"
#include "text/text_helpers.h"
#include "web/process_cookies.h"
#include "web/cookie_text.h"
#include "web/http_request.h"
#include "web/web_components.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace yejian::web {
namespace {

std::shared_ptr<HttpRequest> create_request_object()
{
    register_web_components();
    // Names are tried in request_prog_ids order, and the first that yields an object is used.
    for (const char* prog_id : request_prog_ids)
        if (auto request = platform::create_component_as<HttpRequest>(prog_id))
            return request;
    return nullptr;
}

int timeout_ms(int timeout_seconds)
{
    // The cap keeps the product within int: 3000000 s becomes 2147483 s, which is 2147483000 ms.
    if (timeout_seconds < 1)
        return 15000;
    // Beyond what fits in milliseconds the longest time-out stands in.
    constexpr int longest_seconds = 2147483647 / 1000;
    return (timeout_seconds > longest_seconds ? longest_seconds : timeout_seconds) * 1000;
}

} // namespace

int default_deadline_ms(const WebCall& call, int base_ms)
{
    constexpr long long bytes_per_second = 16 * 1024;
    constexpr long long longest_ms = 2147483647;
    // The size is capped at 2^40 bytes so that size * 1000 fits in long long. For example, a 1 MiB
    // source adds 1048576 * 1000 / 16384 = 64000 ms to the 60000 base, giving 124000. A negative
    // base counts as 0, and the total is capped at 2147483647.
    const long long size = call.body_source ? static_cast<long long>(std::min<std::uint64_t>(
                                                  call.body_source->size(), std::uint64_t{1} << 40))
                                            : 0;
    return static_cast<int>(std::min(longest_ms, std::max(0LL, static_cast<long long>(base_ms)) + size * 1000 / bytes_per_second));
}

std::vector<HeaderLine> header_lines_of_block(std::string_view header_block)
{
    std::vector<HeaderLine> lines;
    // For example, "A: 1\r\nbad\r\nB:2" gives ("A", " 1") and ("B", "2"). The value keeps its
    // leading space.
    for (const std::string& line : text::cut_at(header_block, "\r\n")) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        lines.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    return lines;
}

std::vector<HeaderLine> default_headers(std::string_view url)
{
    return {{"Referer", " " + std::string(url)},
            {"Accept", " */*"},
            {"Accept-Language", " zh-cn"},
            {"User-Agent", " Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)"},
            {"Content-Type", " application/x-www-form-urlencoded"}};
}

std::string default_header_block(std::string_view url)
{
    std::string block;
    for (const HeaderLine& line : default_headers(url))
        block += (block.empty() ? "" : "\r\n") + line.name + ":" + line.value;
    return block;
}

Response web_exchange(const WebCall& call, std::string* cookie_text, std::string* new_cookies)
{
    platform::ComponentScope components;
    std::shared_ptr<HttpRequest> request = create_request_object();
    if (!request) {
        Response none;
        none.error = "no request object could be made";
        return none;
    }

    Request exchange;
    exchange.method = call.method.empty() ? std::string("GET") : text::ascii_upper(call.method);
    exchange.url = call.url;
    exchange.body = call.body;
    exchange.body_source = call.body_source;
    exchange.answer_limit = call.answer_limit;
    exchange.deadline_ms = call.deadline_ms > 0 ? call.deadline_ms : default_deadline_ms(call);
    // -1 keeps the object's own time-outs, the defaults of a new Request.
    if (call.timeouts) {
        exchange.timeouts = *call.timeouts;
    } else if (call.timeout_seconds != -1) {
        const int ms = timeout_ms(call.timeout_seconds);
        exchange.timeouts = Timeouts{ms, ms, ms, ms};
    }

    std::string caller_cookies = cookie_text ? *cookie_text : std::string();
    const std::string domain = cookie_domain(call.url);
    // The caller's text is merged into the store's cookies. The result is kept so that the
    // answer's Set-Cookie values can be merged into the same text later.
    std::string cookies = load_store_cookies(domain);
    merge_cookies(cookies, caller_cookies);
    if (!cookies.empty())
        exchange.headers.push_back({"Cookie", cookies});
    // A given list, even an empty one, replaces the defaults, and it always follows the Cookie
    // line.
    const std::vector<HeaderLine> lines = call.headers ? *call.headers : default_headers(call.url);
    exchange.headers.insert(exchange.headers.end(), lines.begin(), lines.end());

    Response response = request->Perform(exchange);
    // Releases the request object before the cookie store is opened in its own scope.
    request.reset();

    // This runs even when Perform failed, so the store is still rewritten with the outgoing
    // cookies.
    std::string set_cookies = collect_set_cookies(response.headers);
    merge_cookies(cookies, set_cookies);
    save_store_cookies(domain, cookies);
    if (cookie_text)
        *cookie_text = cookies;
    if (new_cookies)
        *new_cookies = set_cookies;
    return response;
}

std::string web_access(std::string_view url, std::string_view method, std::string_view body_text,
                       std::string* cookie_text, std::string* new_cookies,
                       std::string_view header_block, int timeout_seconds, std::string_view body_bytes)
{
    // Texts end at their first zero byte; only body_bytes may hold zeros.
    WebCall call;
    call.url = std::string(text::text_before_zero(url));
    call.method = std::string(text::text_before_zero(method));
    header_block = text::text_before_zero(header_block);
    if (!header_block.empty())
        call.headers = header_lines_of_block(header_block);
    call.timeout_seconds = timeout_seconds;
    // A non-empty body_bytes is sent whole, zeros included. The call only views the caller's
    // bytes, which outlive web_exchange.
    call.body = body_bytes.empty() ? text::text_before_zero(body_text) : body_bytes;
    return web_exchange(call, cookie_text, new_cookies).body;
}

} // namespace yejian::web
