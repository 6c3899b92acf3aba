#pragma once
// One HTTP exchange as plain values: a Request in, a Response out. The Response says how the
// transport ended (completed, or which of the ways an exchange fails), the final answer's
// status, header lines and body, and libcurl's own words for a failure, so a caller can tell
// a service that refused from a network that was down from a file that vanished.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yejian::web {

// How the transport of an exchange ended.
enum class Transport {
    completed,         // an answer arrived, whatever its status
    unresolved,        // the host name could not be resolved
    refused,           // no connection could be made (refused, unreachable)
    tls_failed,        // the certificate or the TLS handshake failed
    connect_timed_out, // no connection within the connect time-out
    send_stalled,      // the request body stopped moving for longer than the send time-out
    receive_stalled,   // the answer did not come, or stopped, for longer than the receive time-out
    deadline_passed,   // the request went out and the exchange outlasted its overall deadline
    dropped,           // the connection broke or closed during the exchange
    answer_too_large,  // the answer passed the request's answer limit
    body_unreadable,   // the request body's source failed while it was sent (a file changed)
    stopped,           // the program shut down during the exchange
    failed,            // anything else: a malformed address, too many redirects, a refused redirect
};

// A stable ASCII name of the outcome ("completed", "unresolved", ...), for logs and tests.
std::string_view transport_name(Transport transport);

// True when the exchange failed before anything reached the service: the same request may be
// sent again without any risk of it being handled twice.
bool nothing_was_sent(Transport transport);

struct HeaderLine {
    std::string name;
    std::string value;
    bool operator==(const HeaderLine&) const = default;
};

// Milliseconds per phase. Resolve and connect bound the connection phase together; send and
// receive are stall limits (no byte moved for that long). 0 or -1 means no limit for a phase.
struct Timeouts {
    int resolve_ms = 60000;
    int connect_ms = 60000;
    int send_ms = 30000;
    int receive_ms = 30000;
};

// Where the bytes of a request body come from while it is sent, piece by piece. The size is
// known before the request starts (it becomes Content-Length); read() fills `buffer` from
// `offset` on and returns how many bytes it gave, or -1 when the source failed (the exchange
// then ends as body_unreadable). A source is read on the exchange's own thread only.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::uint64_t size() const = 0;
    virtual std::int64_t read(std::uint64_t offset, char* buffer, std::size_t capacity) = 0;
    // Called when a redirect or a retried connection sends the body again from the start.
    virtual bool rewind() { return true; }
};

// The answer size limit unless a request sets its own: large enough for the user's page.
inline constexpr std::size_t default_answer_limit = 32 * 1024 * 1024;

struct Request {
    std::string method = "GET"; // as it goes out; the caller upper-cases it
    std::string url;
    // Sent in this order as "Name: value". A line whose name is empty or holds ":", or whose
    // name or value holds CR, LF or a zero byte, is left out: nothing can smuggle in a line.
    std::vector<HeaderLine> headers;
    // The body: `body_source` when given, else `body`, which must outlive the exchange. A GET or
    // HEAD with neither goes out without a body.
    std::string_view body;
    BodySource* body_source = nullptr;
    Timeouts timeouts;
    // The most answer body bytes taken (after decoding); more end the exchange as
    // answer_too_large. Anyone on the path can write a plain HTTP answer, and its size is what
    // the program's memory has to hold.
    std::size_t answer_limit = default_answer_limit;
    // Milliseconds the whole exchange may take, from its start to the answer's last byte,
    // however steadily bytes move: the stall limits alone let a trickle of one byte a minute
    // hold a request for ever. 0 or less means none.
    int deadline_ms = 0;
};

struct Response {
    Transport transport = Transport::failed;
    long status = 0;                 // the final answer's HTTP status; 0 when none came
    std::vector<HeaderLine> headers; // the final answer's header lines, in order
    std::string body;                // decoded; empty unless the transport completed
    std::string error;               // libcurl's words for a failure; empty when completed
    std::size_t answer_limit = 0;    // the request's answer limit, for words about answer_too_large

    bool completed() const { return transport == Transport::completed; }
};

// A header line that may go out as it is: see Request::headers.
bool is_sendable_header(std::string_view name, std::string_view value);

// The lines as one text, joined by CR LF with none after the last: how an answer's header
// lines were handed on before they were values.
std::string joined_header_lines(const std::vector<HeaderLine>& lines);

} // namespace yejian::web
