/*
 * Reads /proc/<pid>/stat and keeps two of its fields, the state (field 3) and the start ticks
 * (field 22), to name this process and to decide whether a recorded process still runs. stat_of
 * opens the file, reads at most 1024 bytes and hands the text to parse_process_stat.
 * current_process pairs getpid() with those ticks. process_running needs the same ticks and a
 * state other than zombie or dead.
 */
#include "journal/process_identity.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace yejian::journal {

namespace {

std::optional<ProcessStat> stat_of(std::int64_t pid)
{
    // A pid of zero or below names no process, so it is refused before any path is built.
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    if (!file)
        return std::nullopt;
    // The line is short; a bound keeps a strange file from being read whole.
    std::string text(1024, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is what was really read, so a short file keeps its true length; a line cut at 1024
    // bytes before field 22 makes the parse give none.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return parse_process_stat(text);
}

} // namespace

std::optional<ProcessStat> parse_process_stat(std::string_view text)
{
    const std::size_t name_end = text.rfind(')');
    // npos is the largest value, so a text with no '(' at all is refused here too.
    if (name_end == std::string_view::npos || text.find('(') > name_end)
        return std::nullopt;
    std::string_view rest = text.substr(name_end + 1);

    // Fields after the name, each after a single space: field 3 is the first. None is empty.
    ProcessStat stat;
    // Starts one below 3 because each value raises the count before it is looked at.
    int field = 2;
    while (!rest.empty()) {
        if (rest.front() != ' ')
            return std::nullopt;
        rest.remove_prefix(1);
        // A value ends at a space, a newline or the end of the text; for " S 1 2" the first value
        // is "S".
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        const std::string_view value = rest.substr(0, end);
        rest.remove_prefix(end);
        if (value.empty())
            return std::nullopt;
        ++field;
        if (field == 3) {
            if (value.size() != 1)
                return std::nullopt;
            stat.state = value.front();
        } else if (field == 22) {
            // Plain digits only: from_chars would take a sign too.
            if (value.front() < '0' || value.front() > '9')
                return std::nullopt;
            const auto [stop, error] =
                std::from_chars(value.data(), value.data() + value.size(), stat.start_ticks);
            if (error != std::errc() || stop != value.data() + value.size())
                return std::nullopt;
            // Field 22 is the last one needed, so the fields after it are never looked at.
            return stat;
        }
        // A newline before field 22 ends the line, and the result is none.
        if (!rest.empty() && rest.front() == '\n')
            break;
    }
    return std::nullopt;
}

std::optional<ProcessIdentity> current_process()
{
    const std::int64_t pid = getpid();
    const auto stat = stat_of(pid);
    if (!stat)
        return std::nullopt;
    return ProcessIdentity{pid, stat->start_ticks};
}

bool process_running(const ProcessIdentity& process)
{
    const auto stat = stat_of(process.pid);
    // A different start time means the pid was reused; 'X' and 'x' both mark a dead process.
    return stat && stat->start_ticks == process.start_ticks && stat->state != 'Z' &&
           stat->state != 'X' && stat->state != 'x';
}

} // namespace yejian::journal
