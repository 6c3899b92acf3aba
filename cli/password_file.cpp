#include "cli/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace yejian::cli {
namespace {

class OpenFile {
public:
    // Never blocks: a named pipe put where the file should be is refused, not waited on.
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> read_password_file(const std::string& path, SecretText& secret)
{
    const std::string named = "the password file " + path;
    const OpenFile file(path);
    if (file.fd() < 0)
        return "cannot open " + named + ": " + std::strerror(errno);
    struct stat facts {};
    if (::fstat(file.fd(), &facts) != 0)
        return "cannot read " + named + ": " + std::strerror(errno);
    if (!S_ISREG(facts.st_mode))
        return named + " is not a regular file";
    if (facts.st_uid != ::geteuid())
        return "refused " + named + ": it belongs to another user (user id " + std::to_string(facts.st_uid) +
               "); it must be your own";
    if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "refused " + named + ": other users may read or change it (mode " + octal_mode(facts.st_mode) +
               "); make it yours alone: chmod 600 " + path;
    switch (read_first_line(file.fd(), secret)) {
    case FirstLine::taken: return std::nullopt;
    case FirstLine::empty: return named + " holds no password: its first line is empty";
    case FirstLine::too_long:
        return "the password in " + path + " is longer than " + std::to_string(SecretText::capacity) + " bytes";
    case FirstLine::unreadable: return "cannot read " + named + ": " + std::strerror(errno);
    }
    return named + " gave no password";
}

} // namespace yejian::cli
