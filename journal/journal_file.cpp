#include "journal/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace yejian::journal {

namespace {

// rename() that never replaces: renameat2's RENAME_NOREPLACE, or a check before renaming on a
// file system without it.
int rename_without_replacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat taken {};
    if (lstat(to.c_str(), &taken) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string stamp_of(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool exists(const std::string& path)
{
    struct stat facts {};
    return lstat(path.c_str(), &facts) == 0;
}

} // namespace

std::optional<Cause> make_folders_for(const std::string& file_path)
{
    // Each folder on the way, from the top; one that is already there is fine.
    for (std::size_t slash = file_path.find('/', 1); slash != std::string::npos;
         slash = file_path.find('/', slash + 1)) {
        const std::string folder = file_path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        return system_cause(errno, "mkdir", folder);
    }
    return std::nullopt;
}

std::optional<Cause> make_private_file(const std::string& file_path)
{
    const int fd = open(file_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return std::nullopt;
    }
    if (errno == EEXIST)
        return std::nullopt;
    return system_cause(errno, "create", file_path);
}

std::variant<std::string, Cause> set_aside_damaged(const std::string& file_path, std::time_t now)
{
    const std::string base = file_path + ".damaged-" + stamp_of(now);
    std::string kept = base;
    for (int attempt = 2;; ++attempt) {
        // Only the file itself is checked for a free name: the -wal and -shm files of a name
        // whose file is free are leftovers and may be replaced.
        const int error = rename_without_replacing(file_path, kept);
        if (error == 0)
            break;
        if (error != EEXIST || attempt > 1000)
            return system_cause(error, "rename", file_path);
        kept = base + "-" + std::to_string(attempt);
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = file_path + suffix;
        if (exists(from) && std::rename(from.c_str(), (kept + suffix).c_str()) != 0)
            return system_cause(errno, "rename", from);
    }
    return kept;
}

} // namespace yejian::journal
