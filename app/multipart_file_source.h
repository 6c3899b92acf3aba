#pragma once
// The multipart body of an upload, read piece by piece as it is sent: the frame's head, the
// file in blocks, the frame's tail. The bytes are exactly those of multipart_body() for the
// same name and file, and the whole size is known before the request starts, so the file is
// never held in memory, whatever its size.

#include "app/row_outcome.h"
#include "text/sha256.h"
#include "web/exchange.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace yejian::app {

class MultipartFileSource final : public web::BodySource {
public:
    struct Opened {
        std::unique_ptr<MultipartFileSource> source; // none when the file cannot be sent
        FileProblem problem = FileProblem::none;
        std::string system_words; // the system's words for an open that failed
    };

    // Opens the file for the body. Only a regular file that can be opened for reading is taken:
    // a named pipe would wait for a writer that may never come, and a device has no end.
    static Opened open(std::string_view name8, const std::filesystem::path& file);

    ~MultipartFileSource() override;
    MultipartFileSource(const MultipartFileSource&) = delete;
    MultipartFileSource& operator=(const MultipartFileSource&) = delete;

    std::uint64_t size() const override;
    // Fails (-1) once the file is found shorter or longer than it was when opened, or a read
    // fails: the body announced its length already and would be wrong.
    std::int64_t read(std::uint64_t offset, char* buffer, std::size_t capacity) override;

    // SHA-256 of the file's bytes as they were read for sending, once every byte has been read
    // in order (a body started again is not hashed twice); empty before that.
    std::string content_sha256() const { return digest_; }

private:
    MultipartFileSource(std::string head, int fd, std::uint64_t file_size);

    std::string head_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    text::Sha256 hash_;
    std::uint64_t hashed_ = 0; // bytes of the file added to hash_, from its start
    std::string digest_;
};

} // namespace yejian::app
