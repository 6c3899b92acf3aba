#pragma once
// A private D-Bus daemon for one test, that lets anyone own any name and call anything, and the
// fake desktop services (fake_bus_service.cpp) on it: a test points a program at it through
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS and reads what the fake saw.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yejian::testing {

// Why a test on a private bus cannot run here (dbus-daemon is not installed), or empty.
std::string dbus_daemon_missing();
inline constexpr const char* dbus_daemon_program = "/usr/bin/dbus-daemon";

// A child process with the environment of the test plus `changes`, its stdout read as lines.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& changes = {});
    ~ChildProcess(); // SIGTERM, then waits
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line that starts with `prefix`; empty when none came within `timeout` or the
    // child ended first.
    std::string wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<std::string> lines() const;

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread reader_;
};

class PrivateBus {
public:
    // Started with its socket in `folder`; address() is empty when it did not start.
    explicit PrivateBus(const std::filesystem::path& folder);
    const std::string& address() const { return address_; }

private:
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
};

// A fake service on `bus_address` (as DBUS_SYSTEM_BUS_ADDRESS for login1, else as
// DBUS_SESSION_BUS_ADDRESS), ready once constructed when ready() is true.
class FakeBusService {
public:
    FakeBusService(const std::string& role, const std::string& bus_address);
    bool ready() const { return ready_; }
    ChildProcess& output() { return process_; }

private:
    ChildProcess process_;
    bool ready_ = false;
};

// A line of the fake's split at its tabs.
std::vector<std::string> fields_of(const std::string& line);

} // namespace yejian::testing
