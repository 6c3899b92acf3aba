/*
 * Sits between clients and a backend on loopback, passing bytes both ways and keeping a copy of
 * every byte the clients sent. One thread runs a single poll loop over the wake-up pipe, the
 * listening socket and each link's two sockets. For each accepted client it opens a fresh backend
 * connection and counts the link. take hands over and clears the recording and connections reads
 * the count, both under the mutex the loop also takes. The destructor's byte on the pipe ends the
 * loop, which closes all open links before the join.
 */
#include "wire_recorder.h"

#include "loopback_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace yejian::web::testing_support {
namespace {

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

struct Link {
    int client;
    int backend;
};

} // namespace

WireRecorder::WireRecorder(int backend_port) : backend_port_(backend_port)
{
    const test_support::LoopbackListener listener = test_support::listen_on_loopback(16);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    if (::pipe(wake_fds_) != 0)
        throw std::runtime_error("wire recorder: no wake-up pipe");
    thread_ = std::thread([this] { run(); });
}

WireRecorder::~WireRecorder()
{
    const char stop = 0;
    (void)::write(wake_fds_[1], &stop, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

std::string WireRecorder::take()
{
    std::lock_guard lock(mutex_);
    std::string taken;
    taken.swap(recorded_);
    return taken;
}

int WireRecorder::connections()
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void WireRecorder::run()
{
    std::vector<Link> links;
    auto close_link = [&](std::size_t i) {
        ::close(links[i].client);
        ::close(links[i].backend);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        // Layout the loop relies on: pipe at 0, listener at 1, then link i's client at 2+2i and
        // its backend at 3+2i.
        std::vector<pollfd> fds = {{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            fds.push_back({link.backend, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // Checked before any socket, so stopping ends the loop even while links have data.
        if (fds[0].revents)
            break;
        // Walk backwards so that closing a link does not shift the ones still to be served.
        for (std::size_t i = (fds.size() - 2) / 2; i-- > 0;) {
            const pollfd& from_client = fds[2 + 2 * i];
            const pollfd& from_backend = fds[3 + 2 * i];
            char buffer[65536];
            bool open = true;
            if (from_client.revents) {
                const ssize_t got = ::recv(links[i].client, buffer, sizeof buffer, 0);
                if (got > 0) {
                    {
                        std::lock_guard lock(mutex_);
                        // Only client-to-backend bytes are recorded; backend answers pass through
                        // unrecorded.
                        recorded_.append(buffer, static_cast<std::size_t>(got));
                    }
                    open = write_all(links[i].backend, buffer, static_cast<std::size_t>(got));
                } else {
                    open = false;
                }
            }
            // A link already found closed is not read again in this round.
            if (open && from_backend.revents) {
                const ssize_t got = ::recv(links[i].backend, buffer, sizeof buffer, 0);
                open = got > 0 && write_all(links[i].client, buffer, static_cast<std::size_t>(got));
            }
            if (!open)
                close_link(i);
        }
        // New connections join after the links polled in this round have been served.
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(listen_fd_, nullptr, nullptr);
            // A backend connection is made only for an accepted client; if either side fails, the
            // other is closed and nothing is counted.
            const int backend = client >= 0 ? test_support::connect_to_loopback(backend_port_) : -1;
            if (client >= 0 && backend >= 0) {
                links.push_back({client, backend});
                std::lock_guard lock(mutex_);
                ++connections_;
            } else {
                if (client >= 0)
                    ::close(client);
                if (backend >= 0)
                    ::close(backend);
            }
        }
    }
    // Links still open when the loop ends are closed from the last one back.
    while (!links.empty())
        close_link(links.size() - 1);
}

} // namespace yejian::web::testing_support
