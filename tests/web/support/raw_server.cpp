/*
 * Runs a scripted loopback TCP server on its own thread: the constructor opens a listening socket
 * and a wake-up pipe, then starts the script, which drives the server through accept_connection,
 * read_request, write, close and stop_listening. Each blocking wait polls the pipe's read end
 * together with its socket. When finish writes one byte to the pipe, every wait returns false, so
 * the script can run to its end before the join. Requests read whole are appended under the mutex,
 * and requests copies them out for the test thread.
 */
#include "raw_server.h"

#include "loopback_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>

namespace yejian::web::testing_support {
namespace {

// The Content-Length of a request head; 0 when it has none or one that is not a number.
std::size_t content_length(const std::string& head)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The leading CRLF makes the name match only at the start of a header line, never inside the
    // request line.
    const std::string name = "\r\ncontent-length:";
    const std::size_t at = lower.find(name);
    if (at == std::string::npos)
        return 0;
    std::size_t first = at + name.size();
    // from_chars does not skip whitespace, so the spaces after the colon are passed by hand: ": 7"
    // leaves first at '7' and gives 7.
    while (first < lower.size() && lower[first] == ' ')
        ++first;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(lower.data() + first, lower.data() + lower.size(), length);
    (void)end;
    return error == std::errc() ? length : 0;
}

} // namespace

RawServer::RawServer(Script script)
{
    const test_support::LoopbackListener listener = test_support::listen_on_loopback(4);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    if (::pipe(wake_fds_) != 0)
        throw std::runtime_error("raw server: no wake-up pipe");
    // The script gets this server by reference, so the socket, port and pipe must be set up before
    // the thread starts.
    thread_ = std::thread([this, script = std::move(script)] { script(*this); });
}

RawServer::~RawServer()
{
    // The script thread is joined before the listening socket is closed, so a script still inside
    // accept_connection never meets a closed descriptor.
    finish();
    stop_listening();
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

void RawServer::finish()
{
    // A second call, such as the destructor's after a test's own, sends nothing.
    if (!thread_.joinable())
        return;
    // The byte is never read, so the pipe stays readable and every later wait also ends at once.
    const char stop = 0;
    (void)::write(wake_fds_[1], &stop, 1);
    thread_.join();
}

std::vector<RawRequest> RawServer::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool RawServer::wait_readable(int fd)
{
    for (;;) {
        // The pipe comes first, so a finish wins over a socket that is readable in the same round.
        pollfd fds[] = {{wake_fds_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return false;
        if (fds[1].revents)
            return true;
    }
}

int RawServer::accept_connection()
{
    if (listen_fd_ < 0 || !wait_readable(listen_fd_))
        return -1;
    return ::accept(listen_fd_, nullptr, nullptr);
}

std::optional<RawRequest> RawServer::read_request(int connection)
{
    std::string received;
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
        // Example: "\r\n\r\n" found at 56 gives head_end 60; with Content-Length 7, wanted is 67.
        // Bytes past wanted are not kept.
        if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
            head_end += 4;
            wanted = head_end + content_length(received.substr(0, head_end));
        }
        if (head_end != std::string::npos && received.size() >= wanted)
            break;
        char buffer[65536];
        if (!wait_readable(connection))
            return std::nullopt;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::nullopt;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    RawRequest request{received.substr(0, head_end), received.substr(head_end, wanted - head_end)};
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return request;
}

bool RawServer::write(int connection, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t sent = ::send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

void RawServer::close(int connection)
{
    if (connection >= 0)
        ::close(connection);
}

void RawServer::stop_listening()
{
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    // Reset to -1 so accept_connection returns -1 at once and a later call or the destructor does
    // not close it again.
    listen_fd_ = -1;
}

} // namespace yejian::web::testing_support
