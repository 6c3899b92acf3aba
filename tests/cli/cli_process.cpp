/*
 * Runs the real yejian-cli as a child whose environment is only the test's map plus the sanitizer
 * options, with its output on two pipes or on the master side of a pseudo-terminal. One reader
 * thread per stream appends to out_ or err_ under mutex_, which also guards ended_ and status_.
 * running() reaps the child without blocking; wait() polls it until it ends or is killed, then
 * joins the readers and splits stderr into hook lines and the rest. The readers only stop once
 * ended_ is set or their stream closes, so reaping comes before joining.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <string_view>

namespace yejian::cli::testing {

const char* cli_program() { return YEJIAN_CLI_PROGRAM; }

CliProcess::CliProcess(const Options& options)
{
    std::vector<std::string> texts = {cli_program()};
    texts.insert(texts.end(), options.arguments.begin(), options.arguments.end());
    // argv points into the buffers of texts, so texts must stay alive and unresized until execve.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : options.environment)
        pairs.push_back(name + "=" + value);
    // A sanitizer build's child reports as the test does, and an error it finds ends it with a
    // status of its own, never one the program gives (1 for a failed file).
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        std::string options_text = value ? value : "";
        // Only ASan gets the exit code added: unset gives "exitcode=86", and "detect_leaks=1"
        // gives "detect_leaks=1:exitcode=86".
        if (std::string_view(name) == "ASAN_OPTIONS")
            options_text += (options_text.empty() ? "" : ":") + std::string("exitcode=86");
        // A variable the test set itself wins, and an empty one is not passed at all.
        if (!options_text.empty() && !options.environment.count(name))
            pairs.push_back(std::string(name) + "=" + options_text);
    }
    std::vector<char*> envp;
    for (std::string& pair : pairs)
        envp.push_back(pair.data());
    envp.push_back(nullptr);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int master = -1;
    if (options.terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        // Both ends are close-on-exec; the dup2 copies onto 0, 1 and 2 are not, so only the
        // standard streams reach the program.
        if (::openpty(&master, &slave_fd_, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A session of its own: no controlling terminal but the one given here, so it never
        // reaches the terminal the tests run on.
        ::setsid();
        if (options.terminal) {
            ::ioctl(slave_fd_, TIOCSCTTY, 0);
            ::dup2(slave_fd_, 0);
            ::dup2(slave_fd_, 1);
            ::dup2(slave_fd_, 2);
        } else {
            // Standard input at end of file, so a program that reads it gets nothing instead of
            // waiting.
            const int null_input = ::open("/dev/null", O_RDONLY);
            ::dup2(null_input, 0);
            ::dup2(out_pipe[1], 1);
            ::dup2(err_pipe[1], 2);
        }
        // The mask the test's threads run with is inherited across execve, so it is emptied to let
        // send_signal reach the program; if execve fails the child ends with 127.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The master both carries what the terminal shows and takes typed keys; err_fd_ stays -1, so
    // there is one reader, and slave_fd_ stays open for terminal_local_modes.
    if (options.terminal) {
        out_fd_ = master;
    } else {
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }
    // The threads hold this, so they must be joined before the object goes; wait() does that.
    readers_.emplace_back([this] { read_into(out_fd_, out_); });
    if (err_fd_ >= 0)
        readers_.emplace_back([this] { read_into(err_fd_, err_); });
}

CliProcess::~CliProcess()
{
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    for (int fd : {out_fd_, err_fd_, slave_fd_})
        if (fd >= 0)
            ::close(fd);
}

void CliProcess::read_into(int fd, std::string& into)
{
    // With a terminal the test holds the slave side open too, so the end of the child shows
    // as nothing more to read once it has been waited for.
    for (;;) {
        pollfd poll_fd{fd, POLLIN, 0};
        // Every 100 ms without data it checks ended_, and only returns then, when nothing is left
        // to read.
        const int ready = ::poll(&poll_fd, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            std::lock_guard lock(mutex_);
            if (ended_)
                return;
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // End of file, as on a pipe once the child's write end is gone, or a read error ends the
        // reader.
        if (got <= 0)
            return;
        std::lock_guard lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string CliProcess::out_so_far() const
{
    std::lock_guard lock(mutex_);
    return out_;
}

std::string CliProcess::err_so_far() const
{
    std::lock_guard lock(mutex_);
    return err_;
}

bool CliProcess::wait_for(const std::string CliProcess::*stream, const std::string& needle,
                          std::chrono::milliseconds timeout)
{
    const auto holds = [&] {
        std::lock_guard lock(mutex_);
        return (this->*stream).find(needle) != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds())
            return true;
        // A child that has ended is checked once more, since a reader may have appended its last
        // bytes meanwhile.
        if (!running())
            return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CliProcess::wait_for_out(const std::string& needle, std::chrono::milliseconds timeout)
{
    return wait_for(&CliProcess::out_, needle, timeout);
}

bool CliProcess::wait_for_err(const std::string& needle, std::chrono::milliseconds timeout)
{
    return wait_for(&CliProcess::err_, needle, timeout);
}

void CliProcess::type(const std::string& keys)
{
    // Bytes written to the master arrive as the terminal's input; a short or failed write is
    // ignored.
    [[maybe_unused]] const ssize_t written = ::write(out_fd_, keys.data(), keys.size());
}

// Read from the slave side, so it shows modes the program itself set, such as echo turned off.
unsigned CliProcess::terminal_local_modes() const
{
    termios modes{};
    ::tcgetattr(slave_fd_, &modes);
    return modes.c_lflag;
}

void CliProcess::send_signal(int signal_number) { ::kill(pid_, signal_number); }

bool CliProcess::running()
{
    std::lock_guard lock(mutex_);
    if (ended_)
        return false;
    // Once reaped, the pid is not waited for again; ended_ answers from then on.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_)
        ended_ = true;
    return !ended_;
}

CliResult CliProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timed_out = false;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            timed_out = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            std::lock_guard lock(mutex_);
            ended_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& reader : readers_)
        if (reader.joinable())
            reader.join();
    CliResult result;
    // A signal leaves exit_status at -1.
    if (WIFEXITED(status_))
        result.exit_status = WEXITSTATUS(status_);
    else if (WIFSIGNALED(status_))
        result.signal = WTERMSIG(status_);
    std::lock_guard lock(mutex_);
    result.out = out_;
    for (std::size_t start = 0; start < err_.size();) {
        // For err_ "ab\ncd" of size 5: the newline at 2 gives end 3 and line "ab\n"; then npos is
        // capped to 4, giving end 5 and "cd", so a last line without newline is kept.
        const std::size_t end = std::min(err_.find('\n', start), err_.size() - 1) + 1;
        const std::string_view line(err_.data() + start, end - start);
        (line.starts_with("yejian-cli: test hook ") ? result.test_hooks : result.err) += line;
        start = end;
    }
    // Added after the split, so the note always lands in err.
    if (timed_out)
        result.err += "\n[killed: it did not end within " + std::to_string(timeout.count()) + " ms]\n";
    return result;
}

CliResult run_cli(const std::vector<std::string>& arguments, const Environment& environment)
{
    // Without a terminal; wait() sets ended_, so the destructor sends no kill.
    CliProcess process({arguments, environment, false});
    return process.wait();
}

} // namespace yejian::cli::testing
