#include "journal/upload_file_facts.h"

#include <sys/stat.h>

namespace yejian::journal {

UploadFileFacts upload_file_facts(const std::string& path)
{
    // A NUL cannot stand in a file name; cut there the name would be another file's.
    if (path.find('\0') != std::string::npos)
        return {};
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0)
        return {};
    const UnixMillis modified =
        static_cast<UnixMillis>(facts.st_mtim.tv_sec) * 1000 + facts.st_mtim.tv_nsec / 1000000;
    return {static_cast<std::int64_t>(facts.st_size), modified};
}

} // namespace yejian::journal
