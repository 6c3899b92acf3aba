#pragma once
// Which process owns a batch, and whether it still runs. A pid alone is not enough: pids are
// reused, so a batch also keeps its process's start time, and a process with that pid but
// another start time is a stranger. Read from /proc (Linux).

#include <cstdint>
#include <optional>
#include <string_view>

namespace yejian::journal {

// A running process, told apart from a later one that got the same pid by its start time
// (clock ticks after boot, field 22 of /proc/<pid>/stat).
struct ProcessIdentity {
    std::int64_t pid = 0;
    std::int64_t start_ticks = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

// What /proc/<pid>/stat says about a process that matters here.
struct ProcessStat {
    char state = '?';               // field 3: R, S, D, Z (zombie), X (dead), ...
    std::int64_t start_ticks = 0;   // field 22
};

// Reads a /proc/<pid>/stat text. The command name (field 2) is in parentheses and may itself
// hold spaces and parentheses, so fields are counted from the last ')'. None when the text is
// not such a line.
std::optional<ProcessStat> parse_process_stat(std::string_view text);

// This process; none when /proc cannot tell.
std::optional<ProcessIdentity> current_process();

// True while a process with this pid and start time exists and has not ended (a zombie has).
bool process_running(const ProcessIdentity& process);

} // namespace yejian::journal
