#pragma once
// The six commands of yejian-cli, each run from its parsed command line to an exit status
// (see exit_status.h). What a command needs of the process is handed in (command_context.h).

#include "cli/command_context.h"
#include "cli/command_line.h"

namespace yejian::cli {

int run_command(const Invocation& invocation, CommandContext& context);

} // namespace yejian::cli
