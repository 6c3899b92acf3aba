/*
 * Reads the password from a file's first line after checks made on the opened descriptor: it must
 * be a regular file, owned by the effective user, with no group or other permission bits. Each
 * refusal returns a sentence from say and leaves the holder untouched; only the final
 * read_first_line can fill it.
 */
#include "cli/password_file.h"
#include "cli/language.h"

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
    // Keeps the permission and special bits as four octal digits; for example, a regular file's
    // mode 0100644 gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> read_password_file(const std::string& path, SecretText& secret)
{
    const OpenFile file(path);
    if (file.fd() < 0)
        return say(Say::pw_file_cannot_open, {path, std::strerror(errno)});
    struct stat facts {};
    if (::fstat(file.fd(), &facts) != 0)
        return say(Say::pw_file_cannot_read, {path, std::strerror(errno)});
    if (!S_ISREG(facts.st_mode))
        return say(Say::pw_file_not_regular, {path});
    if (facts.st_uid != ::geteuid())
        return say(Say::pw_file_other_owner, {path, std::to_string(facts.st_uid)});
    // Any group or other bit refuses the file, so 0640 fails while 0600, 0400 and 0700 pass; the
    // owner's own bits are not checked.
    if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return say(Say::pw_file_open_to_others, {path, octal_mode(facts.st_mode)});
    switch (read_first_line(file.fd(), secret)) {
    case FirstLine::taken: return std::nullopt;
    case FirstLine::empty: return say(Say::pw_file_empty, {path});
    case FirstLine::too_long: return say(Say::pw_file_too_long, {path, std::to_string(SecretText::capacity)});
    case FirstLine::unreadable: return say(Say::pw_file_cannot_read, {path, std::strerror(errno)});
    }
    // Reached only if the result holds a value outside the four FirstLine cases.
    return say(Say::pw_file_none, {path});
}

} // namespace yejian::cli
