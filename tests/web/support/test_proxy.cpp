/*
 * Runs a forward HTTP proxy on loopback. An acceptor thread polls the listening socket every 100
 * ms and starts one thread per client. That thread reads the request head, records its request
 * line, then either tunnels a CONNECT to a loopback port or rewrites an absolute-form request to
 * origin form and forwards it to the port routes_ gives for its host:port. Both paths end in
 * relay, which copies bytes both ways until a side closes or stopping_ is set. The mutex guards
 * both connections_ and request_lines_.
 */
#include "test_proxy.h"

#include "loopback_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace yejian::web::testing_support {
namespace {

bool send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into a failure rather than SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies bytes both ways until either side closes or the proxy stops.
void relay(int a, int b, const std::atomic<bool>& stopping)
{
    char buffer[16 * 1024];
    while (!stopping) {
        // The 100 ms timeout makes an idle tunnel still check stopping_ each round.
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error also lead to recv, which then returns 0 or -1 and ends the relay.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // Bytes read from one socket go to the other; any end of input or failed send ends
            // both directions.
            if (n <= 0 || !send_all(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n))))
                return;
        }
    }
}

// The head of a request, up to and including its blank line; what came after it is left in
// `rest`. Empty when the client went away first.
std::string read_head(int fd, std::string& rest)
{
    std::string bytes;
    char buffer[4096];
    // A head not complete within 64 KiB is treated like a client that went away.
    while (bytes.find("\r\n\r\n") == std::string::npos && bytes.size() < 64 * 1024) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return {};
    // Body bytes that arrived in the same reads as the head are kept, because the caller must
    // forward them ahead of the relay.
    rest = bytes.substr(end + 4);
    return bytes.substr(0, end + 4);
}

} // namespace

TestProxy::TestProxy(std::map<std::string, int> routes) : routes_(std::move(routes))
{
    const test_support::LoopbackListener listener = test_support::listen_on_loopback(16);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestProxy::~TestProxy()
{
    stopping_ = true;
    acceptor_.join();
    // The acceptor is joined first, so connections_ no longer grows while it is walked.
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listen_fd_);
}

std::string TestProxy::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TestProxy::take_request_lines()
{
    std::lock_guard lock(mutex_);
    // Hands the lines over and leaves the list empty, so each call sees only lines recorded since
    // the previous one.
    return std::exchange(request_lines_, {});
}

void TestProxy::record(const std::string& line)
{
    std::lock_guard lock(mutex_);
    request_lines_.push_back(line);
}

void TestProxy::accept_loop()
{
    while (!stopping_) {
        pollfd entry{listen_fd_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Each thread closes its client socket after serve returns, whichever way serve ends.
        connections_.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void TestProxy::serve(int client)
{
    std::string rest;
    const std::string head = read_head(client, rest);
    if (head.empty())
        return;
    const std::string request_line = head.substr(0, head.find("\r\n"));
    record(request_line);

    const std::size_t space = request_line.find(' ');
    const std::size_t last_space = request_line.rfind(' ');
    if (space == std::string::npos || last_space == space)
        return;
    const std::string method = request_line.substr(0, space);
    const std::string target = request_line.substr(space + 1, last_space - space - 1);

    if (method == "CONNECT") {
        // The last colon separates the port, so the host is everything before it.
        const std::size_t colon = target.rfind(':');
        const std::string host = target.substr(0, colon);
        if (colon == std::string::npos || (host != "127.0.0.1" && host != "localhost")) {
            send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const int upstream = test_support::connect_to_loopback(std::stoi(target.substr(colon + 1)));
        if (upstream < 0) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // The 200 goes out before any upstream bytes, and bytes the client already sent after its
        // head reach upstream before relaying starts.
        if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(upstream, rest))
            relay(client, upstream, stopping_);
        ::close(upstream);
        return;
    }

    // "http://host[:port]/path" -> the route of host:port, and "/path" on the request line.
    const std::string scheme = "http://";
    if (target.rfind(scheme, 0) != 0) {
        send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::size_t path_at = target.find('/', scheme.size());
    std::string authority = target.substr(scheme.size(), path_at - scheme.size());
    if (authority.find(':') == std::string::npos)
        authority += ":80";
    const auto route = routes_.find(authority);
    const int upstream = route == routes_.end() ? -1 : test_support::connect_to_loopback(route->second);
    if (upstream < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // The rest of the head goes on as it came, but for the proxy's own lines; both
    // connections end with this one exchange.
    std::string forwarded = method + " " + (path_at == std::string::npos ? "/" : target.substr(path_at)) + " " +
                            request_line.substr(last_space + 1) + "\r\n";
    std::size_t line_start = head.find("\r\n") + 2;
    // The head ends with the blank line's CRLF, so stopping two bytes short skips it.
    while (line_start < head.size() - 2) {
        const std::size_t line_end = head.find("\r\n", line_start);
        const std::string line = head.substr(line_start, line_end - line_start);
        // Proxy-* and Connection lines are dropped (case-sensitive prefixes) because the proxy
        // adds its own Connection line.
        if (line.rfind("Proxy-", 0) != 0 && line.rfind("Connection:", 0) != 0)
            forwarded += line + "\r\n";
        line_start = line_end + 2;
    }
    // With Connection: close, upstream ends the connection after its answer, and that close ends
    // the relay.
    forwarded += "Connection: close\r\n\r\n";
    if (send_all(upstream, forwarded + rest))
        relay(client, upstream, stopping_);
    ::close(upstream);
}

} // namespace yejian::web::testing_support
