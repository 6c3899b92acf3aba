#pragma once
// yejian-cli sync: folders kept in step with a board. One pass sends, in one batch, the images
// under the folders that are neither pinned on the board nor possibly pinned (by content, see
// app/folder_sync.h), naming on stdout each file held back; --dry-run only says what would go;
// --watch then keeps running, sending each new or changed image once it has settled, the pause
// between uploads holding across arrivals, until SIGINT or SIGTERM ends it in order.

#include "cli/command_context.h"
#include "cli/command_line.h"

namespace yejian::cli {

// The exit status as upload's: 0 all sent (or nothing to send), 1 a file failed, 2 usage, 3/4
// sign-in, 5 the journal failed mid-batch, 130/143 ended by a signal.
int run_sync(const Invocation& invocation, CommandContext& context);

} // namespace yejian::cli
