#pragma once
// The exchange on libcurl.
//
// What goes out: the request line, "Host" (from the address), the request's header lines in
// their order as "Name: value", and "Content-Length" for a request with a body (never chunked).
// libcurl's own "Accept", "Accept-Encoding", "Content-Type" and "Expect" lines are suppressed,
// so a request gets exactly the lines it asks for. Compressed answers are decoded whatever the
// request asked for. HTTP/1.1 only, libcurl's cookie engine off. Redirects are followed: http
// and https only, at most 10, never from https to http; libcurl drops a "Cookie" line when a
// redirect leads to another host. TLS certificates and host names are always verified.
//
// Time-outs: resolve + connect bound libcurl's connection phase (name lookup, TCP connect and
// TLS handshake together); send and receive are stall limits measured from the moment a
// connection is ready for the request (see StallWatch).
//
// Once libcurl has begun sending a request, no failure of the exchange is reported as one
// before anything was sent (unresolved, refused, connect_timed_out), even when it is libcurl's
// own new connection, made to send the request again after a kept one broke, that fails: the
// service may have handled the request. A body handed over is sent again only where a redirect
// asked for it, once per redirect.
//
// An answer body larger than the request's answer_limit (counted after decoding) ends the
// exchange: the service's answers are small pages and JSON, and an answer without end would
// otherwise grow until the program runs out of memory.
//
// The request's deadline_ms bounds the whole exchange besides the stall limits. Passed before
// the request went out it ends the exchange as connect_timed_out (nothing was sent), after
// that as deadline_passed.
//
// Connections, name lookups and TLS sessions are kept in one process-wide cache and reused by
// later exchanges to the same place.

#include "web/exchange.h"
#include "web/request_settings.h"

#include <cstddef>

namespace yejian::web {

inline constexpr std::size_t answer_size_limit = default_answer_limit;

// Performs the exchange on the calling thread and blocks until it has ended. Never throws.
Response perform_exchange(const Request& request, const RequestSettings& settings);

} // namespace yejian::web
