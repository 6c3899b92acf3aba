#pragma once
// The real yejian-cli as a child process, the way a person or a script runs it: an environment
// of the test's own making (nothing inherited: no DISPLAY, no WAYLAND_DISPLAY, no
// QT_QPA_PLATFORM), no controlling terminal unless the test gives it one, and its stdout and
// stderr read while it runs. With a terminal, all three of its standard streams are the slave
// side of a pseudo-terminal that is also its controlling terminal (/dev/tty), and the test
// reads and types on the master side.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yejian::cli::testing {

using Environment = std::map<std::string, std::string>;

struct CliResult {
    int exit_status = -1; // -1 when it ended on a signal
    int signal = 0;
    std::string out;      // with a terminal: everything the terminal showed
    std::string err;
    // The lines that name the test hooks of the environment ("yejian-cli: test hook ..."),
    // taken out of err: every run against the stand-in has them.
    std::string test_hooks;
};

class CliProcess {
public:
    struct Options {
        std::vector<std::string> arguments; // without the program's name
        Environment environment;
        bool terminal = false;
    };
    explicit CliProcess(const Options& options);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    // What it has written so far on stdout (with a terminal: what the terminal showed).
    std::string out_so_far() const;
    std::string err_so_far() const;
    // Waits until its stdout (or stderr) holds `needle`; false when it did not within `timeout`
    // or ended first.
    bool wait_for_out(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool wait_for_err(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Types on its terminal.
    void type(const std::string& keys);
    // The terminal's local modes (c_lflag) as they are now.
    unsigned terminal_local_modes() const;
    void send_signal(int signal_number);
    bool running();
    // Waits for its end. A child still running after `timeout` is killed (its result then shows
    // the signal, not an exit status, and its stderr says so).
    CliResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    void read_into(int fd, std::string& into);
    bool wait_for(const std::string CliProcess::*stream, const std::string& needle, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int slave_fd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::vector<std::thread> readers_;
};

// Runs it to its end.
CliResult run_cli(const std::vector<std::string>& arguments, const Environment& environment);

// The program's path, as the build gives it.
const char* cli_program();

} // namespace yejian::cli::testing
