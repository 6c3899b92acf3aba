#include "app/multipart_file_source.h"

#include "app/upload_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yejian::app {

MultipartFileSource::Opened MultipartFileSource::open(std::string_view name8, const std::filesystem::path& file)
{
    if (file.empty())
        return {nullptr, FileProblem::empty_path, {}};
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {nullptr, errno == ENOENT || errno == ENOTDIR ? FileProblem::missing : FileProblem::unreadable,
                std::strerror(errno)};
    if (!S_ISREG(status.st_mode))
        return {nullptr, FileProblem::not_regular, {}};
    // Without O_NONBLOCK a file swapped for a named pipe since the check would block the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {nullptr, FileProblem::unreadable, std::strerror(errno)};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {nullptr, FileProblem::not_regular, {}};
    }
    return {std::unique_ptr<MultipartFileSource>(
                new MultipartFileSource(multipart_head(name8), fd, static_cast<std::uint64_t>(status.st_size))),
            FileProblem::none,
            {}};
}

MultipartFileSource::MultipartFileSource(std::string head, int fd, std::uint64_t file_size)
    : head_(std::move(head)), fd_(fd), file_size_(file_size)
{
    if (file_size_ == 0)
        digest_ = hash_.hex_digest();
}

MultipartFileSource::~MultipartFileSource() { ::close(fd_); }

std::uint64_t MultipartFileSource::size() const { return head_.size() + file_size_ + multipart_tail().size(); }

std::int64_t MultipartFileSource::read(std::uint64_t offset, char* buffer, std::size_t capacity)
{
    std::size_t given = 0;
    // The head.
    if (offset < head_.size() && given < capacity) {
        const std::size_t count = std::min<std::size_t>(capacity, head_.size() - offset);
        std::memcpy(buffer, head_.data() + offset, count);
        given += count;
        offset += count;
    }
    // The file, read where it stands: nothing of it is kept between calls.
    const std::uint64_t file_end = head_.size() + file_size_;
    while (offset < file_end && given < capacity) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - given, file_end - offset));
        const ssize_t got = ::pread(fd_, buffer + given, wanted, static_cast<off_t>(offset - head_.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) // a read error, or the file ended early: it shrank
            return -1;
        // Bytes past what is hashed, contiguous with it, join the hash; bytes read again after
        // a rewind were hashed the first time.
        const std::uint64_t file_offset = offset - head_.size();
        const std::uint64_t read_end = file_offset + static_cast<std::uint64_t>(got);
        if (file_offset <= hashed_ && read_end > hashed_) {
            const std::size_t skip = static_cast<std::size_t>(hashed_ - file_offset);
            hash_.add(std::string_view(buffer + given + skip, static_cast<std::size_t>(got) - skip));
            hashed_ = read_end;
        }
        given += static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
        if (offset == file_end) {
            // Its last byte is read: a file that grew meanwhile would be sent cut short.
            struct stat status {};
            if (::fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != file_size_)
                return -1;
            if (hashed_ == file_size_ && digest_.empty())
                digest_ = hash_.hex_digest();
        }
    }
    // The tail.
    const std::string_view tail = multipart_tail();
    if (offset >= file_end && given < capacity) {
        const std::uint64_t into_tail = offset - file_end;
        if (into_tail < tail.size()) {
            const std::size_t count = std::min<std::size_t>(capacity - given, tail.size() - into_tail);
            std::memcpy(buffer + given, tail.data() + into_tail, count);
            given += count;
        }
    }
    return static_cast<std::int64_t>(given);
}

} // namespace yejian::app
