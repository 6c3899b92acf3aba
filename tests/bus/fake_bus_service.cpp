// A stand-in for a desktop's D-Bus services, for tests on a private bus:
//   fake_bus_service login1          org.freedesktop.login1 on the system bus, answering
//                                    Manager.Inhibit with the write end of a pipe
//   fake_bus_service login1-silent   the same name, never answering Inhibit
//   fake_bus_service notifications   org.freedesktop.Notifications on the session bus,
//                                    answering Notify with a new id
// It finds the bus as sd-bus does (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS) and writes
// what it sees on stdout, one line each, fields split by tabs:
//   ready                            the name is owned: calls may come
//   Inhibit <what> <who> <why> <mode>
//   released                         every copy of a lock's descriptor was closed
//   Notify <app> <replaces> <icon> <summary> <body>
// It runs until a signal ends it.

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<int> held_locks; // our read ends of the pipes whose write ends went out
bool answer_inhibit = true;
unsigned next_notification = 1;

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int inhibit(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    const int read = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    if (read < 0)
        return read;
    say(std::string("Inhibit\t") + what + "\t" + who + "\t" + why + "\t" + mode);
    if (!answer_inhibit) {
        // Held so that sd-bus does not answer for us.
        sd_bus_message_ref(call);
        return 1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -errno;
    held_locks.push_back(ends[0]);
    const int replied = sd_bus_reply_method_return(call, "h", ends[1]);
    // The caller's copy is now the only write end.
    ::close(ends[1]);
    return replied;
}

int notify(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    const int read = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    if (read < 0)
        return read;
    say(std::string("Notify\t") + app + "\t" + std::to_string(replaces) + "\t" + icon + "\t" + summary + "\t" + body);
    return sd_bus_reply_method_return(call, "u", next_notification++);
}

const sd_bus_vtable login1_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable notifications_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv)
{
    const std::string role = argc == 2 ? argv[1] : "";
    const bool login1 = role == "login1" || role == "login1-silent";
    if (!login1 && role != "notifications") {
        std::fprintf(stderr, "usage: fake_bus_service login1|login1-silent|notifications\n");
        return 2;
    }
    answer_inhibit = role == "login1";
    sd_bus* bus = nullptr;
    int r = login1 ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0) {
        std::fprintf(stderr, "fake_bus_service: no bus: %s\n", std::strerror(-r));
        return 1;
    }
    r = login1 ? sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                          login1_vtable, nullptr)
               : sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", notifications_vtable, nullptr);
    if (r >= 0)
        r = sd_bus_request_name(bus, login1 ? "org.freedesktop.login1" : "org.freedesktop.Notifications", 0);
    if (r < 0) {
        std::fprintf(stderr, "fake_bus_service: %s\n", std::strerror(-r));
        return 1;
    }
    say("ready");

    for (;;) {
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) {
            std::fprintf(stderr, "fake_bus_service: bus lost: %s\n", std::strerror(-r));
            return 1;
        }
        std::vector<pollfd> watched{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        for (int fd : held_locks)
            watched.push_back({fd, POLLIN, 0});
        ::poll(watched.data(), watched.size(), 100);
        for (std::size_t i = 1; i < watched.size(); ++i)
            if (watched[i].revents & (POLLHUP | POLLIN)) {
                ::close(watched[i].fd);
                std::erase(held_locks, watched[i].fd);
                say("released");
            }
    }
}
