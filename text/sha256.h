#pragma once
// SHA-256 of bytes handed over piece by piece, as a file streams past on its way out: the
// digest of what was actually sent, without reading the file a second time. The digest is
// given as 64 lower-case hex digits, the form the upload journal keeps.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yejian::text {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void add(std::string_view bytes);
    // The digest of everything added; the object is spent afterwards (a further add or
    // hex_digest starts nothing new and gives an empty text).
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of a whole regular file, read in blocks; none when it cannot be read to its end.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

} // namespace yejian::text
