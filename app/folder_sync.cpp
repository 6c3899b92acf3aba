#include "app/folder_sync.h"

#include "app/image_type.h"
#include "app/row_outcome.h"
#include "text/sha256.h"

#include <sys/stat.h>

#include <map>
#include <optional>

namespace yejian::app {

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
        switch (check_image_file(path)) {
        case ImageCheck::image: break;
        case ImageCheck::not_an_image:
            choice.held_back.push_back({path, "not-an-image", "not a JPEG, PNG, GIF, WebP or BMP file"});
            continue;
        case ImageCheck::unreadable:
            choice.held_back.push_back({path, "unreadable", "the file cannot be read"});
            continue;
        }
        struct stat status {};
        std::vector<journal::RowRecord> looked_up;
        const std::vector<journal::RowRecord>* found = &none;
        if (journal && ::stat(path.c_str(), &status) == 0) {
            const auto size = static_cast<std::int64_t>(status.st_size);
            if (by_size) {
                if (const auto bucket = by_size->find(size); bucket != by_size->end())
                    found = &bucket->second;
            } else {
                looked_up = journal->rows_with_content(account, board_id, size);
                found = &looked_up;
            }
        }
        const std::vector<journal::RowRecord>& rows = *found;
        std::optional<std::string> digest;
        if (!rows.empty())
            digest = text::sha256_of_file(path);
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
