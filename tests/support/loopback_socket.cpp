#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace yejian::test_support {
namespace {

sockaddr_in loopback_address(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the system to pick one when binding.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[noreturn]] void fail(const char* step)
{
    throw std::runtime_error(std::string("cannot listen on a loopback port: ") + step + ": " +
                             std::strerror(errno));
}

} // namespace

LoopbackListener listen_on_loopback(int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address = loopback_address(0);
    socklen_t size = sizeof address;
    // Records the first step that fails, so a single cleanup path closes the socket.
    const char* failed = nullptr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failed = "bind";
    else if (::listen(fd, backlog) != 0)
        failed = "listen";
    else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        failed = "getsockname";
    if (failed) {
        // close() may change errno, so it is saved and restored for the message fail() builds.
        const int error = errno;
        ::close(fd);
        errno = error;
        fail(failed);
    }
    // The port comes back from getsockname in network order and is returned in host order.
    return {fd, ntohs(address.sin_port)};
}

int connect_to_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback_address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

int start_connecting_to_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback_address(port);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

} // namespace yejian::test_support
