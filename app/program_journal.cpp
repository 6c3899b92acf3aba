/*
 * Gives the process a single journal, opened lazily. std::call_once makes the first caller open it
 * at the default path, with the busy timeout taken from the environment. Every later caller gets
 * the same shared pointer, which is null when no path exists.
 */
#include "app/program_journal.h"

#include "app/test_timings.h"
#include "journal/journal_path.h"

#include <mutex>

namespace yejian::app {

std::shared_ptr<journal::Journal> program_journal()
{
    static std::once_flag once;
    static std::shared_ptr<journal::Journal> journal;
    std::call_once(once, [] {
        if (const std::optional<std::string> path = journal::default_journal_path())
            journal = std::make_shared<journal::Journal>(journal::Journal::open(*path, journal_busy_ms_from_environment()));
    });
    return journal;
}

} // namespace yejian::app
