#include "cli/password_command.h"
#include "cli/language.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace yejian::cli {
namespace {

// What the command may print past its first line is read and thrown away, up to this much; a
// command that goes on printing is cut off (it then ends on SIGPIPE) rather than waited for.
constexpr std::size_t rest_limit = 1 << 20;

class Pipe {
public:
    Pipe() { ok_ = ::pipe2(ends_, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ok_; }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

private:
    void close_end(int which)
    {
        if (ends_[which] >= 0)
            ::close(ends_[which]);
        ends_[which] = -1;
    }
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

// The child gets the signal mask and dispositions a shell gives its commands: the program
// blocks SIGINT and SIGTERM for its signal-watching thread, and a blocked or ignored signal
// would be inherited through exec.
class SpawnSetup {
public:
    explicit SpawnSetup(const Pipe& pipe)
    {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_adddup2(&actions_, pipe.write_end(), STDOUT_FILENO);
        ::posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
            sigaddset(&defaults, signal_number);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// Reads what is left to the end, keeping none of it, up to the limit; false past the limit.
bool drain(int fd)
{
    char scratch[4096];
    std::size_t total = 0;
    bool within = true;
    for (;;) {
        const ssize_t got = ::read(fd, scratch, sizeof scratch);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
        if (total > rest_limit) {
            within = false;
            break;
        }
    }
    ::explicit_bzero(scratch, sizeof scratch);
    return within;
}

int wait_for(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::optional<std::string> run_password_command(const std::string& command, SecretText& secret)
{
    Pipe pipe;
    if (!pipe.ok())
        return say(Say::pw_command_cannot_run, {std::strerror(errno)});
    const SpawnSetup setup(pipe);
    const char* arguments[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/bin/sh", setup.actions(), setup.attributes(),
                                      const_cast<char* const*>(arguments), environ);
    if (spawned != 0)
        return say(Say::pw_command_cannot_run, {std::strerror(spawned)});
    pipe.close_write(); // so the end of the command's output is seen

    const FirstLine line = read_first_line(pipe.read_end(), secret);
    const bool drained = line != FirstLine::unreadable && drain(pipe.read_end());
    pipe.close_read();
    const int status = wait_for(child);

    std::optional<std::string> problem;
    if (!drained && line != FirstLine::unreadable)
        problem = say(Say::pw_command_too_much); // and was cut off
    else if (WIFSIGNALED(status))
        problem = say(Say::pw_command_signal, {std::to_string(WTERMSIG(status))});
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        problem = say(Say::pw_command_failed, {std::to_string(WEXITSTATUS(status))});
    else if (line == FirstLine::empty)
        problem = say(Say::pw_command_nothing);
    else if (line == FirstLine::too_long)
        problem = say(Say::pw_command_too_long, {std::to_string(SecretText::capacity)});
    else if (line == FirstLine::unreadable)
        problem = say(Say::pw_command_unreadable);
    if (problem)
        secret.wipe();
    return problem;
}

} // namespace yejian::cli
