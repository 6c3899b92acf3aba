/*
 * Helpers around the exchange values: stable names for Transport outcomes, the test for outcomes
 * that guarantee nothing reached the service, the check a header line must pass before going out,
 * and the joining of header lines into one text.
 */
#include "web/exchange.h"

namespace yejian::web {

std::string_view transport_name(Transport transport)
{
    switch (transport) {
    case Transport::completed: return "completed";
    case Transport::unresolved: return "unresolved";
    case Transport::refused: return "refused";
    case Transport::tls_failed: return "tls-failed";
    case Transport::connect_timed_out: return "connect-timed-out";
    case Transport::send_stalled: return "send-stalled";
    case Transport::receive_stalled: return "receive-stalled";
    case Transport::deadline_passed: return "deadline-passed";
    case Transport::dropped: return "dropped";
    case Transport::answer_too_large: return "answer-too-large";
    case Transport::body_unreadable: return "body-unreadable";
    case Transport::stopped: return "stopped";
    case Transport::failed: return "failed";
    }
    // A value outside the listed enumerators falls through to "failed".
    return "failed";
}

bool nothing_was_sent(Transport transport)
{
    // tls_failed is deliberately not among these three.
    return transport == Transport::unresolved || transport == Transport::refused ||
           transport == Transport::connect_timed_out;
}

bool is_sendable_header(std::string_view name, std::string_view value)
{
    // A line break would smuggle in a header line of its own; a colon in the name would change
    // which header this is.
    constexpr std::string_view breaks("\r\n\0", 3);
    // Length 3 keeps the zero byte in the set. The name must be non-empty, while an empty value
    // passes.
    return !name.empty() && name.find(':') == std::string_view::npos &&
           name.find_first_of(breaks) == std::string_view::npos && value.find_first_of(breaks) == std::string_view::npos;
}

std::string joined_header_lines(const std::vector<HeaderLine>& lines)
{
    std::string joined;
    for (const HeaderLine& line : lines) {
        // The separator goes before every line but the first: {A,1},{B,2} gives "A: 1\r\nB: 2",
        // and no lines give an empty string.
        if (!joined.empty())
            joined += "\r\n";
        joined += line.name;
        joined += ": ";
        joined += line.value;
    }
    return joined;
}

} // namespace yejian::web
