/*
 * Tells from a file's first bytes whether it is an image. check_image_file opens the path without
 * blocking and reads up to 16 bytes of a regular file. looks_like_image then compares those bytes
 * against fixed signatures at the start, plus one at offset 8.
 */
#include "app/image_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace yejian::app {

bool looks_like_image(std::string_view head)
{
    // A signature longer than the bytes available never matches, so a two-byte head can still
    // match "BM" without reading past its end.
    const auto starts = [head](std::string_view signature, std::size_t at = 0) {
        return head.size() >= at + signature.size() && head.substr(at, signature.size()) == signature;
    };
    using namespace std::string_view_literals;
    return starts("\xFF\xD8\xFF"sv) || starts("\x89PNG\r\n\x1A\n"sv) || starts("GIF87a"sv) || starts("GIF89a"sv) ||
           (starts("RIFF"sv) && starts("WEBP"sv, 8)) || starts("BM"sv);
}

ImageCheck check_image_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ImageCheck::unreadable;
    struct stat status {};
    std::array<char, 16> head{};
    ssize_t got = -1;
    // A failed fstat or a file that is not regular leaves got at -1, which reads as unreadable.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        got = ::read(fd, head.data(), head.size());
    ::close(fd);
    // An empty regular file reads 0 bytes, and an empty head matches no signature, so it gives
    // not_an_image.
    if (got < 0)
        return ImageCheck::unreadable;
    return looks_like_image(std::string_view(head.data(), static_cast<std::size_t>(got))) ? ImageCheck::image
                                                                                         : ImageCheck::not_an_image;
}

} // namespace yejian::app
