/*
 * CurlHttpRequest can be used in two ways. Perform hands a finished Request straight to
 * perform_exchange with the object's settings. Otherwise Open, then SetRequestHeader, then Send
 * build up request_ inside the object, and Send runs it with the timeouts last accepted by
 * SetTimeouts. Open must come first: until it succeeds, SetRequestHeader and Send return false.
 * ResponseBody and GetallResponseHeaders read the response kept from the last Send. Every member
 * starts with check_thread.
 */
#include "web/curl_http_request.h"

namespace yejian::web {

CurlHttpRequest::CurlHttpRequest(RequestSettings settings) : settings_(std::move(settings)) {}

Response CurlHttpRequest::Perform(const Request& request)
{
    check_thread();
    return perform_exchange(request, settings_);
}

bool CurlHttpRequest::SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms)
{
    check_thread();
    // 0 and -1 both mean no limit. Any value below -1 makes the whole call fail and keeps the
    // previous four.
    for (int ms : {resolve_ms, connect_ms, send_ms, receive_ms})
        if (ms < -1)
            return false;
    timeouts_ = Timeouts{resolve_ms, connect_ms, send_ms, receive_ms};
    return true;
}

bool CurlHttpRequest::Open(std::string_view method, std::string_view url, bool asynchronous)
{
    check_thread();
    // The reset comes before the checks, so a failed Open leaves the object closed, with earlier
    // headers and the earlier answer gone.
    opened_ = false;
    request_ = Request{};
    response_ = Response{};
    if (asynchronous || method.empty() || url.empty() ||
        method.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos ||
        url.find('\0') != std::string_view::npos)
        return false;
    request_.method = std::string(method);
    request_.url = std::string(url);
    opened_ = true;
    return true;
}

bool CurlHttpRequest::SetRequestHeader(std::string_view name, std::string_view value)
{
    check_thread();
    // A header that fails the check is refused here and reported as false, not stored.
    if (!opened_ || !is_sendable_header(name, value))
        return false;
    request_.headers.push_back({std::string(name), std::string(value)});
    return true;
}

bool CurlHttpRequest::Send(std::string_view body)
{
    check_thread();
    // Cleared first, so a Send before Open leaves no stale answer to read.
    response_ = Response{};
    if (!opened_)
        return false;
    request_.body = body;
    request_.timeouts = timeouts_;
    response_ = perform_exchange(request_, settings_);
    request_.body = {};
    // True only when the transport completed, whatever the HTTP status, for example 404.
    return response_.completed();
}

const std::string& CurlHttpRequest::ResponseBody() const
{
    check_thread();
    return response_.body;
}

std::string CurlHttpRequest::GetallResponseHeaders() const
{
    check_thread();
    return joined_header_lines(response_.headers);
}

} // namespace yejian::web
