#include "app/folder_sync.h"

#include "app/image_type.h"
#include "app/row_outcome.h"
#include "text/sha256.h"

#include <sys/stat.h>

namespace yejian::app {

SyncChoice choose_files_to_sync(const journal::Journal* journal, const std::string& account,
                                std::int64_t board_id, const std::vector<std::string>& files)
{
    SyncChoice choice;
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
        const std::vector<journal::RowRecord> rows =
            journal && ::stat(path.c_str(), &status) == 0
                ? journal->rows_with_content(account, board_id, static_cast<std::int64_t>(status.st_size))
                : std::vector<journal::RowRecord>{};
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
