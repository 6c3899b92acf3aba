// The loopback helpers give sockets that really meet on the port reported, that a spawned
// program does not inherit, and that block or not as their names promise; a refused
// connection is -1.

#include "loopback_socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yejian::test_support {
namespace {

// The close-on-exec bit is a descriptor flag, read with F_GETFD, while O_NONBLOCK is a file status
// flag, read with F_GETFL; mixing up the two commands would test the wrong bits.
bool closed_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// One byte from `from` arrives at `to`.
void expect_byte_passes(int from, int to)
{
    const char sent = 'x';
    // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising SIGPIPE,
    // so a failure is reported rather than ending the whole test run.
    ASSERT_EQ(::send(from, &sent, 1, MSG_NOSIGNAL), 1);
    char got = 0;
    EXPECT_EQ(::recv(to, &got, 1, 0), 1);
    EXPECT_EQ(got, sent);
}

TEST(LoopbackSocket, ListenerAndConnectionMeetOnTheReportedPort)
{
    const LoopbackListener listener = listen_on_loopback(4);
    // A reported port of 0 would mean no real port was bound, so the port must be positive.
    EXPECT_GT(listener.port, 0);
    const int client = connect_to_loopback(listener.port);
    ASSERT_GE(client, 0);
    // The client has already connected, so the queued connection is waiting and accept returns at
    // once.
    const int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    expect_byte_passes(client, accepted);

    EXPECT_TRUE(closed_on_exec(listener.fd));
    EXPECT_TRUE(closed_on_exec(client));
    EXPECT_FALSE(non_blocking(client));
    ::close(accepted);
    ::close(client);
    ::close(listener.fd);
}

TEST(LoopbackSocket, ConnectionToAPortWithoutListenerIsMinusOne)
{
    // The listener is closed so that its port has nothing listening; a refused connection must
    // come back as -1, not as a descriptor.
    const LoopbackListener listener = listen_on_loopback(4);
    ::close(listener.fd);
    EXPECT_EQ(connect_to_loopback(listener.port), -1);
}

TEST(LoopbackSocket, StartedConnectionDoesNotBlockAndCompletes)
{
    const LoopbackListener listener = listen_on_loopback(4);
    const int client = start_connecting_to_loopback(listener.port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(non_blocking(client));
    EXPECT_TRUE(closed_on_exec(client));

    // A non-blocking connect finishes in the background and the socket turns writable when it
    // does; SO_ERROR then tells success (0) from a failed connect. The 5000 ms timeout keeps a
    // stuck connect from hanging the test.
    pollfd writable{client, POLLOUT, 0};
    ASSERT_EQ(::poll(&writable, 1, 5000), 1);
    // It starts at -1 so that an error value left unwritten can't pass as 0.
    int error = -1;
    socklen_t size = sizeof error;
    ASSERT_EQ(::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &size), 0);
    EXPECT_EQ(error, 0);
    const int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // Here the byte goes from the accepted side to the client, the reverse of the first test, so
    // both directions are covered.
    expect_byte_passes(accepted, client);
    ::close(accepted);
    ::close(client);
    ::close(listener.fd);
}

} // namespace
} // namespace yejian::test_support
