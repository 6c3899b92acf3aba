#include "app/folder_sync.h"

#include "app/image_type.h"
#include "app/row_outcome.h"
#include "text/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>

namespace yejian::app {
namespace {

struct FileLook {
    ImageCheck check = ImageCheck::unreadable;
    std::optional<std::string> digest; // only when asked for, and the file read to its end
};

ssize_t read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// One open of the file for both questions: is it an image (its first bytes), and, when
// `wants_digest` says the journal holds rows of its size, its SHA-256. A folder's files are
// mostly small, so opening them once instead of twice is most of the cost saved.
FileLook look_at(const std::string& path, const std::function<bool(std::int64_t)>& wants_digest)
{
    // O_NONBLOCK: a named pipe put where a file was must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    FileLook look;
    struct stat status {};
    // Not zeroed: read() fills what is used.
    std::array<char, 1 << 16> block;
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        got = read_some(fd, block.data(), block.size());
    if (got >= 0) {
        const std::string_view first(block.data(), static_cast<std::size_t>(got));
        look.check = looks_like_image(first) ? ImageCheck::image : ImageCheck::not_an_image;
        if (look.check == ImageCheck::image && wants_digest(static_cast<std::int64_t>(status.st_size))) {
            text::Sha256 hash;
            hash.add(first);
            while (got > 0) {
                got = read_some(fd, block.data(), block.size());
                if (got > 0)
                    hash.add(std::string_view(block.data(), static_cast<std::size_t>(got)));
            }
            if (got == 0)
                look.digest = hash.hex_digest();
        }
    }
    ::close(fd);
    return look;
}

} // namespace

SyncChoice choose_files_to_sync(const journal::Journal* journal, const std::string& account,
                                std::int64_t board_id, const std::vector<std::string>& files)
{
    SyncChoice choice;
    // Many files (a folder's first pass): the board's rows of every size in one look-up, since
    // preparing a query costs far more than reading a row. A few (a watch's arrivals): one
    // look-up per file's size, so a long journal is not read whole for each arrival.
    constexpr std::size_t whole_board_from = 64;
    std::optional<std::map<std::int64_t, std::vector<journal::RowRecord>>> by_size;
    if (journal && files.size() >= whole_board_from) {
        by_size.emplace();
        for (journal::RowRecord& row : journal->rows_with_content(account, board_id))
            if (row.file_size)
                (*by_size)[*row.file_size].push_back(std::move(row));
    }
    const std::vector<journal::RowRecord> none;
    for (const std::string& path : files) {
        std::vector<journal::RowRecord> looked_up;
        const std::vector<journal::RowRecord>* found = &none;
        const FileLook look = look_at(path, [&](std::int64_t size) {
            if (!journal)
                return false;
            if (by_size) {
                if (const auto bucket = by_size->find(size); bucket != by_size->end())
                    found = &bucket->second;
            } else {
                looked_up = journal->rows_with_content(account, board_id, size);
                found = &looked_up;
            }
            return !found->empty();
        });
        switch (look.check) {
        case ImageCheck::image: break;
        case ImageCheck::not_an_image:
            choice.held_back.push_back({path, "not-an-image", "not a JPEG, PNG, GIF, WebP or BMP file"});
            continue;
        case ImageCheck::unreadable:
            choice.held_back.push_back({path, "unreadable", "the file cannot be read"});
            continue;
        }
        const std::vector<journal::RowRecord>& rows = *found;
        const std::optional<std::string>& digest = look.digest;
        const journal::RowRecord* pinned = nullptr;
        const journal::RowRecord* unsure = nullptr;
        for (const journal::RowRecord& row : rows) {
            if (!digest || row.content_sha256 != *digest)
                continue;
            if (row.state == journal::RowState::done && row.pin_id && !pinned)
                pinned = &row;
            // A row whose pin may exist, not yet taken up by a later batch.
            else if (journal::recovery_of(row) == journal::Recovery::unsure && !row.settled && !unsure)
                unsure = &row;
        }
        if (pinned)
            choice.held_back.push_back({path, "already-pinned", pin_address(*pinned->pin_id)});
        else if (unsure)
            choice.held_back.push_back(
                {path, std::string(journal::pin_unsure_reason),
                 unsure->reason.value_or("its pin creation was cut off before an answer came")});
        else
            choice.to_send.push_back(path);
    }
    return choice;
}

} // namespace yejian::app
