#pragma once
// A loopback port in front of the stand-in's, which a test opens and closes as a network that
// comes and goes. Closed, every connection to it is refused, as a service that is down refuses
// them; the port stays the gate's all the while, so no other test can take it meanwhile and the
// program under test reaches the same address once the gate opens again. Open, each connection
// is passed on to the target port byte for byte.
//
// The test decides when the outage starts, from an event it owns (a batch observer's call on
// the batch thread, a stand-in hook before an answer goes out), never by a race against a
// pause.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace yejian::standin::testing {

class PortGate {
public:
    // Open, passing connections on to 127.0.0.1:target_port. Throws std::runtime_error when
    // no port can be had.
    explicit PortGate(int target_port);
    ~PortGate();
    PortGate(const PortGate&) = delete;
    PortGate& operator=(const PortGate&) = delete;

    int port() const { return port_; }

    // From its return on, new connections are refused. close() also cuts the connections
    // passed on so far (call it when no exchange is in flight, so a kept connection is not cut
    // mid-answer); stop_listening() leaves them to end on their own.
    void close();
    void stop_listening();
    // From its return on, new connections are passed on again.
    void open();

    // Connections from now on go to this port: a stand-in started anew behind the same gate.
    void set_target(int target_port) { target_port_ = target_port; }

    // Connections passed on so far.
    std::size_t connections() const;

private:
    enum class Command { none, close, stop_listening, open, quit };
    struct Pair {
        int client;
        int server;
    };

    void run();
    void carry_out(Command command);
    void send_command(Command command);
    void accept_one();
    void close_pairs();

    std::atomic<int> target_port_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    bool listening_ = false;
    std::vector<Pair> pairs_; // the gate thread's only

    mutable std::mutex mutex_;
    std::condition_variable done_;
    Command command_ = Command::none;
    std::size_t connections_ = 0;
    std::thread thread_;
};

} // namespace yejian::standin::testing
