#pragma once
// Whether a file is an image the service takes, told by its first bytes, not by its name:
// JPEG, PNG, GIF, WebP or BMP, as the service itself checks.

#include <string>
#include <string_view>

namespace yejian::app {

enum class ImageCheck { image, not_an_image, unreadable };

// The first bytes of a file (a dozen are enough).
bool looks_like_image(std::string_view head);

// Reads the first bytes of `path` without blocking on a pipe.
ImageCheck check_image_file(const std::string& path);

} // namespace yejian::app
