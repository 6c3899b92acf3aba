#pragma once
// The request object on libcurl: the exchange of curl_exchange.h, taken as a Request value or
// built up operation by operation. Without SetTimeouts the object keeps the defaults of
// Timeouts: resolve 60 s, connect 60 s, send 30 s, receive 30 s.

#include "web/curl_exchange.h"
#include "web/http_request.h"
#include "web/request_settings.h"

namespace yejian::web {

class CurlHttpRequest final : public HttpRequest {
public:
    explicit CurlHttpRequest(RequestSettings settings);

    Response Perform(const Request& request) override;
    bool SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) override;
    bool Open(std::string_view method, std::string_view url, bool asynchronous) override;
    bool SetRequestHeader(std::string_view name, std::string_view value) override;
    bool Send(std::string_view body) override;
    const std::string& ResponseBody() const override;
    std::string GetallResponseHeaders() const override;

private:
    RequestSettings settings_;
    Timeouts timeouts_;
    bool opened_ = false;
    Request request_;
    Response response_;
};

} // namespace yejian::web
