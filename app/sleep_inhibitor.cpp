#include "app/sleep_inhibitor.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace yejian::app {
namespace {

std::uint64_t monotonic_usec()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Closed without a flush: a flush waits, unbounded, for a peer that may not be reading.
struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};

struct Call {
    bool answered = false;
    int fd = -1;
};

// The answer to Inhibit: a descriptor that sd-bus owns and closes with the message, so it is
// duplicated (close-on-exec: no child of the program inherits the lock).
int on_answer(sd_bus_message* answer, void* userdata, sd_bus_error*)
{
    auto& call = *static_cast<Call*>(userdata);
    call.answered = true;
    if (sd_bus_message_is_method_error(answer, nullptr))
        return 0;
    int fd = -1;
    if (sd_bus_message_read(answer, "h", &fd) > 0 && fd >= 0)
        call.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return 0;
}

} // namespace

std::string sleep_inhibit_reason(std::size_t file_count)
{
    return "正在上传 " + std::to_string(file_count) + " 个文件";
}

SleepInhibitor::~SleepInhibitor() { release(); }

SleepInhibitor::SleepInhibitor(SleepInhibitor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void SleepInhibitor::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

SleepInhibitor SleepInhibitor::take(std::size_t file_count, std::chrono::milliseconds time_out)
{
    const std::uint64_t budget = static_cast<std::uint64_t>(std::max<std::int64_t>(time_out.count(), 1)) * 1000u;
    const std::uint64_t deadline = monotonic_usec() + budget;
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0 || opened == nullptr)
        return {};
    const std::unique_ptr<sd_bus, BusCloser> bus(opened);
    sd_bus_set_method_call_timeout(bus.get(), budget);

    // The call is sent and waited for here, against one deadline: sd_bus_call() alone would
    // wait out the library's own, much longer, time-out for a bus that accepts the connection
    // but never finishes authenticating it.
    Call call;
    sd_bus_slot* slot = nullptr;
    const std::string why = sleep_inhibit_reason(file_count);
    if (sd_bus_call_method_async(bus.get(), &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "Inhibit", on_answer, &call, "ssss",
                                 "sleep:idle", "yejian-uploader", why.c_str(), "block") < 0)
        return {};
    while (!call.answered) {
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0)
            break;
        if (processed > 0)
            continue;
        const std::uint64_t now = monotonic_usec();
        if (now >= deadline || sd_bus_wait(bus.get(), deadline - now) < 0)
            break;
    }
    sd_bus_slot_unref(slot);
    return call.fd >= 0 ? SleepInhibitor(call.fd) : SleepInhibitor();
}

} // namespace yejian::app
