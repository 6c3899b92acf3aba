#pragma once
// Keeps the computer awake while a batch runs: a systemd-logind inhibitor lock ("sleep:idle",
// mode "block") taken over the system bus, held as a file descriptor that this value owns.
// Closing the descriptor (the value's end, or release()) gives the lock back; the kernel closes
// it too when the program ends, however it ends.
//
// Where no system bus or no logind answers (a container, CI, another init system), take()
// gives an empty value within its time-out and the batch runs as it would without, silently.
// The bus is found as sd-bus finds it, so DBUS_SYSTEM_BUS_ADDRESS points it elsewhere.
//
// take() blocks its thread for up to the time-out: call it off the GUI thread.

#include <chrono>
#include <cstddef>
#include <string>

namespace yejian::app {

// The "why" logind shows for the lock: "正在上传 N 个文件".
std::string sleep_inhibit_reason(std::size_t file_count);

class SleepInhibitor {
public:
    SleepInhibitor() = default; // holds nothing
    ~SleepInhibitor();
    SleepInhibitor(SleepInhibitor&& other) noexcept;
    SleepInhibitor& operator=(SleepInhibitor&& other) noexcept;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks logind for the lock for a batch of `file_count` files; gives up after `time_out`
    // (connecting, authenticating and the answer together).
    static SleepInhibitor take(std::size_t file_count,
                               std::chrono::milliseconds time_out = std::chrono::seconds(2));

    bool held() const { return fd_ >= 0; }
    // Gives the lock back now.
    void release();

private:
    explicit SleepInhibitor(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace yejian::app
