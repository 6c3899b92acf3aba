#pragma once
// Loopback TCP sockets for tests: a listener on a free port of 127.0.0.1, and connections to a
// port there. Every socket is made close-on-exec, so a program a test starts holds none of the
// test's ports open after the test closes them. The caller owns each descriptor returned and
// closes it; nothing here keeps one.

namespace yejian::test_support {

struct LoopbackListener {
    int fd;   // bound to 127.0.0.1 and listening
    int port; // the port the system picked, in host order
};

// A listener on 127.0.0.1 at a port the system picks, with this backlog. Throws
// std::runtime_error naming the step that failed and why.
LoopbackListener listen_on_loopback(int backlog);

// A blocking TCP socket connected to 127.0.0.1:port; -1 when the connection is refused or no
// socket can be had.
int connect_to_loopback(int port);

// A non-blocking socket whose connection to 127.0.0.1:port has been started and not waited
// for, whatever connect() answered (a full backlog leaves it pending); -1 when no socket can be
// had.
int start_connecting_to_loopback(int port);

} // namespace yejian::test_support
