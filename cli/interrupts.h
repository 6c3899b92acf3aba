#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed), taken by a thread of their own with
// sigwait: the signals are blocked in every thread, so no signal handler runs and the thread
// may take locks like any other.
//
// SIGPIPE is ignored: a stdout nobody reads any more (`yejian-cli report | head`) fails its
// write instead of killing the program, and the console tells this watch
// (stop_for_closed_output), which stops the program as a signal would, in order.
//
// What a signal does depends on what the program is doing:
// - While a sign-in or a batch runs (an orderly stop is possible), the first signal begins the
//   program's shutdown (platform::begin_shutdown): the request in flight ends within about a
//   second, the batch stops and the program exits. A second signal ends it at once.
// - Otherwise (reading the password, reading the journal) it ends the program at once, after
//   putting the terminal's echo back if it was turned off.
// The exit status after any of these is 128 + the first signal's number, as a shell reports a
// program the signal ended: 130 SIGINT, 143 SIGTERM, 129 SIGHUP, 141 for a closed stdout.

#include <termios.h>

#include <atomic>
#include <functional>
#include <thread>

namespace yejian::cli {

class InterruptWatch {
public:
    // Blocks SIGINT and SIGTERM in the calling thread, which every thread started later
    // inherits, and starts the watching thread. Made first in main, before any other thread.
    // `on_stopping` runs on the watching thread when the first signal begins an orderly stop.
    explicit InterruptWatch(std::function<void()> on_stopping);
    // (Blocks SIGHUP too, and ignores SIGPIPE.)
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Whether a signal has come (or stdout was closed).
    bool interrupted() const { return interrupted_; }
    // 128 + the number of the first signal; meaningful once interrupted().
    int exit_status() const { return 128 + first_signal_; }

    // Stdout can no longer be written (a closed pipe, a terminal gone): stops the program as
    // SIGPIPE would have, but in order while an orderly stop is possible, and with nothing
    // else to do when another signal came first. Returns whether this began the stop.
    bool stop_for_closed_output();

    // While one of these lives, a first signal stops the program in an orderly way.
    class OrderlyStop {
    public:
        explicit OrderlyStop(InterruptWatch& watch);
        ~OrderlyStop();
        OrderlyStop(const OrderlyStop&) = delete;
        OrderlyStop& operator=(const OrderlyStop&) = delete;

    private:
        InterruptWatch& watch_;
        bool outer_;
    };

private:
    void watch();

    std::function<void()> on_stopping_;
    std::atomic<bool> interrupted_ = false;
    std::atomic<int> first_signal_ = 0;
    std::atomic<bool> orderly_ = false;
    std::atomic<bool> ending_ = false;
    std::thread thread_;
};

// The terminal's echo turned off for as long as it lives, and put back by its end or by the
// program ending on a signal meanwhile. `ok()` is false when `fd` is no terminal.
class EchoOff {
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    termios saved_{};
    bool ok_ = false;
};

} // namespace yejian::cli
