/*
 * Computes SHA-256 digests as lowercase hex through OpenSSL's EVP interface: a Sha256 object feeds
 * bytes into one digest context and finishes it once, and sha256_of_file streams a regular file
 * through such an object in 64 KiB reads. An OpenSSL failure marks the state spent, after which
 * adds are ignored and the digest comes back empty.
 */
#include "text/sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace yejian::text {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Set by a failed setup or update, or by finishing; after that, add does nothing and
    // hex_digest gives the empty text.
    bool spent = false;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        state_->spent = true;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::string_view bytes)
{
    if (!state_ || state_->spent || bytes.empty())
        return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        state_->spent = true;
}

std::string Sha256::hex_digest()
{
    if (!state_ || state_->spent)
        return {};
    // Set before finishing, so a second call, or one after a failed finish, gives the empty text.
    state_->spent = true;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1)
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two characters, high half first: 0xA7 gives "a7", so a 32-byte digest
        // gives 64 characters.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& file)
{
    // O_NONBLOCK: a named pipe put where a file was must not hold the caller.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    // Directories, pipes and devices give no digest.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Sha256 hash;
    // Not zeroed: read() fills what is used, and clearing 64 KiB for each file was a fair part
    // of the cost of hashing a small one.
    std::array<char, 1 << 16> block;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        hash.add(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    std::string digest = hash.hex_digest();
    // An empty file still hashes to 64 characters, so an empty digest can only mean a hashing
    // failure.
    if (digest.empty())
        return std::nullopt;
    return digest;
}

} // namespace yejian::text
