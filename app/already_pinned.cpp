#include "app/already_pinned.h"

#include "text/sha256.h"

#include <sys/stat.h>

namespace yejian::app {

std::vector<AlreadyPinned> already_pinned(const journal::Journal& journal, const std::string& account,
                                          const BatchPlan& plan)
{
    std::vector<AlreadyPinned> found;
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const BatchRow& row = plan.rows[i];
        // A row taken up from an earlier batch finishes that batch's work; it is never a new file.
        if (row.takes_up)
            continue;
        struct stat status {};
        if (::stat(row.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const std::vector<journal::PinnedFile> candidates =
            journal.pinned_files(account, row.board_id, static_cast<std::int64_t>(status.st_size));
        if (candidates.empty())
            continue;
        const std::optional<std::string> digest = text::sha256_of_file(row.path);
        if (!digest)
            continue;
        for (const journal::PinnedFile& pinned : candidates) {
            if (pinned.content_sha256 == *digest) {
                found.push_back({i, pinned.pin_id});
                break;
            }
        }
    }
    return found;
}

} // namespace yejian::app
