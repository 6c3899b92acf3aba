/*
 * Runs the loopback servers that tests reach instead of the service. Each TestSite wraps an
 * httplib server, plain or TLS, on its own thread; it records every request under its mutex and
 * answers by path. LoopbackSites builds the certificates, the three sites, a wire recorder in
 * front of the plain site, a never-read sink and a listener that drops requests. It then publishes
 * the routes and the CA file through YEJIAN_CONNECT_TO and YEJIAN_CA_BUNDLE, so it must exist
 * before the code under test reads its request settings. LoopbackSitesTest keeps one LoopbackSites
 * per suite and clears recorded traffic and the cookie store before each test.
 */
#include "loopback_sites.h"

#include "web/cookie_store.h"
#include "web/web_components.h"

#include "loopback_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace yejian::web::testing_support {
namespace {

// A port that was free a moment ago and has no listener now.
int closed_port()
{
    // Closing the listener at once leaves a port with nobody listening, so connecting to it is
    // refused.
    const test_support::LoopbackListener listener = test_support::listen_on_loopback(4);
    ::close(listener.fd);
    return listener.port;
}

// Accepts connections, reads each request's head and closes it without a byte of answer, until
// the listening socket is shut down.
void drop_every_request(int listener)
{
    // accept fails once the destructor shuts the listening socket down, which ends the loop and
    // lets the dropper thread be joined.
    for (int connection; (connection = ::accept(listener, nullptr, nullptr)) >= 0;) {
        std::string head;
        char buffer[4096];
        // Only the head is read, up to the blank line that ends it; a peer that closes early or an
        // error also stops the reading, and any body is never read.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(connection);
    }
}

} // namespace

TestSite::TestSite(const std::string& certificate_path, const std::string& key_path)
{
    // An empty certificate path gives a plain server, and the key path is then not used.
    if (certificate_path.empty())
        server_ = std::make_unique<httplib::Server>();
    else
        server_ = std::make_unique<httplib::SSLServer>(certificate_path.c_str(), key_path.c_str());
    if (!server_->is_valid())
        throw std::runtime_error("test site: invalid server");
    // Idle connections close soon, so that stopping the server does not wait on them long.
    server_->set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    // The same handler is registered for every method with the pattern ".*", so every path of
    // every listed method reaches answer().
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test site: cannot listen");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The library ignores a stop() that comes before its loop runs, and would then wait for
    // connections forever; a test that makes no request stops its site at once.
    for (int waited_ms = 0; !server_->is_running(); ++waited_ms) {
        // One check per millisecond, so the wait gives up after roughly ten seconds.
        if (waited_ms > 10000)
            throw std::runtime_error("test site: the server loop did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestSite::~TestSite()
{
    // Waking stalled /stall handlers first lets their threads finish, so stop() and join() do not
    // wait up to 30 s for them.
    release_stalled();
    server_->stop();
    thread_.join();
}

// Swapping leaves requests_ empty, so each recorded request is handed out only once.
std::vector<ReceivedRequest> TestSite::take_requests()
{
    std::lock_guard lock(mutex_);
    std::vector<ReceivedRequest> taken;
    taken.swap(requests_);
    return taken;
}

void TestSite::release_stalled()
{
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: each stalled answer notes the count when it arrives and
        // waits for it to change. A release therefore frees only the answers already waiting, and
        // a later /stall request stalls anew.
        ++release_count_;
    }
    released_cv_.notify_all();
}

void TestSite::redirect(const std::string& path, const std::string& address, int status)
{
    std::lock_guard lock(mutex_);
    redirects_[path] = {address, status};
}

void TestSite::answer(const httplib::Request& request, httplib::Response& response)
{
    std::optional<std::pair<std::string, int>> redirect;
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before it is answered, so stalled and redirected requests show
        // up in take_requests() too.
        requests_.push_back({request.method, request.path, request.headers, request.body});
        // The redirect is copied under the lock and applied after it; a redirect set for a path
        // wins over every built-in path.
        if (const auto found = redirects_.find(request.path); found != redirects_.end())
            redirect = found->second;
    }
    const std::string& path = request.path;
    if (redirect) {
        response.set_redirect(redirect->first, redirect->second);
    } else if (path == "/missing") {
        response.status = 404;
        response.set_content("no such page", "text/plain");
    } else if (path == "/cookies") {
        for (std::size_t i = 0; i < request.get_param_value_count("set"); ++i)
            response.headers.emplace("Set-Cookie", request.get_param_value("set", i));
        response.set_content("cookies", "text/plain");
    } else if (path == "/redirect") {
        response.set_header("Set-Cookie", "hop=1");
        response.set_redirect(request.get_param_value("to"), 302);
    } else if (path == "/final") {
        response.set_header("X-Final", "yes");
        response.set_content("final", "text/plain");
    } else if (path == "/json") {
        std::string json = "{\"user\":{\"urlname\":\"\xE5\x8F\xB6\xE7\xAC\xBA\"},\"boards\":[";
        for (int i = 0; i < 50; ++i)
            json += (i ? "," : "") + std::string("{\"board_id\":") + std::to_string(i) + "}";
        response.set_content(json + "]}", "application/json");
    } else if (path == "/bytes") {
        // The explicit length of 12 keeps the zero byte; building from the bare literal would stop
        // at it.
        response.set_content(std::string("before\0after", 12), "application/octet-stream");
    } else if (path == "/emoji") {
        response.set_content("{\"title\":\"\xE5\x8F\xB6 \xF0\x9F\x8D\x82\"}", "application/json");
    } else if (path == "/invalid-utf8") {
        response.set_content("a\xFF" "b\xE5\x8F", "text/plain");
    } else if (path == "/size") {
        // "n" bytes in pieces, with no length given ahead: the client learns the size by reading.
        const std::size_t total = std::stoull(request.get_param_value("n"));
        // The provider is called again until done(); each call sends at most 64 KiB. For n=100000,
        // the first call sends 65536 bytes and the second sends 34464 and finishes. For n=0, the
        // first call sends nothing and finishes.
        response.set_chunked_content_provider("text/plain", [total, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
            static const std::string piece(64 * 1024, 'x');
            const std::size_t count = std::min(piece.size(), total - sent);
            sent += count;
            if (count > 0 && !sink.write(piece.data(), count))
                return false;
            if (sent == total)
                sink.done();
            return true;
        });
    } else if (path == "/stall") {
        // The wait holds the same mutex that release_stalled() takes; the predicate guards against
        // spurious wakeups, and after 30 s "late" is answered anyway.
        std::unique_lock lock(mutex_);
        const unsigned long arrived_after = release_count_;
        released_cv_.wait_for(lock, std::chrono::seconds(30),
                              [&] { return release_count_ != arrived_after; });
        response.set_content("late", "text/plain");
    } else {
        response.set_content("ok", "text/plain");
    }
}

LoopbackSites::LoopbackSites()
{
    trusted_ca_path_ = folder_.write("trusted-ca.pem", trusted_.certificate_pem());
    stranger_ca_path_ = folder_.write("stranger-ca.pem", stranger_.certificate_pem());
    // The certificate names only yejian.example, which is why wrong-name.yejian.example, routed to
    // the same server, fails the name check.
    const Identity service = trusted_.issue_server({"yejian.example"});
    const Identity untrusted = stranger_.issue_server({"untrusted.yejian.example"});

    http_ = std::make_unique<TestSite>();
    https_ = std::make_unique<TestSite>(folder_.write("service.pem", service.certificate_pem),
                                        folder_.write("service.key", service.private_key_pem));
    untrusted_ = std::make_unique<TestSite>(folder_.write("untrusted.pem", untrusted.certificate_pem),
                                            folder_.write("untrusted.key", untrusted.private_key_pem));
    // The recorder listens on its own port and passes traffic on to the plain site;
    // yejian.example:80 is routed to the recorder, not to the site directly.
    wire_ = std::make_unique<WireRecorder>(http_->port());
    // The sink accepts connections into its backlog and never reads: whatever is sent to it
    // stops moving once the buffers are full.
    const test_support::LoopbackListener sink = test_support::listen_on_loopback(4);
    sink_fd_ = sink.fd;
    const test_support::LoopbackListener drop = test_support::listen_on_loopback(4);
    drop_fd_ = drop.fd;
    dropper_ = std::thread(drop_every_request, drop_fd_);

    const std::string loopback = ":127.0.0.1:";
    const std::string connect_to =
        "yejian.example:80" + loopback + std::to_string(wire_->port()) + "," +
        "yejian.example:443" + loopback + std::to_string(https_->port()) + "," +
        "wrong-name.yejian.example:443" + loopback + std::to_string(https_->port()) + "," +
        "untrusted.yejian.example:443" + loopback + std::to_string(untrusted_->port()) + "," +
        "sink.yejian.example:80" + loopback + std::to_string(sink.port) + "," +
        "drop.yejian.example:80" + loopback + std::to_string(drop.port) + "," +
        "closed.yejian.example:80" + loopback + std::to_string(closed_port());
    ::setenv("YEJIAN_CONNECT_TO", connect_to.c_str(), 1);
    ::setenv("YEJIAN_CA_BUNDLE", trusted_ca_path_.c_str(), 1);
}

LoopbackSites::~LoopbackSites()
{
    ::unsetenv("YEJIAN_CONNECT_TO");
    ::unsetenv("YEJIAN_CA_BUNDLE");
    ::close(sink_fd_);
    ::shutdown(drop_fd_, SHUT_RDWR); // ends the dropper's accept()
    // The listening socket is closed only after the join, so its descriptor cannot be reused while
    // accept() may still be using it.
    dropper_.join();
    ::close(drop_fd_);
}

// Recorded bytes and requests are thrown away so that each test sees only its own traffic.
void LoopbackSites::reset()
{
    (void)wire_->take();
    for (TestSite* site : {http_.get(), https_.get(), untrusted_.get()})
        (void)site->take_requests();
}

// Set by SetUpTestSuite and deleted by TearDownTestSuite, so it is valid only while a suite runs.
LoopbackSites* LoopbackSitesTest::sites_ = nullptr;

void LoopbackSitesTest::SetUp()
{
    sites_->reset();
    // The components are registered so that create_component_as can build the cookie store.
    register_web_components();
    const auto store = platform::create_component_as<CookieStore>(cookie_store_prog_id);
    ASSERT_NE(store, nullptr);
    // The cookie store is emptied so that cookies set by an earlier test do not reach this one.
    store->clear();
}

} // namespace yejian::web::testing_support
