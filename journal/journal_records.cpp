#include "journal/journal_records.h"

namespace yejian::journal {

std::string_view state_name(RowState state)
{
    switch (state) {
    case RowState::waiting: return "waiting";
    case RowState::sending: return "sending";
    case RowState::done: return "done";
    case RowState::failed: return "failed";
    }
    return "failed";
}

std::string_view ending_name(BatchEnding ending)
{
    return ending == BatchEnding::finished ? "finished" : "stopped";
}

} // namespace yejian::journal
