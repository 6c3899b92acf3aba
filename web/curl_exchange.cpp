#include "web/curl_exchange.h"

#include "platform/shutdown.h"
#include "text/text_helpers.h"
#include "web/curl_session.h"
#include "web/stall_watch.h"
#include "web/trusted_authorities.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace yejian::web {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Each thread keeps one easy handle and resets it between its requests: a handle made anew for
// every request would also set up libcurl's internal multi handle (a socket pair and its
// flags) every time. Connections, name lookups and TLS sessions live in the process's share,
// not in the handle. No request of a thread starts before its previous one has ended.
CURL* thread_easy_handle()
{
    thread_local const EasyHandle handle(curl_easy_init());
    if (handle)
        curl_easy_reset(handle.get());
    return handle.get();
}

bool append(HeaderList& list, const std::string& line)
{
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer)
        return false;
    (void)list.release();
    list.reset(longer);
    return true;
}

// libcurl adds these lines on its own unless the request names them. An entry "Name:" with
// nothing after it suppresses libcurl's line and sends nothing itself.
constexpr const char* suppressed_curl_lines[] = {"Accept:", "Accept-Encoding:", "Content-Type:", "Expect:"};

bool is_unlimited(int ms) { return ms <= 0; }

long connect_timeout_ms(const Timeouts& t)
{
    // libcurl has no "no limit" for the connection phase: the longest value it takes stands in.
    if (is_unlimited(t.resolve_ms) || is_unlimited(t.connect_ms))
        return INT_MAX;
    const long long sum = static_cast<long long>(t.resolve_ms) + t.connect_ms;
    return sum > INT_MAX ? INT_MAX : static_cast<long>(sum);
}

std::chrono::milliseconds stall_limit(int ms) { return std::chrono::milliseconds(is_unlimited(ms) ? 0 : ms); }

// HTTP does not count spaces and tabs around a field value as part of it.
std::string_view strip_spaces_and_tabs(std::string_view value)
{
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// What the transfer's callbacks work on during one exchange.
struct Transfer {
    CURL* easy = nullptr;
    StallWatch watch;
    BodySource* source = nullptr;
    Response* response = nullptr;
    std::size_t answer_limit = default_answer_limit;
    // When the whole exchange must have ended; none when the request sets no deadline.
    std::optional<StallWatch::Clock::time_point> deadline;
    bool deadline_passed = false;
    std::uint64_t read_offset = 0; // how much of the body has been handed to libcurl
    bool reached_https = false;
    bool downgrade_refused = false;
    bool too_large = false;
    bool source_failed = false;
    bool stopped = false;
    // An answer asked for the request to be sent elsewhere, body and all; cleared once the
    // body has been rewound for it, so the leave covers that one resend only.
    bool redirected = false;
    // libcurl began sending a request of this exchange: whatever ends it from now on, the
    // service may have had it.
    bool request_started = false;
};

// A request body held in memory, read like any other source.
class BytesSource final : public BodySource {
public:
    explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::int64_t read(std::uint64_t offset, char* buffer, std::size_t capacity) override
    {
        const std::size_t count = std::min<std::size_t>(capacity, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes_.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }

private:
    std::string_view bytes_;
};

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string& body = transfer->response->body;
    // A count other than the one given makes libcurl end the transfer with an error.
    if (body.size() > transfer->answer_limit || size * count > transfer->answer_limit - body.size()) {
        transfer->too_large = true;
        return 0;
    }
    body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Every status line starts an answer of its own (an interim 1xx or a redirect): only the
    // lines of the last one are kept.
    if (line.starts_with("HTTP/")) {
        transfer->response->headers.clear();
        transfer->redirected = transfer->redirected || line.substr(line.find(' ') + 1).starts_with('3');
        return size * count;
    }
    while (line.ends_with('\n') || line.ends_with('\r'))
        line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        transfer->response->headers.push_back(
            {std::string(line.substr(0, colon)), std::string(strip_spaces_and_tabs(line.substr(colon + 1)))});
    return size * count;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::uint64_t total = transfer->source->size();
    if (transfer->read_offset >= total)
        return 0;
    // Never more than the announced size: Content-Length went out already.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, total - transfer->read_offset));
    const std::int64_t given = transfer->source->read(transfer->read_offset, buffer, wanted);
    // A source that cannot give what it promised ends the exchange: a short body would leave the
    // service waiting for bytes that never come.
    if (given <= 0 || static_cast<std::uint64_t>(given) > wanted) {
        transfer->source_failed = true;
        return CURL_READFUNC_ABORT;
    }
    transfer->read_offset += static_cast<std::uint64_t>(given);
    return static_cast<size_t>(given);
}

int on_seek(void* user, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl asks to start the body again for a redirect, or to send the request once more on
    // a new connection when a kept one broke before any answer came. The service may have
    // handled the request all the same (a second upload, a second pin), so a body already
    // handed over is sent again only where an answer asked for it, and once per such answer.
    if (origin != SEEK_SET || offset != 0 || (transfer->read_offset > 0 && !transfer->redirected) ||
        !transfer->source->rewind())
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->read_offset = 0;
    transfer->redirected = false;
    return CURL_SEEKFUNC_OK;
}

// Runs once a connection is ready, before each request goes out (the first and every
// redirected one): refuses to go from https to http, and starts the stall clock.
int on_request_ready(void* user, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(user);
    const char* scheme = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_SCHEME, &scheme);
    const bool https = scheme && text::equals_ignoring_case(scheme, "https");
    if (transfer->reached_https && !https) {
        transfer->downgrade_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    transfer->reached_https = transfer->reached_https || https;
    transfer->request_started = true;
    transfer->watch.request_starts(StallWatch::Clock::now());
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t upload_total, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    // The program is ending: an exchange in flight gives up within about a second.
    if (platform::shutdown_begun()) {
        transfer->stopped = true;
        return 1;
    }
    const StallWatch::Clock::time_point now = StallWatch::Clock::now();
    if (transfer->deadline && now >= *transfer->deadline) {
        transfer->deadline_passed = true;
        return 1;
    }
    return transfer->watch.proceed(now, upload_total, uploaded, downloaded) ? 0 : 1;
}

bool is_tls_failure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

Transport transport_of(CURLcode code, const Transfer& transfer)
{
    if (transfer.downgrade_refused)
        return Transport::failed;
    if (code == CURLE_OK)
        return Transport::completed;
    if (transfer.stopped)
        return Transport::stopped;
    if (transfer.too_large)
        return Transport::answer_too_large;
    if (transfer.source_failed)
        return Transport::body_unreadable;
    // A deadline that passed before the request went out left the service without it.
    if (transfer.deadline_passed)
        return transfer.request_started ? Transport::deadline_passed : Transport::connect_timed_out;
    if (transfer.watch.stalled())
        return transfer.watch.stalled_while_sending() ? Transport::send_stalled : Transport::receive_stalled;
    if (is_tls_failure(code))
        return Transport::tls_failed;
    switch (code) {
    // Once a request has gone out, a lookup or connection that fails is a later one: libcurl
    // reconnecting to send it again after a kept connection broke, or following a redirect.
    // The service may have handled the request already, so it must not pass for one that
    // never left (a caller would send it once more).
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return transfer.request_started ? Transport::dropped : Transport::unresolved;
    case CURLE_COULDNT_CONNECT:
        return transfer.request_started ? Transport::dropped : Transport::refused;
    case CURLE_OPERATION_TIMEDOUT:
        // The deadline and stalls end the exchange from the progress callback, so only the
        // connect time-out expires here.
        return transfer.request_started ? Transport::dropped : Transport::connect_timed_out;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_FAIL_REWIND: // the connection broke and the request may not go out twice
        return Transport::dropped;
    default:
        return Transport::failed;
    }
}

// "61 s", "1.5 s", "250 ms": the deadline as libcurl-style words for the error text.
std::string deadline_words(int ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    if (ms % 100 == 0)
        return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
    return std::to_string(ms) + " ms";
}

// The request's header lines as libcurl takes them, libcurl's own lines suppressed; none when
// memory ran out.
std::optional<HeaderList> header_lines_of(const Request& request)
{
    HeaderList headers;
    for (const HeaderLine& line : request.headers) {
        if (!is_sendable_header(line.name, line.value))
            continue;
        const std::string_view value = strip_spaces_and_tabs(line.value);
        // "Name;" is libcurl's way of sending a header with an empty value ("Name:" alone would
        // suppress it instead).
        if (!append(headers, value.empty() ? line.name + ";" : line.name + ": " + std::string(value)))
            return std::nullopt;
    }
    for (const char* line : suppressed_curl_lines)
        if (!append(headers, line))
            return std::nullopt;
    return headers;
}

// The settings' "host:port:connect-to-host:port" entries as a list; none when memory ran out.
std::optional<HeaderList> connect_to_of(const RequestSettings& settings)
{
    HeaderList connect_to;
    for (const std::string& entry : settings.connect_to)
        if (!append(connect_to, entry))
            return std::nullopt;
    return connect_to;
}

// Everything the handle needs but the body: where to, which protocols and redirects, the header
// lines, TLS, the connection time-out and the callbacks. Gives the CA text the handle reads in
// place; it must be kept until the exchange has ended, as must the lists and the error buffer.
std::shared_ptr<const std::string> set_up_handle(CURL* h, CURLSH* share, const Request& request,
                                                 const RequestSettings& settings, const HeaderList& headers,
                                                 const HeaderList& connect_to, Transfer& transfer,
                                                 char (&error_words)[CURL_ERROR_SIZE])
{
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_words);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // CURLOPT_PROXY stays unset: libcurl then takes the proxy from the environment as curl does
    // (http_proxy, https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or NO_PROXY; an
    // upper-case HTTP_PROXY is ignored, as any CGI request could set it). An https address goes
    // through the proxy's CONNECT tunnel with the service's certificate still verified.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    // An empty list means every encoding libcurl can decode; the request's own
    // Accept-Encoding line (if any) still goes out unchanged, libcurl adds none.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    // A CA blob replaces libcurl's default bundle, so it carries the system's CAs as well.
    std::shared_ptr<const std::string> ca_pem = trusted_authorities(settings);
    if (ca_pem && !ca_pem->empty()) {
        curl_blob blob{const_cast<char*>(ca_pem->data()), ca_pem->size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms(request.timeouts));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    return ca_pem;
}

// How the body goes out, by the method: nothing for a GET or HEAD without one; else read from
// transfer.source piece by piece as it goes out, with its whole size announced up front (never
// chunked).
void set_up_body(CURL* h, const Request& request, Transfer& transfer)
{
    const bool has_body = request.body_source || !request.body.empty();
    if (!has_body && request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (!has_body && request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.source->size()));
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// The response once libcurl has ended: how the exchange ended and the status; an exchange that
// did not complete keeps no part of an answer, and gets the words for its error.
void settle(Response& response, CURL* h, CURLcode code, const Transfer& transfer, int deadline_ms,
            const char* error_words)
{
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.transport = transport_of(code, transfer);
    response.status = status;
    if (response.completed())
        return;
    response.body.clear();
    response.headers.clear();
    if (transfer.downgrade_refused)
        response.error = "a redirect from https to http was refused";
    else if (transfer.deadline_passed)
        response.error = "not finished within the deadline of " + deadline_words(deadline_ms);
    else
        response.error = error_words[0] != '\0' ? error_words : curl_easy_strerror(code);
}

} // namespace

Response perform_exchange(const Request& request, const RequestSettings& settings)
{
    Response response;
    const auto fail = [&response](std::string words) {
        response.transport = Transport::failed;
        response.error = std::move(words);
        return response;
    };
    if (request.method.empty() || request.url.empty() || request.method.find_first_of(" \t\r\n") != std::string::npos ||
        request.method.find('\0') != std::string::npos || request.url.find('\0') != std::string::npos)
        return fail("the request has no method or address, or one that cannot go out");

    CURLSH* share = curl_shared_state();
    CURL* const h = share ? thread_easy_handle() : nullptr;
    if (!h)
        return fail("libcurl could not be started");

    std::optional<HeaderList> headers = header_lines_of(request);
    std::optional<HeaderList> connect_to = headers ? connect_to_of(settings) : std::nullopt;
    if (!headers || !connect_to)
        return fail("out of memory");

    Transfer transfer{h,
                      StallWatch(stall_limit(request.timeouts.send_ms), stall_limit(request.timeouts.receive_ms)),
                      request.body_source,
                      &response,
                      request.answer_limit};
    if (request.deadline_ms > 0)
        transfer.deadline = StallWatch::Clock::now() + std::chrono::milliseconds(request.deadline_ms);
    response.answer_limit = request.answer_limit;
    char error_words[CURL_ERROR_SIZE] = {};
    const std::shared_ptr<const std::string> ca_pem =
        set_up_handle(h, share, request, settings, *headers, *connect_to, transfer, error_words);

    // A body in memory is read in place, not copied: it outlives the transfer.
    BytesSource bytes(request.body);
    if (!transfer.source)
        transfer.source = &bytes;
    set_up_body(h, request, transfer);

    const CURLcode code = curl_easy_perform(h);
    settle(response, h, code, transfer, request.deadline_ms, error_words);
    return response;
}

} // namespace yejian::web
