#pragma once
// A plain TCP server on loopback that plays a script of raw steps on its own thread: accept a
// connection, read one request whole, write bytes, close a connection, stop listening. Tests
// use it where a real HTTP server cannot be told to misbehave at an exact moment, such as
// closing a kept connection after reading a request and refusing the reconnect.
//
// Every wait of the script ends when the server is finished, so a script waiting for a
// connection that never comes does not hold the test up.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace yejian::web::testing_support {

struct RawRequest {
    std::string head; // the request line and header lines, up to and with the blank line
    std::string body; // as many bytes as the head's Content-Length announced
};

class RawServer {
public:
    using Script = std::function<void(RawServer&)>;

    // Listens on a free loopback port and starts the script.
    explicit RawServer(Script script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }

    // Ends every wait of the script and waits for the script to end. Called by the destructor.
    void finish();

    // Every request read whole so far, in the order read.
    std::vector<RawRequest> requests();

    // Steps for the script.
    // A new connection, or -1 once the server is finished or no longer listening.
    int accept_connection();
    // The next request on the connection, or nothing when the connection closed (or the server
    // finished) before a whole request came.
    std::optional<RawRequest> read_request(int connection);
    bool write(int connection, const std::string& bytes);
    void close(int connection);
    // Closes the listening socket: connections tried from now on are refused.
    void stop_listening();

private:
    // Waits until `fd` can be read; false once the server is finished.
    bool wait_readable(int fd);

    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    std::vector<RawRequest> requests_;
    std::thread thread_;
};

} // namespace yejian::web::testing_support
