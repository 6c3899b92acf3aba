/*
 * Starts a private dbus-daemon and fake bus services as child processes for tests, and collects
 * each child's stdout as lines. ChildProcess forks and execs with an edited environment, and a
 * reader thread splits the pipe's output at newlines into a list guarded by a mutex, which
 * wait_for_line polls. PrivateBus writes a config, runs the daemon, and takes the first "unix:"
 * line it prints as the bus address. FakeBusService hands that address to the fake in one
 * environment variable and waits for its "ready" line.
 */
#include "bus_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace yejian::testing {

std::string dbus_daemon_missing()
{
    if (::access(dbus_daemon_program, X_OK) == 0)
        return {};
    return "dbus-daemon is not installed (package dbus-daemon; scripts/install-deps.sh installs it)";
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& changes)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An inherited variable named in changes is skipped, so the changed value is the only one:
        // with changes {"DBUS_SESSION_BUS_ADDRESS": x}, the parent's entry is dropped and
        // "DBUS_SESSION_BUS_ADDRESS=x" is appended.
        if (!changes.contains(text.substr(0, text.find('='))))
            environment.push_back(text);
    }
    for (const auto& [name, value] : changes)
        environment.push_back(name + "=" + value);
    // envp and argv point into environment and words, so those vectors must stay alive until
    // execve has run.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    // Both ends close at exec; only the copy dup2 puts on stdout stays open in the child, because
    // dup2 does not copy close-on-exec.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, read returns 0 once the child's stdout is closed, which
    // ends the reader loop.
    out_fd_ = out[0];
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
            // Stops at end of file or on any read error but EINTR, which is retried.
            if (got <= 0 && !(got < 0 && errno == EINTR))
                break;
            if (got <= 0)
                continue;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard lock(mutex_);
            // Only complete lines are taken; a trailing piece without a newline stays in pending
            // and is lost at end of file.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back(pending.substr(0, end));
        }
        std::lock_guard lock(mutex_);
        // Lets wait_for_line return empty as soon as the child is gone instead of waiting out its
        // timeout.
        ended_ = true;
    });
}

ChildProcess::~ChildProcess()
{
    // The child is ended first so that its stdout closes, the reader sees end of file and the join
    // below can return.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable())
        reader_.join();
    if (out_fd_ >= 0)
        ::close(out_fd_);
}

std::string ChildProcess::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // The scan starts from the first line every time, so repeated calls with one prefix
            // return the same earliest line.
            for (const std::string& line : lines_)
                if (line.rfind(prefix, 0) == 0)
                    return line;
            if (ended_)
                return {};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> ChildProcess::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

PrivateBus::PrivateBus(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path config = folder / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        dbus_daemon_program, "--nofork", "--nopidfile", "--print-address=1", "--config-file=" + config.string()});
    // "--print-address=1" writes the address to the pipe; it stays empty if the daemon ends or
    // prints nothing within 30 s.
    address_ = daemon_->wait_for_line("unix:");
}

FakeBusService::FakeBusService(const std::string& role, const std::string& bus_address)
    : process_({YEJIAN_FAKE_BUS_SERVICE, role},
               {{role.starts_with("login1") ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", bus_address}})
{
    ready_ = !process_.wait_for_line("ready").empty();
}

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each tab ends a field and the rest is always pushed, so "a\tb\t" gives {"a", "b", ""}.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace yejian::testing
