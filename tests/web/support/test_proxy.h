#pragma once
// A forward proxy on loopback, as users have them between their machine and the internet:
// CONNECT opens a tunnel (for https addresses), an absolute-form request ("GET http://host/…")
// is passed on to the server its host is routed to, with the request line turned back into
// origin form and the connection closed after the answer. It keeps each request line it was
// asked, so a test can tell whether a request went through it.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yejian::web::testing_support {

class TestProxy {
public:
    // routes: "host:port" of plain requests -> loopback port of the server standing for it.
    // CONNECT is allowed to loopback addresses only.
    explicit TestProxy(std::map<std::string, int> routes);
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    // "http://127.0.0.1:PORT", as a proxy variable holds it.
    std::string address() const;
    std::vector<std::string> take_request_lines();

private:
    void accept_loop();
    void serve(int client);
    void record(const std::string& line);

    std::map<std::string, int> routes_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<std::string> request_lines_;
};

} // namespace yejian::web::testing_support
