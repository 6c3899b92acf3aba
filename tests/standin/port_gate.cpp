#include "port_gate.h"

#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <string>

namespace yejian::standin::testing {
namespace {

// Writes all of it; false when the peer is gone.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

PortGate::PortGate(int target_port) : target_port_(target_port)
{
    // A port named in bind() stays bound while the listener is shut down (one bound to port 0
    // would be given up), so the gate picks its own: below the range the system hands out for
    // port 0 and outgoing connections, where only tests that name a port could meet it.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> any_port(20000, 32000);
    for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
        const int candidate = any_port(random);
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Listening again must not be refused for the port's own closed connections (their
        // TIME_WAIT); a socket without this option still cannot bind the port meanwhile.
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(candidate));
        if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(sock, 64) == 0) {
            listener_ = sock;
            port_ = candidate;
        } else if (sock >= 0) {
            ::close(sock);
        }
    }
    if (port_ == 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("the port gate found no port of its own");
    listening_ = true;
    thread_ = std::thread([this] { run(); });
}

PortGate::~PortGate()
{
    send_command(Command::quit);
    thread_.join();
    close_pairs();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void PortGate::close() { send_command(Command::close); }
void PortGate::stop_listening() { send_command(Command::stop_listening); }
void PortGate::open() { send_command(Command::open); }

std::size_t PortGate::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void PortGate::send_command(Command command)
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return command_ == Command::none; });
    command_ = command;
    const char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Carried out on the gate's thread, which alone touches the sockets; done on return.
    done_.wait(lock, [this] { return command_ == Command::none; });
}

void PortGate::carry_out(Command command)
{
    switch (command) {
    case Command::close:
    case Command::stop_listening:
        if (listening_)
            ::shutdown(listener_, SHUT_RDWR); // refuses from now on; the port stays bound
        listening_ = false;
        if (command == Command::close)
            close_pairs();
        break;
    case Command::open:
        if (!listening_ && ::listen(listener_, 64) == 0)
            listening_ = true;
        break;
    case Command::none:
    case Command::quit:
        break;
    }
}

void PortGate::close_pairs()
{
    for (const Pair& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.server);
    }
    pairs_.clear();
}

void PortGate::accept_one()
{
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = test_support::connect_to_loopback(target_port_);
    if (server < 0) {
        ::close(client);
        return;
    }
    pairs_.push_back({client, server});
    std::lock_guard lock(mutex_);
    ++connections_;
}

void PortGate::run()
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
        if (listening_)
            watched.push_back({listener_, POLLIN, 0});
        const std::size_t first_pair = watched.size();
        for (const Pair& pair : pairs_) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents != 0) {
            char byte = 0;
            (void)::read(wake_[0], &byte, 1);
            std::unique_lock lock(mutex_);
            const Command command = command_;
            lock.unlock();
            carry_out(command);
            lock.lock();
            command_ = Command::none;
            lock.unlock();
            done_.notify_all();
            if (command == Command::quit)
                return;
            continue; // the sockets may have changed
        }
        // A pair accepted now was not in this poll: it has no entry in `watched` and is only kept.
        const std::size_t polled_pairs = pairs_.size();
        if (listening_ && watched[1].revents != 0)
            accept_one();
        // Bytes go on in both directions; either side closing ends the pair.
        std::vector<Pair> kept;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            const Pair pair = pairs_[k];
            if (k >= polled_pairs) {
                kept.push_back(pair);
                continue;
            }
            bool ended = false;
            for (int side = 0; side < 2 && !ended; ++side) {
                const pollfd& seen = watched[first_pair + 2 * k + static_cast<std::size_t>(side)];
                if (seen.revents == 0)
                    continue;
                const int from = side == 0 ? pair.client : pair.server;
                const int to = side == 0 ? pair.server : pair.client;
                const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                ended = got <= 0 ? !(got < 0 && errno == EINTR)
                                 : !write_all(to, buffer.data(), static_cast<std::size_t>(got));
            }
            if (ended) {
                ::close(pair.client);
                ::close(pair.server);
            } else {
                kept.push_back(pair);
            }
        }
        pairs_ = std::move(kept);
    }
}

} // namespace yejian::standin::testing
