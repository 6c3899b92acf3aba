#pragma once
// A folder kept in step with a board: of the files found, which go up now and which do not,
// and why. A file goes when it is an image (by content) and its content is neither pinned on
// the board by this account nor possibly pinned (a pin creation of it went out unanswered):
// the content, not the name, decides, so a renamed or moved file does not go again and a
// changed one does. Files are hashed only when the journal holds a row of their size there.

#include "app/batch_plan.h"
#include "journal/journal.h"

#include <string>
#include <vector>

namespace yejian::app {

struct SyncChoice {
    struct Held {
        std::string path;
        std::string reason; // "not-an-image", "unreadable", "already-pinned", "pin-unsure"
        std::string detail; // the pin's address, or what is wrong
    };
    std::vector<std::string> to_send;
    std::vector<Held> held_back;
};

// `files` in the order they should go. `journal` may be null: then nothing is known pinned.
SyncChoice choose_files_to_sync(const journal::Journal* journal, const std::string& account,
                                std::int64_t board_id, const std::vector<std::string>& files);

} // namespace yejian::app
