#pragma once
// A folder kept in step with a board: of the files found, which go up now and which do not,
// and why. A file goes when it is an image (by content) and its content is neither pinned on
// the board by this account nor possibly pinned (a pin creation of it went out unanswered):
// the content, not the name, decides, so a renamed or moved file does not go again and a
// changed one does. Files are hashed only when the journal holds a row of their size there.
// What a file was found to be is kept in the journal with its stat (journal::ContentCheck): a
// file whose stat has not moved since (device, inode, size, modification and status-change
// times, and older than that check) is not opened again; its recorded answer is used.

#include "app/batch_plan.h"
#include "journal/journal.h"

#include <string>
#include <string_view>
#include <vector>

namespace yejian::app {

// Why a file found is not sent.
enum class HeldReason { not_an_image, unreadable, already_pinned, pin_unsure };

// The reason as the output lines and JSON name it: "not-an-image", "unreadable",
// "already-pinned", "pin-unsure" (the row reason's code).
std::string_view held_reason_code(HeldReason reason);
// The mark of its line: "-" for a file that is no image or cannot be read (told once),
// "=" already pinned, "?" its pin may exist.
std::string_view held_reason_mark(HeldReason reason);

struct SyncChoice {
    struct Held {
        std::string path;
        HeldReason reason = HeldReason::unreadable;
        std::string detail; // the pin's address, or what is wrong
    };
    std::vector<std::string> to_send;
    std::vector<Held> held_back;
    std::size_t files_read = 0; // files opened to be looked at; the others were known unchanged
};

// `files` in the order they should go. `journal` may be null: then nothing is known pinned and
// every file is read. The checks made are written to `journal` in one transaction.
SyncChoice choose_files_to_sync(journal::Journal* journal, const std::string& account,
                                std::int64_t board_id, const std::vector<std::string>& files);

} // namespace yejian::app
