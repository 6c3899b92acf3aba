#include "app/folder_sync.h"

#include "app/image_type.h"
#include "app/row_outcome.h"
#include "text/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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
    std::optional<journal::ContentCheck> learned; // what to remember when the file was read
    bool read = false;
};

ssize_t read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

journal::FileStamp stamp_of(const struct stat& status)
{
    return {static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

// Now, on the clock the kernel stamps files with (its coarse clock): a file changed at this
// moment or later bears a time not older than this, which is what content_check_holds needs.
std::int64_t file_clock_now()
{
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// What the file is, from `known` (its last check) when the file's stat has not moved since;
// else from one open of the file for both questions: is it an image (its first bytes), and,
// when `wants_digest` says the journal holds rows of its size, its SHA-256. `began_ns` is when
// this pass began, before any file was read.
FileLook look_at(const std::string& path, const std::optional<journal::ContentCheck>& known,
                 std::int64_t began_ns, const std::function<bool(std::int64_t)>& wants_digest)
{
    struct stat status {};
    if (known && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        journal::content_check_holds(*known, stamp_of(status))) {
        if (!known->image)
            return {ImageCheck::not_an_image, {}, {}, false};
        // An image whose hash was not needed when it was checked is read now if it is.
        const bool wants = wants_digest(static_cast<std::int64_t>(status.st_size));
        if (!wants || known->content_sha256)
            return {ImageCheck::image, wants ? known->content_sha256 : std::nullopt, {}, false};
    }
    // O_NONBLOCK: a named pipe put where a file was must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    FileLook look;
    look.read = true;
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
        // The stamp taken before the read: a change during the read moves it, so the entry
        // will not hold next time.
        look.learned = journal::ContentCheck{path, stamp_of(status), look.check == ImageCheck::image,
                                             look.digest, began_ns};
    }
    ::close(fd);
    return look;
}

} // namespace

std::string_view held_reason_code(HeldReason reason)
{
    switch (reason) {
    case HeldReason::not_an_image: return "not-an-image";
    case HeldReason::unreadable: return "unreadable";
    case HeldReason::already_pinned: return "already-pinned";
    case HeldReason::pin_unsure: return journal::pin_unsure_reason;
    }
    return "unreadable";
}

std::string_view held_reason_mark(HeldReason reason)
{
    switch (reason) {
    case HeldReason::not_an_image:
    case HeldReason::unreadable: return "-";
    case HeldReason::already_pinned: return "=";
    case HeldReason::pin_unsure: return "?";
    }
    return "-";
}

SyncChoice choose_files_to_sync(journal::Journal* journal, const std::string& account,
                                std::int64_t board_id, const std::vector<std::string>& files)
{
    SyncChoice choice;
    const std::int64_t began_ns = file_clock_now();
    const std::vector<std::optional<journal::ContentCheck>> known =
        journal ? journal->content_checks(files) : std::vector<std::optional<journal::ContentCheck>>(files.size());
    std::vector<journal::ContentCheck> learned;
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
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        std::vector<journal::RowRecord> looked_up;
        const std::vector<journal::RowRecord>* found = &none;
        FileLook look = look_at(path, i < known.size() ? known[i] : std::nullopt, began_ns, [&](std::int64_t size) {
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
        if (look.read)
            ++choice.files_read;
        if (look.learned)
            learned.push_back(std::move(*look.learned));
        switch (look.check) {
        case ImageCheck::image: break;
        case ImageCheck::not_an_image:
            choice.held_back.push_back({path, HeldReason::not_an_image, "not a JPEG, PNG, GIF, WebP or BMP file"});
            continue;
        case ImageCheck::unreadable:
            choice.held_back.push_back({path, HeldReason::unreadable, "the file cannot be read"});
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
            choice.held_back.push_back({path, HeldReason::already_pinned, pin_address(*pinned->pin_id)});
        else if (unsure)
            choice.held_back.push_back(
                {path, HeldReason::pin_unsure,
                 unsure->reason.value_or("its pin creation was cut off before an answer came")});
        else
            choice.to_send.push_back(path);
    }
    // All of one pass in one transaction: one sync to disk, not one per file.
    if (journal)
        journal->record_content_checks(learned);
    return choice;
}

} // namespace yejian::app
