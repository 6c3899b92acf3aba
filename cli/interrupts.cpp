#include "cli/interrupts.h"

#include "cli/exit_status.h"
#include "platform/shutdown.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace yejian::cli {
namespace {

sigset_t watched_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The terminal settings to put back when a signal ends the program while echo is off.
struct SavedTerminal {
    std::mutex mutex;
    int fd = -1;
    termios settings{};
};

SavedTerminal& saved_terminal()
{
    static SavedTerminal saved;
    return saved;
}

[[noreturn]] void end_at_once(int status)
{
    {
        SavedTerminal& saved = saved_terminal();
        std::lock_guard lock(saved.mutex);
        if (saved.fd >= 0) {
            ::tcsetattr(saved.fd, TCSANOW, &saved.settings);
            // The line the password was being typed on ends, so the shell's prompt starts afresh.
            [[maybe_unused]] const ssize_t written = ::write(saved.fd, "\n", 1);
        }
    }
    ::_exit(status);
}

} // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_stopping) : on_stopping_(std::move(on_stopping))
{
    const sigset_t set = watched_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch()
{
    // The thread is woken by a signal meant for it alone and sees that the program is ending.
    ending_ = true;
    ::pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

void InterruptWatch::watch()
{
    const sigset_t set = watched_signals();
    for (;;) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) != 0)
            continue;
        if (ending_)
            return;
        int none = 0;
        first_signal_.compare_exchange_strong(none, signal_number);
        if (interrupted_.exchange(true) || !orderly_)
            end_at_once(exit_status());
        if (on_stopping_)
            on_stopping_();
        platform::begin_shutdown();
    }
}

bool InterruptWatch::stop_for_closed_output()
{
    int none = 0;
    if (!first_signal_.compare_exchange_strong(none, SIGPIPE))
        return false;
    interrupted_ = true;
    // Outside an orderly stop the program is reading the journal or the terminal: it goes on
    // to its end, which is near, and exits as a closed pipe would have ended it.
    if (orderly_)
        platform::begin_shutdown();
    return true;
}

// Nested stops (a batch inside a watch that is itself orderly) leave the outer one in force.
InterruptWatch::OrderlyStop::OrderlyStop(InterruptWatch& watch) : watch_(watch), outer_(watch_.orderly_.exchange(true)) {}

InterruptWatch::OrderlyStop::~OrderlyStop() { watch_.orderly_ = outer_; }

EchoOff::EchoOff(int fd) : fd_(fd)
{
    if (::tcgetattr(fd_, &saved_) != 0)
        return;
    termios quiet = saved_;
    // The typed line is not shown; its line feed still is, so the next output starts a line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;
    {
        SavedTerminal& saved = saved_terminal();
        std::lock_guard lock(saved.mutex);
        saved.fd = fd_;
        saved.settings = saved_;
    }
    ok_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff()
{
    SavedTerminal& saved = saved_terminal();
    std::lock_guard lock(saved.mutex);
    if (saved.fd == fd_) {
        ::tcsetattr(fd_, TCSANOW, &saved_);
        saved.fd = -1;
    }
}

} // namespace yejian::cli
