#pragma once
// One HTTP exchange with cookies carried through the caller's cookie text and the process's
// cookie store: the typed form (a call value in, a Response out) and web_access, the form
// with the answer's body as its only result, which every earlier caller uses.

#include "web/exchange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::web {

struct WebCall {
    std::string url;
    std::string method;                // upper-cased; empty means "GET"
    // Left out: the default lines (default_headers). Given, even empty, they are used alone.
    std::optional<std::vector<HeaderLine>> headers;
    // -1 keeps the request object's own time-outs; 0 or less means 15 s for every phase,
    // n > 0 means n seconds.
    int timeout_seconds = 0;
    // Given: these time-outs, in milliseconds per phase, and timeout_seconds is not looked at.
    std::optional<Timeouts> timeouts;
    std::string_view body;             // must outlive the call
    BodySource* body_source = nullptr; // when given, the body is read from it instead
    // The most answer bytes taken (see Request::answer_limit).
    std::size_t answer_limit = default_answer_limit;
    // The whole exchange's time limit in milliseconds; 0 or less means the default deadline.
    int deadline_ms = 0;
};

// The deadline of a call that sets none: `base_ms` (60 s), and for a body read from a source
// (an upload) as long again as its size takes at 16 KiB/s, the slowest line an upload should
// still pass.
int default_deadline_ms(const WebCall& call, int base_ms = 60'000);

// Performs the call. Cookies: the store's cookies for the address's domain merged with
// `cookie_text` go out as the first header line ("Cookie"); afterwards `cookie_text` holds
// them merged with the answer's Set-Cookie values, which are also written back to the store,
// and `new_cookies` the cookies this answer set, such as "sid=1; uid=2;". A failed exchange
// still merges and saves (with no new cookies). Without a request object nothing happens:
// the Response says so, and neither text nor the store is touched.
Response web_exchange(const WebCall& call, std::string* cookie_text = nullptr, std::string* new_cookies = nullptr);

// Performs a request and returns the final answer's body bytes, whatever its status; empty
// when no request object can be made or the exchange fails.
//
//   method           upper-cased; empty means "GET".
//   body_text        the body, sent when body_bytes is empty.
//   cookie_text      in: cookies to send; out: the store's cookies for the address's domain,
//                    merged with these and with the answer's, and written back to the store.
//   new_cookies      out: the cookies this answer set, such as "sid=1; uid=2;".
//   header_block     header lines joined by CR LF; empty means the default block (Referer,
//                    Accept, Accept-Language, User-Agent, Content-Type). A given block is used
//                    alone. Lines without ":" are skipped.
//   timeout_seconds  -1 keeps the request object's own time-outs; 0 or less means 15 s for
//                    every phase, n > 0 means n seconds.
//   body_bytes       the body as bytes; when not empty it is sent and body_text is ignored.
std::string web_access(std::string_view url, std::string_view method = {}, std::string_view body_text = {},
                       std::string* cookie_text = nullptr, std::string* new_cookies = nullptr,
                       std::string_view header_block = {}, int timeout_seconds = 0,
                       std::string_view body_bytes = {});

// The header lines sent when the caller gives none, and the same as a block.
std::vector<HeaderLine> default_headers(std::string_view url);
std::string default_header_block(std::string_view url);

// The lines of a header block: cut at every CR LF; a piece without ":" is skipped; the name
// is the text before the first ":" and the value the text after it, neither trimmed.
std::vector<HeaderLine> header_lines_of_block(std::string_view header_block);

} // namespace yejian::web
