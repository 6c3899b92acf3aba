// The typed exchange: every way an exchange ends is told apart, an answer of any status comes
// back whole with its header lines as values, and a body read from a source goes out exactly
// as the same bytes given in one piece. A request that reached the service is never taken for
// one that did not, and a body goes out again only where an answer asked for it.

#include "web/curl_exchange.h"
#include "web/process_cookies.h"
#include "web/web_access.h"

#include "platform/shutdown.h"
#include "support/loopback_sites.h"
#include "support/raw_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace yejian::web {
namespace {

class ExchangeTest : public testing_support::LoopbackSitesTest {
protected:
    static Response perform(Request request) { return perform_exchange(request, RequestSettings::from_environment()); }

    static Request get(std::string url, int timeout_ms = 3000)
    {
        Request request;
        request.url = std::move(url);
        request.timeouts = Timeouts{timeout_ms, timeout_ms, timeout_ms, timeout_ms};
        return request;
    }
};

TEST_F(ExchangeTest, EachWayAnExchangeEndsHasItsOwnOutcome)
{
    struct Case {
        const char* url;
        Transport expected;
        bool words; // libcurl's own words come with every failure
    };
    const std::string too_large = "http://yejian.example/size?n=" + std::to_string(answer_size_limit + 1);
    const std::vector<Case> cases = {
        {"http://yejian.example/missing", Transport::completed, false},
        {"http://no-such-host.invalid/", Transport::unresolved, true},
        {"http://closed.yejian.example/", Transport::refused, true},
        {"https://untrusted.yejian.example/", Transport::tls_failed, true},
        {"https://wrong-name.yejian.example/", Transport::tls_failed, true},
        {"http://yejian.example/stall", Transport::receive_stalled, true},
        {"http://drop.yejian.example/", Transport::dropped, true},
        {too_large.c_str(), Transport::answer_too_large, true},
        {"https://yejian.example/redirect?to=http://yejian.example/final", Transport::failed, true},
        {"ftp://yejian.example/", Transport::failed, true},
    };
    for (const Case& c : cases) {
        const Response response = perform(get(c.url, 1000));
        sites_->http().release_stalled();
        EXPECT_EQ(transport_name(response.transport), transport_name(c.expected)) << c.url << ": " << response.error;
        EXPECT_EQ(!response.error.empty(), c.words) << c.url << ": " << response.error;
        if (!response.completed()) {
            EXPECT_TRUE(response.body.empty() && response.headers.empty()) << c.url;
        }
    }
}

TEST_F(ExchangeTest, OnlyFailuresBeforeAnyRequestCountAsNothingSent)
{
    for (Transport t : {Transport::unresolved, Transport::refused, Transport::connect_timed_out})
        EXPECT_TRUE(nothing_was_sent(t)) << transport_name(t);
    for (Transport t : {Transport::completed, Transport::tls_failed, Transport::send_stalled, Transport::receive_stalled,
                        Transport::deadline_passed, Transport::dropped, Transport::answer_too_large, Transport::body_unreadable, Transport::stopped,
                        Transport::failed})
        EXPECT_FALSE(nothing_was_sent(t)) << transport_name(t);
}

TEST_F(ExchangeTest, AnErrorAnswerComesBackWithItsStatusHeadersAndBody)
{
    const Response response = perform(get("http://yejian.example/missing"));
    ASSERT_TRUE(response.completed()) << response.error;
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "no such page");
    EXPECT_TRUE(response.error.empty());
    const auto length = std::find_if(response.headers.begin(), response.headers.end(),
                                     [](const HeaderLine& line) { return line.name == "Content-Length"; });
    ASSERT_NE(length, response.headers.end());
    EXPECT_EQ(length->value, "12");
}

TEST_F(ExchangeTest, ASendThatStopsMovingIsToldApartFromAnAnswerThatNeverComes)
{
    const std::string body(64 * 1024 * 1024, 'x');
    Request request = get("http://sink.yejian.example/upload");
    request.method = "POST";
    request.body = body;
    request.timeouts = Timeouts{5000, 5000, 1000, 60000};
    const Response response = perform(request);
    EXPECT_EQ(transport_name(response.transport), "send-stalled") << response.error;
}

TEST_F(ExchangeTest, TheShutdownStopsAnExchangeInFlight)
{
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::begin_shutdown();
    });
    const Response response = perform(get("http://yejian.example/stall", 60000));
    stopper.join();
    platform::reset_shutdown();
    sites_->http().release_stalled();
    EXPECT_EQ(transport_name(response.transport), "stopped") << response.error;
}

// Gives a text in pieces of at most `piece` bytes, failing from `fail_at` on.
class PieceSource : public BodySource {
public:
    PieceSource(std::string bytes, std::size_t piece, std::uint64_t fail_at = UINT64_MAX)
        : bytes_(std::move(bytes)), piece_(piece), fail_at_(fail_at)
    {
    }
    std::uint64_t size() const override { return bytes_.size(); }
    std::int64_t read(std::uint64_t offset, char* buffer, std::size_t capacity) override
    {
        if (offset >= fail_at_)
            return -1;
        const std::size_t count = std::min({capacity, piece_, bytes_.size() - std::size_t(offset)});
        std::memcpy(buffer, bytes_.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }

private:
    std::string bytes_;
    std::size_t piece_;
    std::uint64_t fail_at_;
};

TEST_F(ExchangeTest, ABodyFromASourceGoesOutAsTheSameBytesWithItsLengthAhead)
{
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(4096), std::size_t(7)}) {
        PieceSource source(bytes, piece);
        Request request = get("http://yejian.example/upload");
        request.method = "POST";
        request.headers = {{"X-A", "1"}};
        request.body_source = &source;
        const Response response = perform(request);
        ASSERT_TRUE(response.completed()) << response.error;
        EXPECT_EQ(sites_->wire().take(), "POST /upload HTTP/1.1\r\nHost: yejian.example\r\nX-A: 1\r\n"
                                         "Content-Length: 300000\r\n\r\n" + bytes)
            << "pieces of " << piece;
    }
}

TEST_F(ExchangeTest, ASourceThatFailsMidwayEndsTheExchangeWithoutAnAnswer)
{
    PieceSource source(std::string(200000, 'y'), 4096, 100000);
    Request request = get("http://yejian.example/upload");
    request.method = "POST";
    request.body_source = &source;
    const Response response = perform(request);
    EXPECT_EQ(transport_name(response.transport), "body-unreadable") << response.error;
    // What did go out is a head that promised 200000 bytes and fewer bytes than that: the
    // server never takes it for a whole request.
    std::string sent;
    for (int i = 0; i < 500 && sent.find(std::string(100000, 'y')) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent += sites_->wire().take();
    }
    EXPECT_NE(sent.find("Content-Length: 200000\r\n"), std::string::npos);
    EXPECT_LT(sent.size(), 200000u);
    EXPECT_TRUE(sites_->http().take_requests().empty());
}

TEST_F(ExchangeTest, TheCookieCarryingCallTakesItsHeaderLinesAsValues)
{
    save_store_cookies("yejian.example", "sid=1");
    std::string cookies;
    WebCall call;
    call.url = "http://yejian.example/cookies?set=uid%3D5";
    call.method = "post";
    call.headers = std::vector<HeaderLine>{{"X-A", " 1"}, {"Bad\r\nName", "x"}, {"X-B", "2"}};
    call.body = "a=1";
    const Response response = web_exchange(call, &cookies);
    ASSERT_TRUE(response.completed()) << response.error;
    EXPECT_EQ(cookies, "sid=1; uid=5;");
    EXPECT_EQ(sites_->wire().take(), "POST /cookies?set=uid%3D5 HTTP/1.1\r\nHost: yejian.example\r\n"
                                     "Cookie: sid=1;\r\nX-A: 1\r\nX-B: 2\r\nContent-Length: 3\r\n\r\na=1");
}

// Settings that send every request for `host` port 80 to the raw server.
RequestSettings settings_for(const std::string& host, const testing_support::RawServer& server)
{
    RequestSettings settings = RequestSettings::from_environment();
    settings.connect_to = {host + ":80:127.0.0.1:" + std::to_string(server.port())};
    return settings;
}

std::size_t count_bodies(const std::vector<testing_support::RawRequest>& requests, const std::string& body)
{
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const testing_support::RawRequest& r) { return r.body == body; }));
}

// A POST goes out on a kept connection; the server reads it whole, closes without a word and
// refuses the new connection libcurl tries for sending it again. The request reached the
// service, so the exchange is dropped, not refused: a caller that took it for nothing sent
// would pin twice.
TEST_F(ExchangeTest, ARequestThatWentOutOnAKeptConnectionIsDroppedWhenTheReconnectIsRefused)
{
    testing_support::RawServer server([](testing_support::RawServer& s) {
        const int kept = s.accept_connection();
        if (s.read_request(kept))
            s.write(kept, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        s.stop_listening();
        (void)s.read_request(kept);
        s.close(kept);
    });
    const RequestSettings settings = settings_for("kept.yejian.example", server);
    const Response first = perform_exchange(get("http://kept.yejian.example/first"), settings);
    ASSERT_TRUE(first.completed()) << first.error;

    Request pin = get("http://kept.yejian.example/pin");
    pin.method = "POST";
    pin.body = "board=7";
    const Response second = perform_exchange(pin, settings);
    server.finish();
    EXPECT_EQ(transport_name(second.transport), "dropped") << second.error;
    EXPECT_FALSE(nothing_was_sent(second.transport));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].head.starts_with("POST /pin ")) << requests[1].head;
    EXPECT_EQ(count_bodies(requests, "board=7"), 1u);
}

// A server that takes the connection and never says a word of the TLS handshake: the exchange
// ends at the connect time-out, as one that reached nothing (no request can go out before the
// handshake), so a caller may try it again; the exchange itself made one connection only.
TEST_F(ExchangeTest, ATlsHandshakeThatNeverAnswersEndsAtTheConnectTimeOut)
{
    std::mutex mutex;
    int connections = 0;
    testing_support::RawServer server([&](testing_support::RawServer& s) {
        for (int connection; (connection = s.accept_connection()) >= 0;) {
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            (void)s.read_request(connection); // a ClientHello is no request: held until the end
        }
    });
    RequestSettings settings = RequestSettings::from_environment();
    settings.connect_to = {"mute.yejian.example:443:127.0.0.1:" + std::to_string(server.port())};
    Request pin = get("https://mute.yejian.example/pins/", 250);
    pin.method = "POST";
    pin.body = "board=7";
    const Response response = perform_exchange(pin, settings);
    server.finish();
    EXPECT_EQ(transport_name(response.transport), "connect-timed-out") << response.error;
    EXPECT_TRUE(nothing_was_sent(response.transport));
    EXPECT_TRUE(server.requests().empty());
    std::lock_guard lock(mutex);
    EXPECT_EQ(connections, 1);
}

// A 307 asks for the body once more, on the same kept connection; the server reads it and closes
// without a word, then answers any new connection. The body went out twice as asked and never a
// third time: the redirect's leave to resend it is used up.
TEST_F(ExchangeTest, ARedirectLetsTheBodyGoOutOnceMoreAndNoMore)
{
    testing_support::RawServer server([](testing_support::RawServer& s) {
        const int kept = s.accept_connection();
        if (s.read_request(kept))
            s.write(kept, "HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
        (void)s.read_request(kept);
        s.close(kept);
        for (int connection; (connection = s.accept_connection()) >= 0; s.close(connection))
            if (s.read_request(connection))
                s.write(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    Request pin = get("http://redirect.yejian.example/pin");
    pin.method = "POST";
    pin.body = "board=7";
    const Response response = perform_exchange(pin, settings_for("redirect.yejian.example", server));
    server.finish();
    EXPECT_EQ(transport_name(response.transport), "dropped") << response.error;
    EXPECT_FALSE(nothing_was_sent(response.transport));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].head.starts_with("POST /again ")) << requests[1].head;
    EXPECT_EQ(count_bodies(requests, "board=7"), 2u);
}

// Each request carries its own answer limit: one byte past it ends the exchange, and the
// Response names the limit for the words the user reads.
TEST_F(ExchangeTest, AnAnswerPastTheRequestsOwnLimitIsTooLarge)
{
    for (const auto& [size, expected] : {std::pair{1024, "completed"}, std::pair{1025, "answer-too-large"}}) {
        Request request = get("http://yejian.example/size?n=" + std::to_string(size));
        request.answer_limit = 1024;
        const Response response = perform(request);
        EXPECT_EQ(transport_name(response.transport), expected) << size << ": " << response.error;
        EXPECT_EQ(response.answer_limit, 1024u);
        EXPECT_EQ(response.body.size(), response.completed() ? std::size_t(size) : 0u);
    }
}

// A server that sends one byte at a time, each well within the stall limit, never stalls: only
// the overall deadline ends the exchange, as one whose request went out (it may have been
// handled), with words that name the deadline.
TEST_F(ExchangeTest, ATrickleOfBytesEndsAtTheDeadlineThoughItNeverStalls)
{
    testing_support::RawServer server([](testing_support::RawServer& s) {
        const int connection = s.accept_connection();
        if (connection < 0 || !s.read_request(connection))
            return;
        if (s.write(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"))
            for (int i = 0; i < 1000 && s.write(connection, "x"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.close(connection);
    });
    Request request = get("http://trickle.yejian.example/pin", 1000);
    request.method = "POST";
    request.body = "board=7";
    request.deadline_ms = 1500;
    const Response response = perform_exchange(request, settings_for("trickle.yejian.example", server));
    server.finish();
    EXPECT_EQ(transport_name(response.transport), "deadline-passed") << response.error;
    EXPECT_FALSE(nothing_was_sent(response.transport));
    EXPECT_EQ(response.error, "not finished within the deadline of 1.5 s");
    EXPECT_TRUE(response.body.empty());
}

// The default deadline: a minute, and for a body read from a source as long again as its size
// takes at 16 KiB/s.
TEST_F(ExchangeTest, TheDefaultDeadlineGrowsWithTheUploadsSize)
{
    PieceSource ten_mib(std::string(10 * 1024 * 1024, 'z'), 4096);
    WebCall upload;
    upload.body_source = &ten_mib;
    EXPECT_EQ(default_deadline_ms(upload), 60'000 + 640'000);
    WebCall pin;
    pin.body = "board=7";
    EXPECT_EQ(default_deadline_ms(pin), 60'000);
}

// A Set-Cookie whose value holds a CR would make the whole Cookie line unsendable; it is left
// out alone, and the session cookie of the same answer still goes out with the next request.
TEST_F(ExchangeTest, ACookieWithACarriageReturnIsDroppedAloneAndTheSessionGoesOn)
{
    testing_support::RawServer server([](testing_support::RawServer& s) {
        for (int connection; (connection = s.accept_connection()) >= 0; s.close(connection))
            if (s.read_request(connection))
                s.write(connection, "HTTP/1.1 200 OK\r\nSet-Cookie: bad=a\rb; Path=/\r\nSet-Cookie: sid=1; Path=/\r\n"
                                    "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    const std::string host = "crumbs.yejian.example";
    const char* routes = std::getenv("YEJIAN_CONNECT_TO");
    const std::string saved_routes = routes ? routes : "";
    const std::string entry = host + ":80:127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(::setenv("YEJIAN_CONNECT_TO", (saved_routes + "," + entry).c_str(), 1), 0);
    std::string cookies;
    WebCall call;
    call.url = "http://" + host + "/first";
    const Response first = web_exchange(call, &cookies);
    call.url = "http://" + host + "/second";
    const Response second = web_exchange(call, &cookies);
    ::setenv("YEJIAN_CONNECT_TO", saved_routes.c_str(), 1);
    server.finish();
    ASSERT_TRUE(first.completed()) << first.error;
    ASSERT_TRUE(second.completed()) << second.error;
    EXPECT_EQ(cookies, "sid=1;");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].head.find("\r\nCookie: sid=1;\r\n"), std::string::npos) << requests[1].head;
}

} // namespace
} // namespace yejian::web
