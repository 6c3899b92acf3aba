/*
 * Fills a SecretText from the environment variable, from the first line of a descriptor, or from
 * /dev/tty with echo off. The holder reserves its full capacity and tries to mlock it when it is
 * built, and append refuses any byte past that capacity, so the string never reallocates. Each
 * reader wipes the holder on any result other than success, so a caller never sees a partial
 * password. read_first_line serves both the password file and the password command's pipe.
 */
#include "cli/password.h"

#include "app/sign_in_requests.h"
#include "cli/interrupts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace yejian::cli {
namespace {

constexpr const char* password_variable = "YEJIAN_PASSWORD";

class TerminalFile {
public:
    // /dev/tty is the controlling terminal even when stdin and stdout are redirected. O_NOCTTY
    // keeps the open from taking a terminal as controlling one, and fd_ is -1 when the process has
    // none.
    TerminalFile() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TerminalFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TerminalFile(const TerminalFile&) = delete;
    TerminalFile& operator=(const TerminalFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Retries on EINTR and gives up silently on an error or a zero-byte write; a prompt that fails to
// show is not reported.
void write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

// The lock covers the whole reserved buffer from data() for capacity() bytes, which is at least
// `capacity`, so every later append lands in locked memory.
SecretText::SecretText()
{
    text_.reserve(capacity);
    // Kept out of swap while it lives (a batch keeps the password for days); a process whose
    // limit allows no locked memory still works, only without this.
    locked_ = ::mlock(text_.data(), text_.capacity()) == 0;
}

SecretText::~SecretText()
{
    // The wipe runs before munlock, so the bytes are already gone when the pages may be swapped
    // again.
    wipe();
    if (locked_)
        ::munlock(text_.data(), text_.capacity());
}

bool SecretText::append(char c)
{
    // Keeping size within `capacity`, which the constructor reserved, means push_back never
    // reallocates and leaves no unwiped copy behind.
    if (text_.size() >= capacity)
        return false;
    text_.push_back(c);
    return true;
}

void SecretText::drop_last()
{
    if (text_.empty())
        return;
    // Zeroes the byte in the buffer whatever pop_back leaves there.
    text_.back() = '\0';
    text_.pop_back();
}

void SecretText::wipe() { app::wipe_secret(text_); }

// Reads in 256-byte chunks and stops at the first line feed, at end of input, on an error or on
// overflow. Bytes after the line feed in the last chunk are dropped and the chunk is zeroed. One
// trailing CR is removed, so "pw\r\nmore" gives "pw" and taken.
FirstLine read_first_line(int fd, SecretText& secret)
{
    char chunk[256];
    FirstLine result = FirstLine::taken;
    bool line_ended = false;
    while (!line_ended && result == FirstLine::taken) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = FirstLine::unreadable;
        if (got <= 0)
            break;
        for (ssize_t k = 0; k < got && !line_ended && result == FirstLine::taken; ++k) {
            if (chunk[k] == '\n')
                line_ended = true;
            else if (!secret.append(chunk[k]))
                result = FirstLine::too_long;
        }
    }
    ::explicit_bzero(chunk, sizeof chunk);
    if (result == FirstLine::taken && !secret.empty() && secret.text().back() == '\r')
        secret.drop_last();
    if (result == FirstLine::taken && secret.empty())
        result = FirstLine::empty;
    if (result != FirstLine::taken)
        secret.wipe();
    return result;
}

PasswordSource take_password_from_environment(SecretText& secret)
{
    char* value = std::getenv(password_variable);
    // An unset or empty variable returns before the environment is touched.
    if (value == nullptr || *value == '\0')
        return PasswordSource::none;
    const std::size_t length = std::strlen(value);
    PasswordSource source = PasswordSource::given;
    for (std::size_t k = 0; k < length && source == PasswordSource::given; ++k)
        if (!secret.append(value[k]))
            source = PasswordSource::too_long;
    if (source != PasswordSource::given)
        secret.wipe();
    ::explicit_bzero(value, length);
    ::unsetenv(password_variable);
    return source;
}

PasswordSource read_password_from_terminal(SecretText& secret, const std::string& prompt)
{
    const TerminalFile terminal;
    if (terminal.fd() < 0)
        return PasswordSource::none;
    // Returns none unless echo is confirmed off, so a password is never read with echo on.
    const EchoOff echo_off(terminal.fd());
    if (!echo_off.ok())
        return PasswordSource::none;
    write_all(terminal.fd(), prompt);
    PasswordSource source = PasswordSource::given;
    bool line_ended = false;
    // A byte at a time, straight into the holder: no buffer of the C library keeps a copy.
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(terminal.fd(), &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (c == '\n' || c == '\r') {
            line_ended = true;
            break;
        }
        // After too_long the loop still reads to the end of the line, but stops appending, so the
        // rest of the typed line is used up rather than left for the next reader of the terminal.
        if (source == PasswordSource::given && !secret.append(c))
            source = PasswordSource::too_long;
    }
    if (!line_ended) {
        // The terminal ended (Ctrl-D on an empty line): the line feed it did not echo.
        write_all(terminal.fd(), "\n");
        // Only an end of input with nothing typed is cancelled; partial text without a line feed
        // still counts as given.
        if (secret.empty() && source == PasswordSource::given)
            source = PasswordSource::cancelled;
    }
    if (source != PasswordSource::given)
        secret.wipe();
    return source;
}

} // namespace yejian::cli
